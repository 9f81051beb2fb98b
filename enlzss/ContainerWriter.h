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

// The parse's items, walked in segments that may be settled apart: each segment's first data position,
// from which entry on its items lie in the table, how many there are and their bytes in the container.
struct item_segment {
  std::uint32_t position;
  std::uint32_t items;
  std::uint64_t bytes;
};

// The 16 header bytes, the type byte and the data's length: the container's first prologue_size bytes.
inline void write_prologue(const unsigned char* input, std::uint32_t n, unsigned char* out) {
  out = std::copy(input, input + header_size, out);
  *out++ = type_byte;
  *out++ = static_cast<unsigned char>(n);
  *out++ = static_cast<unsigned char>(n >> 8);
  *out = static_cast<unsigned char>(n >> 16);
}

// Where a writer is among the segments: segment s, its k-th item, at data position p.
struct item_cursor {
  std::size_t s;
  std::uint32_t k;
  std::uint32_t p;
};

// Writes `count` items from `at` on, the first of a group of 8 (whose flag byte goes first), and their
// flag bytes to `out`. With `exact_end`, the last three items are stored in their own bytes alone: what
// follows may be another writer's, and the word of an item before them ends within the four bytes at
// least that they and it take. `data` is the input's data.
inline void write_items(const unsigned char* data, const std::uint32_t* table, const item_segment* segments,
                        item_cursor at, std::uint32_t count, unsigned char* out, bool exact_end) {
  // Each item is stored as a whole word and the pointer moved on by its size: no branch on the item's
  // kind or form to mispredict. A word's spare bytes fall under the next item or into the slack.
  unsigned char* flags = out;
  std::uint32_t flag_bits = 0;
  std::uint32_t p = at.p;
  const std::uint32_t* item = table + segments[at.s].position + at.k;
  std::uint32_t left = segments[at.s].items - at.k;  // in this segment
  for (std::uint32_t k = 0; k < count; ++k) {
    while (left == 0) {
      ++at.s;
      assert(segments[at.s].position == p);
      item = table + segments[at.s].position;
      left = segments[at.s].items;
    }
    if (k % 8 == 0) {
      *flags = static_cast<unsigned char>(flag_bits);
      flags = out++;
      flag_bits = 0;
    }
    const std::uint32_t entry = *item++;
    --left;
    const std::uint32_t item_count = lzss_match_count(entry);
    const copy_item copy = copy_item_of(item_count, lzss_match_distance(entry));
    const bool literal = item_count == 0;
    const std::uint32_t word = literal ? std::uint32_t{data[p]} : copy.bytes;
    const std::uint32_t size = literal ? 1 : copy.size;
    if (exact_end && k + 3 >= count) {
      unsigned char bytes[4];
      store_le32(bytes, word);
      std::memcpy(out, bytes, size);
    } else {
      store_le32(out, word);
    }
    out += size;
    flag_bits = flag_bits << 1 | (literal ? 0 : 1);
    p += literal ? 1 : item_count;
  }
  // The last group's flags, its first item's in the highest bit as in every group.
  if (count > 0) *flags = static_cast<unsigned char>(flag_bits << (8 - (count % 8 == 0 ? 8 : count % 8)));
}

}  // namespace lzss_internal
