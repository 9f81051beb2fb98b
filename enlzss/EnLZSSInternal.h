// The encoder's parts, for its tests, its fuzzer and the benchmark: the per-position table's entries,
// the longest-match search and the choice of items.
#pragma once

#include "enlzss/EnLZSS.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A match as the finder stores it per data position: count in the low 17 bits (0 when no copy of
// 3 bytes or more is possible there), distance − 1 above them.
constexpr std::uint32_t lzss_match_count(std::uint32_t match) {
  return match & 0x1FFFF;
}
constexpr std::uint32_t lzss_match_distance(std::uint32_t match) {
  return (match >> 17) + 1;
}
// The match of `count` (0 for none) at `distance` (1 to 4,096), as the readers above take it apart.
constexpr std::uint32_t lzss_match(std::uint32_t count, std::uint32_t distance) {
  return count | (distance - 1) << 17;
}

// For each data position (input index 16 onwards), the longest copy possible there: the longest run
// of bytes equal to those at some distance 1 to 4,096 back, counted over header and data, capped at
// 65,808 and at the data's end, together with one distance that reaches it. `matches` has room for
// size − 16 entries. With a `split` (an input index past the header), the positions from there on are
// found by a second pass that starts knowing only the 4,096 bytes before it, as every part of the
// encoder's after the first starts, on either thread; the counts are the same, a distance may differ.
// Throws std::bad_alloc.
void lzss_find_matches(const unsigned char* input, std::size_t size, std::uint32_t* matches,
                       std::size_t split = 0);

// From this much data on, the encoder searches and chooses in parts of about 1 MiB (two at least),
// on as many threads as the process may run on CPUs, one per part at most.
constexpr std::size_t lzss_split_min_data = std::size_t{1} << 18;

// Given the longest matches, chooses the parse of least size and leaves, in each entry where one of its
// items starts (walking from the first position), that item's count (0 for a literal) with the distance
// unchanged; what other entries hold is not defined. Returns the parse's cost in bits: 9 per literal, 17, 25
// or 33 per copy of 3 to 16, 17 to 272 or 273 to 65,808 bytes. The container then takes 20 + ceil(bits / 8)
// bytes.
// With a `split` (below `count`), the positions below the highest one without a copy under it are chosen
// apart, by a chooser that starts there, and taken over, as the encoder chooses parts ahead of their turn
// on other threads; the result is the same.
std::uint64_t lzss_choose_parse(std::uint32_t* matches, std::size_t count, std::size_t split = 0);

// lzss_encode on at most `threads` threads (0 counts as 1), whatever the CPUs: the container is the same
// for every count.
lzss_encode_result lzss_encode_on_threads(const unsigned char* input, std::size_t size, unsigned threads,
                                          std::vector<unsigned char>* container);
