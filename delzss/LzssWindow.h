// The decoder's output as a window over its latest bytes, handed on to the sink in chunks.
#pragma once

#include "delzss/DeLZSS.h"

#include <cstddef>
#include <cstdint>

namespace lzss_internal {

// data[0, pos) are the latest output bytes, data[0, emitted) of them already handed on. `base` is the
// output index of data[0]. Once the window holds more than the history, data keeps at least
// max_distance bytes of it, so `distance > pos` means a copy from before index 0.
struct lzss_window {
  unsigned char* data;  // capacity + copy_slack bytes
  std::size_t pos;
  std::size_t emitted;
  std::size_t capacity;
  std::uint64_t base;
  std::uint64_t limit;
  std::size_t chunk;
  const lzss_sink* sink;
  bool damaged;
};

// Output left before the limit.
inline std::uint64_t to_limit(const lzss_window* w) {
  return w->limit - (w->base + w->pos);
}

// Hands on everything not yet handed on, in calls of at most `chunk` bytes. False when the sink refused.
bool emit(lzss_window* w);

// Hands on the pending output and keeps only the history a copy can reach. Callers make sure the
// window holds more than that: they slide only when less than a group's or a copy's room is left.
// False when the sink refused; nothing is moved then.
bool slide(lzss_window* w);

// Notes a copy that would start before index 0 and tells the sink at once.
void report_negative_start(lzss_window* w);

}  // namespace lzss_internal
