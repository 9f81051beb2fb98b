// The copy kernels: a copy from earlier output done in wide steps, with the result of one byte at a time.
#pragma once

#include <cstddef>
#include <cstring>

namespace lzss_internal {

// The furthest copy_match stores past the end of its copy. The furthest comes from the doubling steps
// at distance 3: steps at 0, 3 and 9 store up to byte 25, and a count of 4 ends at byte 4, 21 before it
// (distance 2, count 3: 19). Elsewhere a last 16-byte step may start on the copy's last byte, 15
// before its end; memset and memcpy store nothing past it.
constexpr std::size_t copy_overrun = 21;

// A 16-byte step through a temporary, so that source and destination may overlap.
inline void copy_16(unsigned char* dst, const unsigned char* src) {
  unsigned char step[16];
  std::memcpy(step, src, 16);
  std::memcpy(dst, step, 16);
}

inline void copy_in_steps_of_16(unsigned char* dst, const unsigned char* src, std::size_t count) {
  // src lies at least 16 bytes behind dst, so every step reads bytes that are already final.
  unsigned char* end = dst + count;
  do {
    std::memcpy(dst, src, 16);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// Leaves dst[0, count) as a forward byte-by-byte copy from distance bytes back would (distance at least
// 1, count at least 1), and may store up to copy_overrun bytes past it.
inline void copy_match(unsigned char* dst, std::size_t distance, std::size_t count) {
  const unsigned char* src = dst - distance;
  if (count <= 16 && count <= distance) {
    // Only the first `count` bytes count, and those are final before the step.
    copy_16(dst, src);
  } else if (distance >= 16) {
    if (distance >= count && count > 256)
      std::memcpy(dst, src, count);
    else
      copy_in_steps_of_16(dst, src, count);
  } else if (distance == 1) {
    std::memset(dst, *src, count);
  } else {
    // The output repeats with period `distance`, so it also repeats with any multiple of it. Each step
    // makes the final stretch twice as long, until a multiple of at least 16 bytes (at most 30) is
    // laid down; the rest goes wide at that distance. Bytes a step takes from beyond the final ones
    // land beyond them too, and the next step overwrites them.
    std::size_t period = distance;
    unsigned char* p = dst;
    do {
      copy_16(p, p - period);
      p += period;
      period *= 2;
    } while (period < 16);
    std::size_t done = static_cast<std::size_t>(p - dst);
    if (count > done) copy_in_steps_of_16(p, p - period, count - done);
  }
}

}  // namespace lzss_internal
