// The decoder's output window: handing on, sliding, reporting damaged copies.
#include "delzss/LzssWindow.h"

#include "delzss/LzssFormat.h"

#include <algorithm>
#include <cstring>

namespace lzss_internal {

// Hands pending output to the sink, then slides the last max_distance bytes to the front, where
// later copies still reach them.
bool emit(lzss_window* w) {
  while (w->emitted < w->pos) {
    std::size_t size = std::min(w->pos - w->emitted, w->chunk);
    if (!w->sink->write(w->sink->context, w->data + w->emitted, size)) return false;
    w->emitted += size;
  }
  return true;
}

bool slide(lzss_window* w) {
  if (!emit(w)) return false;
  // The two ranges overlap while pos is below 8,192.
  std::memmove(w->data, w->data + w->pos - max_distance, max_distance);
  // Keeps base + pos, and so to_limit, unchanged: at pos 10,000, base gains 5,904 and pos becomes
  // 4,096.
  w->base += w->pos - max_distance;
  w->pos = w->emitted = max_distance;
  return true;
}

void report_negative_start(lzss_window* w) {
  w->damaged = true;
  if (w->sink->damaged_copy != nullptr) w->sink->damaged_copy(w->sink->context);
}

}  // namespace lzss_internal
