// Test-only encoder of type-0x11 containers, payload makers, and a byte-by-byte reference decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "delzss/DeLZSS.h"

using bytes = std::vector<unsigned char>;

constexpr std::size_t lzss_header_size = 16;
constexpr std::size_t lzss_window = 4096;
constexpr std::size_t lzss_min_count = 3;
constexpr std::size_t lzss_max_count = 0xFFFF + 0x111;

// What an encoder emitted, so tests can show that a stream holds the items it is meant to cover.
struct lzss_stats {
  std::size_t literals = 0;
  std::size_t two_byte_copies = 0;    // counts 3 to 16
  std::size_t three_byte_copies = 0;  // counts 17 to 272
  std::size_t four_byte_copies = 0;   // counts 273 to 65,808
  std::size_t overlapping = 0;        // count greater than distance
  std::size_t from_header = 0;        // source starts inside the 16 header bytes
  std::size_t maximal = 0;            // count 65,808
};

// Writes the container: header, type byte, three size bytes, then flag groups. Items are taken as
// given, so a test can write copies the decoder must refuse.
class lzss_writer {
 public:
  explicit lzss_writer(const bytes& header, std::uint32_t size_field = 0);
  void literal(unsigned char value);
  // The form follows from the count (3 to 65,808); distance is 1 to 4,096.
  void copy(std::size_t count, std::size_t distance);
  const bytes& stream() const { return stream_; }
  const lzss_stats& stats() const { return stats_; }

 private:
  void start_item(bool is_copy);
  bytes stream_;
  std::size_t flag_at_ = 0;
  unsigned next_bit_ = 0;
  std::size_t output_size_ = lzss_header_size;
  lzss_stats stats_;
};

// Longest match first, over a 4,096-byte window that reaches into the header.
lzss_writer encode_greedy(const bytes& header, const bytes& payload);
// Valid items of random kind and length: literals where a copy would do, shorter copies than
// possible, copies at random distances that happen to match.
lzss_writer encode_random(const bytes& header, const bytes& payload, std::mt19937& rng);

// Payloads.
bytes text_payload(std::size_t size, std::uint32_t seed);
bytes binary_payload(std::size_t size, std::uint32_t seed);
bytes runs_payload(std::size_t size, std::uint32_t seed);
bytes random_payload(std::size_t size, std::uint32_t seed);
bytes sample_header(std::uint32_t seed);

struct reference_output {
  lzss_result result;
  bytes data;                      // header and decoded bytes for complete and damaged
  std::size_t damaged_copies = 0;  // copies that would start before index 0, as far as decoding went
};

// The container's rules taken literally, one byte at a time, over an input in memory.
reference_output reference_decode(const unsigned char* input, std::size_t size,
                                  std::uint32_t max_length = lzss_max_output);
// The same into `r`, whose buffer is kept from one call to the next: a fuzzer that decodes every input
// into a fresh vector spends its time mapping fresh pages.
void reference_decode(const unsigned char* input, std::size_t size, std::uint32_t max_length,
                      reference_output& r);
// How long the reference's output would be with no limit (header included): counted, not decoded. 0 for
// an input that is not compressed.
std::uint64_t reference_output_length(const unsigned char* input, std::size_t size);
