// The container as the decoder reads it and the encoder writes it: the prologue, the three forms of a
// copy item, a copy's reach.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzss_internal {

constexpr std::size_t header_size = 16;
constexpr std::size_t prologue_size = header_size + 4;  // header, type byte, three unused size bytes
constexpr unsigned char type_byte = 0x11;

// A copy item stores its count less the least count of its form, so that none of its values is
// wasted: the two-byte form holds 3 to 16 (its first nibble, 2 to 15, is the count less one), the
// three-byte form 17 to 272, the four-byte form 273 to 65,808.
constexpr std::size_t min_copy_count = 3;
constexpr std::size_t two_byte_count_bias = 1;
constexpr std::size_t three_byte_count_bias = 0x11;
constexpr std::size_t four_byte_count_bias = 0x111;
constexpr std::size_t max_copy_count = 0xFFFF + four_byte_count_bias;
constexpr std::size_t max_copy_item = 4;  // bytes
constexpr std::size_t max_distance = 4096;

// The first byte tells the form: 0x20 and above the two-byte form, 0x1_ the four-byte form, 0x0_ the
// three-byte form.
inline std::size_t copy_item_size(unsigned b0) {
  return b0 >= 0x20 ? 2 : b0 >= 0x10 ? 4 : 3;
}

// Count and distance of the whole copy item at ip; returns its size. The two-byte form, most items of
// text, is tested first.
inline std::size_t parse_copy(const unsigned char* ip, std::size_t* count, std::size_t* distance) {
  const unsigned b0 = ip[0];
  const unsigned b1 = ip[1];
  if (b0 >= 0x20) {
    *count = (b0 >> 4) + two_byte_count_bias;
    *distance = (((b0 & 0x0Fu) << 8) | b1) + 1;
    return 2;
  }
  if (b0 >= 0x10) {
    *count = (((b0 & 0x0Fu) << 12) | (b1 << 4) | (unsigned{ip[2]} >> 4)) + four_byte_count_bias;
    *distance = (((ip[2] & 0x0Fu) << 8) | ip[3]) + 1;
    return 4;
  }
  *count = (((b0 & 0x0Fu) << 4) | (b1 >> 4)) + three_byte_count_bias;
  *distance = (((b1 & 0x0Fu) << 8) | ip[2]) + 1;
  return 3;
}

// The copy item of `count` (3 to 65,808) and `distance` (1 to 4,096) in the shortest form that holds
// the count: its bytes, first in the lowest byte of `bytes`, and how many there are. Chosen by
// selects rather than branches, as a writer meets the three forms in no order it could predict.
struct copy_item {
  std::uint32_t bytes;
  std::uint32_t size;
};
inline copy_item copy_item_of(std::uint32_t count, std::uint32_t distance) {
  constexpr auto two_bias = static_cast<std::uint32_t>(two_byte_count_bias);
  constexpr auto three_bias = static_cast<std::uint32_t>(three_byte_count_bias);
  constexpr auto four_bias = static_cast<std::uint32_t>(four_byte_count_bias);
  const std::uint32_t d = distance - 1;
  const std::uint32_t d_high = d >> 8, d_low = d & 0xFF;
  const std::uint32_t two = ((count - two_bias) << 4 | d_high) | d_low << 8;
  const std::uint32_t c3 = count - three_bias;
  const std::uint32_t three = c3 >> 4 | ((c3 & 0x0F) << 4 | d_high) << 8 | d_low << 16;
  const std::uint32_t c4 = count - four_bias;
  const std::uint32_t four =
      (0x10 | c4 >> 12) | (c4 >> 4 & 0xFF) << 8 | ((c4 & 0x0F) << 4 | d_high) << 16 | d_low << 24;
  const bool short_count = count < three_bias, middle_count = count < four_bias;
  return {short_count ? two : middle_count ? three : four, short_count ? 2u : middle_count ? 3u : 4u};
}

}  // namespace lzss_internal
