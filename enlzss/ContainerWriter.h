// The encoder's last pass: the chosen items and their flag bytes, written into the container.
#pragma once

#include "enlzss/EncodeBasics.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lzss_internal {

// Its lowest byte first, whatever the machine.
inline void store_le32(unsigned char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// Room that write_container needs past the container's end: it stores each item as a whole word.
constexpr std::size_t container_slack = 3;

// Writes the container of `size` bytes (which the parse's bits give exactly: see the essay that opens
// EnLZSS.cpp) for `n` data bytes to `out`, which has room for container_slack more. `items` holds the
// parse's items in order: the count (0 for a literal) and the distance.
inline void write_container(const unsigned char* input, const std::uint32_t* items, std::uint32_t item_count,
                            std::uint32_t n, std::size_t size, unsigned char* out) {
  [[maybe_unused]] const unsigned char* const end = out + size;
  out = std::copy(input, input + header_size, out);
  *out++ = type_byte;
  *out++ = static_cast<unsigned char>(n);
  *out++ = static_cast<unsigned char>(n >> 8);
  *out++ = static_cast<unsigned char>(n >> 16);
  // Each item is stored as a whole word and the pointer moved on by its size: no branch on the item's
  // kind or form to mispredict. A word's spare bytes fall under the next item or into the slack.
  unsigned char* flags = out;
  std::uint32_t flag_bits = 0;
  const unsigned char* data = input + header_size;
  std::uint32_t p = 0;
  for (std::uint32_t k = 0; k < item_count; ++k) {
    if (k % 8 == 0) {
      *flags = static_cast<unsigned char>(flag_bits);
      flags = out++;
      flag_bits = 0;
    }
    const std::uint32_t count = lzss_match_count(items[k]);
    const copy_item copy = copy_item_of(count, lzss_match_distance(items[k]));
    const bool literal = count == 0;
    store_le32(out, literal ? std::uint32_t{data[p]} : copy.bytes);
    out += literal ? 1 : copy.size;
    flag_bits = flag_bits << 1 | (literal ? 0 : 1);
    p += literal ? 1 : count;
  }
  assert(p == n);
  // The last group's flags, its first item's in the highest bit as in every group.
  if (item_count > 0)
    *flags = static_cast<unsigned char>(flag_bits << (8 - (item_count % 8 == 0 ? 8 : item_count % 8)));
  assert(out == end);
}

}  // namespace lzss_internal
