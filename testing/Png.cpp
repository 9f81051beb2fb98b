// A minimal PNG encoder: no compression (stored deflate blocks), so it needs no library.
#include "testing/Png.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "crc32/crc32.h"

namespace {

void Put32(std::vector<std::uint8_t>& Out, std::uint32_t Value) {
  for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(static_cast<std::uint8_t>(Value >> shift));
}

void Chunk(std::vector<std::uint8_t>& Out, std::string_view Type, const std::vector<std::uint8_t>& Data) {
  Put32(Out, static_cast<std::uint32_t>(Data.size()));
  const std::size_t start = Out.size();
  Out.insert(Out.end(), Type.begin(), Type.end());
  Out.insert(Out.end(), Data.begin(), Data.end());
  // The chunk CRC is the same CRC-32 the program computes, over type and data.
  std::uint32_t crc = 0;
  UpdateCRC32(crc, Out.data() + start, static_cast<std::int32_t>(Out.size() - start));
  Put32(Out, crc);
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& Data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : Data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(std::uint32_t Width, std::uint32_t Height,
                                    const std::vector<std::uint8_t>& Rgb) {
  const std::size_t row = std::size_t{Width} * 3;
  if (Rgb.size() != row * Height)
    throw std::invalid_argument("EncodePng: pixel data does not match the size");

  // Filter type 0 (none) before every row.
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * Height);
  for (std::uint32_t y = 0; y < Height; ++y) {
    raw.push_back(0);
    const auto begin = Rgb.begin() + static_cast<std::ptrdiff_t>(row * y);
    raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
  }

  // zlib stream of stored blocks of at most 65535 bytes each.
  std::vector<std::uint8_t> z{0x78, 0x01};
  std::size_t done = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - done);
    const bool last = done + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
             raw.begin() + static_cast<std::ptrdiff_t>(done + n));
    done += n;
  } while (done < raw.size());
  Put32(z, Adler32(raw));

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, Width);
  Put32(header, Height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}
