// What every room of the encoder speaks in: the copy forms and their bits, the two index spaces, and the
// carried runs that pass from the search to the choice.
#pragma once

#include "delzss/LzssFormat.h"
#include "enlzss/EnLZSS.h"
#include "enlzss/EnLZSSInternal.h"

#include <algorithm>
#include <cstdint>

namespace lzss_internal {

static_assert(header_size == lzss_encode_header_size);

constexpr std::uint32_t window = max_distance;
constexpr std::uint32_t window_mask = window - 1;
constexpr std::uint32_t min_count = min_copy_count;
constexpr std::uint32_t max_count = max_copy_count;
constexpr std::uint32_t literal_bits = 9;

// A copy form's counts and the bits of one item of it: its bytes and its flag bit.
struct copy_form {
  std::uint32_t first, last, bits;
};
constexpr copy_form forms[3] = {{min_count, three_byte_count_bias - 1, 17},
                                {three_byte_count_bias, four_byte_count_bias - 1, 25},
                                {four_byte_count_bias, max_count, 33}};

// The bytes of an item of `count` (0 for a literal) in the container, its flag bit aside.
constexpr std::uint32_t item_bytes(std::uint32_t count) {
  return count == 0 ? 1 : count < forms[1].first ? 2 : count < forms[2].first ? 3 : 4;
}

// The search runs over input positions (the header's included, as copies may reach into it), the
// table and the choice over data positions (the first data byte is 0).
constexpr std::uint32_t data_position(std::uint32_t input_position) {
  return input_position - static_cast<std::uint32_t>(header_size);
}
constexpr std::uint32_t input_position(std::uint32_t data_position) {
  return data_position + static_cast<std::uint32_t>(header_size);
}

// The longest match at p that goes on to `end` and stops there, as a count: no copy is longer than
// 65,808 bytes.
constexpr std::uint32_t count_reaching(std::uint32_t end, std::uint32_t p) {
  return std::min(end - p, max_count);
}

// Data positions [low, high] inside a long stretch, whose counts follow from the stretch's end (at
// least 3 each) and which share one distance. The encoder keeps such runs apart rather than writing
// their entries: the memory of those entries is then never touched, and the system need not clear it.
struct carried_run {
  std::uint32_t low, high, end, distance;

  std::uint32_t count_at(std::uint32_t p) const { return count_reaching(end, p); }
};

// The longest match at data position p: from the carried run that holds p where there is one, else
// from p's entry.
inline std::uint32_t longest_match(const carried_run* run, const std::uint32_t* table, std::uint32_t p) {
  return run != nullptr ? run->count_at(p) : lzss_match_count(table[p]);
}

}  // namespace lzss_internal
