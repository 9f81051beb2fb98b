// The CRC-32 tables, every kernel and UpdateCRC32 against a bit-at-a-time reference.
#include "crc32/crc32.h"
#include "crc32/crc32_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(QM_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace {

// Straight from the definition, one bit at a time and with no table, so a wrong table cannot
// hide in both sides. Works on the raw register like the kernels.
std::uint32_t ReferenceRegister(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) {
    Register ^= Data[i];
    for (int bit = 0; bit < 8; ++bit)
      Register = (Register & 1) ? (Register >> 1) ^ 0xEDB88320u : Register >> 1;
  }
  return Register;
}

std::vector<std::uint8_t> RandomBytes(std::size_t Count, std::uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<std::uint8_t> v(Count);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

const std::uint8_t* Bytes(const char* Text) {
  return reinterpret_cast<const std::uint8_t*>(Text);
}

TEST(CRCTables, HoldTheStandardReflectedTable) {
  static_assert(CRCTables[0][1] == 0x77073096u && CRCTables[0][255] == 0x2D02EF8Du);
  for (std::uint32_t n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    const std::uint8_t byte = static_cast<std::uint8_t>(n);
    // Entry n of table k is the register that n leaves behind after k more zero bytes.
    std::uint32_t expected = ReferenceRegister(0, &byte, 1);
    const std::uint8_t zero = 0;
    for (std::size_t k = 0; k < CRCTables.size(); ++k) {
      ASSERT_EQ(CRCTables[k][n], expected) << "table " << k;
      expected = ReferenceRegister(expected, &zero, 1);
    }
  }
}

class KernelTest : public ::testing::TestWithParam<TCRCKernel> {
 protected:
  void SetUp() override {
    kernel_ = CRCKernelProc(GetParam());
    if (!kernel_) GTEST_SKIP() << CRCKernelName(GetParam()) << " is not supported on this processor";
  }
  TCRCKernelProc kernel_ = nullptr;
};

TEST_P(KernelTest, CheckValue) {
  EXPECT_EQ(~kernel_(~0u, Bytes("123456789"), 9), 0xCBF43926u);
}

// Every length up to well past the point where each vector kernel switches paths (and through
// all its remainders), at every alignment, from a register that is not all ones.
TEST_P(KernelTest, EveryLengthAtEveryAlignment) {
  constexpr std::size_t maxLength = 2048;
  const auto data = RandomBytes(maxLength + 16 + 64, 1);
  // Alignment is counted from a 64-byte boundary, the widest the kernels care about.
  const std::uint8_t* base = data.data() + (64 - reinterpret_cast<std::uintptr_t>(data.data()) % 64);
  for (std::size_t align = 0; align < 16; ++align) {
    const std::uint8_t* p = base + align;
    const std::uint32_t start = 0x9E3779B9u * static_cast<std::uint32_t>(align + 1);
    std::uint32_t expected = start;
    for (std::size_t n = 0; n <= maxLength; ++n) {
      ASSERT_EQ(kernel_(start, p, n), expected) << "length " << n << ", alignment " << align;
      if (n < maxLength) expected = ReferenceRegister(expected, p + n, 1);
    }
  }
}

TEST_P(KernelTest, RandomSplitsOfALargeBuffer) {
  const auto data = RandomBytes((4u << 20) + 37, 2);
  const std::uint32_t whole = ReferenceRegister(~0u, data.data(), data.size());
  std::mt19937 rng(3);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Piece sizes from a few bytes to a few hundred KiB, so every path meets every other.
    const std::uint32_t maxPiece = round % 2 ? 300 : 300000;
    std::uint32_t reg = ~0u;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t piece = std::min<std::size_t>(rng() % maxPiece, data.size() - at);
      reg = kernel_(reg, data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(reg, whole);
  }
}

#if defined(QM_HAVE_ZLIB)
TEST_P(KernelTest, AgreesWithZlib) {
  const auto data = RandomBytes(1u << 20, 4);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{4096},
                        std::size_t{65537}, data.size() - 1, data.size()}) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
      if (n + offset > data.size()) continue;
      SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
      const auto z = ::crc32(0, data.data() + offset, static_cast<uInt>(n));
      EXPECT_EQ(~kernel_(~0u, data.data() + offset, n), static_cast<std::uint32_t>(z));
    }
  }
}
#endif

std::string KernelName(const testing::TestParamInfo<TCRCKernel>& Info) {
  std::string name = CRCKernelName(Info.param);
  for (auto& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, testing::ValuesIn(AllCRCKernels), KernelName);

class UpdateCRC32Test : public ::testing::Test {
 protected:
  void TearDown() override { ResetCRCKernelChoice(); }
};

TEST_F(UpdateCRC32Test, CountOfZeroOrLessLeavesTheValueAlone) {
  for (std::int32_t count : {0, -1, -4096, INT32_MIN}) {
    SCOPED_TRACE(count);
    std::uint32_t crc = 0x12345678;
    UpdateCRC32(crc, nullptr, count);  // must not even look at the data
    EXPECT_EQ(crc, 0x12345678u);
  }
}

// Through the public entry with each kernel forced: a new checksum starts from 0, the value is
// finished between calls, and pieces give what the whole gives.
TEST_F(UpdateCRC32Test, PiecesMatchTheWholeWithEveryKernel) {
  const auto data = RandomBytes(3u << 20, 5);
  const std::uint32_t whole = ~ReferenceRegister(~0u, data.data(), data.size());
  for (TCRCKernel k : AllCRCKernels) {
    if (!ForceCRCKernel(k)) continue;
    SCOPED_TRACE(CRCKernelName(k));
    EXPECT_EQ(ActiveCRCKernel(), k);

    std::uint32_t check = 0;
    UpdateCRC32(check, "123456789", 9);
    EXPECT_EQ(check, 0xCBF43926u);

    std::uint32_t one = 0;
    UpdateCRC32(one, data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(one, whole);

    std::uint32_t pieces = 0;
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1) {
      piece = std::min(piece, data.size() - at);
      UpdateCRC32(pieces, data.data() + at, static_cast<std::int32_t>(piece));
    }
    EXPECT_EQ(pieces, whole);
  }
}

TEST_F(UpdateCRC32Test, FirstUsePicksTheFastestSupportedKernel) {
  ResetCRCKernelChoice();
  std::uint32_t crc = 0;
  UpdateCRC32(crc, "123456789", 9);
  EXPECT_EQ(crc, 0xCBF43926u);
  const TCRCKernel expected = CRCKernelSupported(TCRCKernel::Avx512)  ? TCRCKernel::Avx512
                              : CRCKernelSupported(TCRCKernel::Clmul) ? TCRCKernel::Clmul
                                                                      : TCRCKernel::Slice16;
  EXPECT_EQ(ActiveCRCKernel(), expected);
}

}  // namespace
