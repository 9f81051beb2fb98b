// The screenshot PNG writer, read back with zlib: chunk CRCs, header fields and the pixel rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/Png.h"

namespace {

// PNG stores its numbers big-endian, so the byte at At is the highest: 00 00 01 2C reads as 300.
// The at() calls throw std::out_of_range on data that ends early, which fails the test instead of
// reading past the end.
std::uint32_t Get32(const std::vector<std::uint8_t>& Data, std::size_t At) {
  return std::uint32_t{Data.at(At)} << 24 | std::uint32_t{Data.at(At + 1)} << 16 |
         std::uint32_t{Data.at(At + 2)} << 8 | Data.at(At + 3);
}

struct TChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a PNG into its chunks, checking each chunk's CRC against zlib's.
std::vector<TChunk> ReadChunks(const std::vector<std::uint8_t>& Png) {
  const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::vector<std::uint8_t>(Png.begin(), Png.begin() + 8), signature);
  std::vector<TChunk> chunks;
  std::size_t at = 8;
  while (at < Png.size()) {
    const std::uint32_t length = Get32(Png, at);
    TChunk chunk{std::string(Png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             Png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                 {}};
    const auto data = Png.begin() + static_cast<std::ptrdiff_t>(at + 8);
    chunk.data.assign(data, data + length);
    // The CRC covers the type and the data but not the length field, so it starts 4 bytes into the
    // chunk and runs for length + 4.
    const uLong crc = crc32(0, Png.data() + at + 4, static_cast<uInt>(length + 4));
    EXPECT_EQ(Get32(Png, at + 8 + length), crc) << "chunk " << chunk.type;
    chunks.push_back(std::move(chunk));
    // Length, type and CRC take 4 bytes each around the data: IHDR with its 13 bytes moves at from
    // 8 to 33.
    at += 12 + length;
  }
  EXPECT_EQ(at, Png.size());
  return chunks;
}

TEST(Png, DecodesToTheSamePixels) {
  // 300 x 100 RGB is 90,100 bytes of rows: two stored blocks, so the block split is covered.
  const struct { std::uint32_t width, height; } sizes[] = {{1, 1}, {300, 100}, {7, 3}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<std::uint8_t> rgb(std::size_t{size.width} * size.height * 3);
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so bytes 0 and 256
    // come out as 0 and 1 and misplaced data shows.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 251);

    const auto chunks = ReadChunks(EncodePng(size.width, size.height, rgb));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    const auto& header = chunks[0].data;
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(Get32(header, 0), size.width);
    EXPECT_EQ(Get32(header, 4), size.height);
    // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods, all 0.
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 8, header.end()),
              (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));

    // Each row comes back behind its filter byte 0.
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < size.height; ++y) {
      expected.push_back(0);
      const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * size.width * 3);
      expected.insert(expected.end(), row, row + static_cast<std::ptrdiff_t>(size.width * 3));
    }
    // The 16 spare bytes let a stream that is slightly too long decode fully and fail the
    // comparison below. uncompress takes the capacity in rawSize and leaves the decoded size
    // there.
    std::vector<std::uint8_t> raw(expected.size() + 16);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    ASSERT_EQ(
        uncompress(raw.data(), &rawSize, chunks[1].data.data(), static_cast<uLong>(chunks[1].data.size())),
        Z_OK);
    raw.resize(rawSize);
    EXPECT_EQ(raw, expected);
  }
}

TEST(Png, RefusesPixelsThatDoNotMatchTheSize) {
  // 2 x 2 pixels need 12 bytes, so 11 is one short.
  EXPECT_THROW(EncodePng(2, 2, std::vector<std::uint8_t>(11)), std::invalid_argument);
}

}  // namespace
