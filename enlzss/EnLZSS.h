// Encoder of the header-plus-LZ container: the smallest token stream the type-0x11 format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How encoding ended. Only lzss_encoded comes with a container.
enum lzss_encode_result {
  lzss_encoded,              // the container holds the input
  lzss_encode_no_header,     // the input is shorter than the 16-byte header
  lzss_encode_too_large,     // the data is 16 MiB or more: the three size bytes cannot hold its length
  lzss_encode_out_of_memory  // an allocation failed
};

constexpr std::size_t lzss_encode_header_size = 16;
// The size field holds the data's length in three bytes.
constexpr std::size_t lzss_encode_max_data = (std::size_t{1} << 24) - 1;

// Packs `input` (the 16 header bytes followed by the data, as Grindel writes them) into `container`
// (replacing what it held): the header unchanged, the type byte 0x11, the data's length in three bytes
// little-endian, then the tokens. No other parse of the data into literals and copies gives a smaller
// container. The result depends on the input's bytes alone: every build writes the same container.
// Prints nothing. Memory: 4 bytes per data byte and about 7 MiB besides the input and the container.
lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size,
                               std::vector<unsigned char>* container);

// The parts of the encoder, for tests and the benchmark.

// A match as the finder stores it per data position: count in the low 17 bits (0 when no copy of
// 3 bytes or more is possible there), distance − 1 above them.
constexpr std::uint32_t lzss_match_count(std::uint32_t match) {
  return match & 0x1FFFF;
}
constexpr std::uint32_t lzss_match_distance(std::uint32_t match) {
  return (match >> 17) + 1;
}

// For each data position (input index 16 onwards), the longest copy possible there: the longest run
// of bytes equal to those at some distance 1 to 4,096 back, counted over header and data, capped at
// 65,808 and at the data's end, together with one distance that reaches it. `matches` has room for
// size − 16 entries. With a `split` (an input index past the header), the positions from there on are
// found by a second pass that starts knowing only the 4,096 bytes before it, as the encoder's second
// thread does; the counts are the same, a distance may differ. Throws std::bad_alloc.
void lzss_find_matches(const unsigned char* input, std::size_t size, std::uint32_t* matches,
                       std::size_t split = 0);

// From this much data on, the encoder searches and chooses in parts of about 1 MiB (two at least),
// on two threads where the machine has more than one core.
constexpr std::size_t lzss_split_min_data = std::size_t{1} << 18;

// Given the longest matches, chooses the parse of least size and leaves, in each entry where one of its
// items starts (walking from the first position), that item's count (0 for a literal) with the distance
// unchanged; other entries may keep what they held. Returns the parse's cost in bits: 9 per literal, 17, 25 or 33 per copy of 3 to
// 16, 17 to 272 or 273 to 65,808 bytes. The container then takes 20 + ceil(bits / 8) bytes.
std::uint64_t lzss_choose_parse(std::uint32_t* matches, std::size_t count);
