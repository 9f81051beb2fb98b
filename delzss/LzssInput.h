// The decoder's input: one block of the stream, refilled behind the bytes not yet read.
#pragma once

#include <cstddef>
#include <cstdio>

namespace lzss_internal {

struct lzss_input {
  std::FILE* stream;
  const unsigned char* next;
  const unsigned char* end;
  unsigned char* block;
  std::size_t block_size;
  bool ended;
  bool failed;
};

// Keeps the unread bytes and reads behind them until the block is full or the stream stops.
void refill(lzss_input* in);

inline std::size_t buffered(const lzss_input* in) {
  return static_cast<std::size_t>(in->end - in->next);
}

}  // namespace lzss_internal
