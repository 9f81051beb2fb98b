// The encoder's last pass: the chosen items and their flag bytes, written into the container.
#pragma once

#include "enlzss/EncodeBasics.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzss_internal {

// `table` holds the chosen parse: where an item starts, its count (0 for a literal) and distance.
inline void write_container(const unsigned char* input, const std::uint32_t* table, std::uint32_t n,
                            std::uint64_t bits, std::vector<unsigned char>* container) {
  // The size is known exactly (see the essay that opens EnLZSS.cpp), so the items are written through
  // a pointer.
  container->resize(prologue_size + static_cast<std::size_t>((bits + 7) / 8));
  unsigned char* out = container->data();
  out = std::copy(input, input + header_size, out);
  *out++ = type_byte;
  *out++ = static_cast<unsigned char>(n);
  *out++ = static_cast<unsigned char>(n >> 8);
  *out++ = static_cast<unsigned char>(n >> 16);
  unsigned char* flags = out;
  unsigned bit = 0;
  const unsigned char* data = input + header_size;
  for (std::uint32_t p = 0; p < n;) {
    if (bit == 0) {
      flags = out++;
      *flags = 0;
      bit = 0x80;
    }
    const std::uint32_t count = lzss_match_count(table[p]);
    if (count == 0) {
      *out++ = data[p];
      ++p;
    } else {
      *flags = static_cast<unsigned char>(*flags | bit);
      out = write_copy(out, count, lzss_match_distance(table[p]));
      p += count;
    }
    bit >>= 1;
  }
  assert(out == container->data() + container->size());
}

}  // namespace lzss_internal
