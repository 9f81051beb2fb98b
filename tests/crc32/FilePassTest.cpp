// FileCRC32 over files the tests write: results, progress sequences, CRCError and failures.
#include "crc32/crc32.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/crc32/FilePassFixture.h"

#ifdef _WIN32
#include <windows.h>

#include "base/KernelHandle_win32.h"
#endif

namespace {

// Whether this process still has the file open.
bool HeldOpen(const std::filesystem::path& Path) {
#ifdef _WIN32
  // The pass never shares delete access, so an exclusive open fails while it holds the file.
  TFileHandle probe(
      ::CreateFileW(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION;
#else
  const auto target = std::filesystem::canonical(Path);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == target) return true;
  }
  return false;
#endif
}

TEST_F(FilePassTest, EmptyFileGivesZeroWithCRCErrorAndNoProgress) {
  const auto path = Write("empty.bin", {});
  CRCError = false;
  EXPECT_EQ(FileCRC32(path.wstring(), RecordProgress), 0u);
  EXPECT_TRUE(CRCError);
  EXPECT_TRUE(Reports().empty());
}

struct TPassCase {
  const char* name;
  std::size_t size;
  std::vector<std::int32_t> progress;
};

// One read per block, a last read that may return nothing, and one report per read.
const TPassCase kPassCases[] = {
    {"OneByte", 1, {0, 100, 100}},
    {"OneByteUnderABlock", 1048575, {0, 100, 100}},
    // round(99.9999...) after the first block.
    {"OneByteOverABlock", 1048576, {0, 100, 100}},
    {"TwoWholeBlocks", 2097150, {0, 50, 100, 100}},
    // 34.95 and 69.905 round up: the quotient must be exact enough.
    {"ThreeMillion", 3000000, {0, 35, 70, 100}},
    // 1,048,575 / 1,271,000 is exactly 82.5 percent: ties go to the even 82, not away to 83.
    {"HalfToEven", 1271000, {0, 82, 100}},
};

class FilePassCaseTest : public FilePassTest, public testing::WithParamInterface<TPassCase> {};

TEST_P(FilePassCaseTest, ResultAndProgress) {
  const auto content = Content(GetParam().size);
  const auto path = Write("case.bin", content);
  CRCError = true;
  EXPECT_EQ(FileCRC32(path.wstring(), RecordProgress), MemoryCRC(content));
  EXPECT_FALSE(CRCError);
  EXPECT_EQ(Reports(), GetParam().progress);
  // No callback is fine too, and changes nothing else.
  EXPECT_EQ(FileCRC32(path.wstring(), nullptr), MemoryCRC(content));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FilePassCaseTest, testing::ValuesIn(kPassCases), CaseName<TPassCase>);

TEST_F(FilePassTest, CRCErrorIsClearedByEveryPassAndSetOnlyForAnEmptyFile) {
  const auto empty = Write("empty.bin", {});
  const auto full = Write("full.bin", Content(10));
  FileCRC32(empty.wstring(), nullptr);
  ASSERT_TRUE(CRCError);
  FileCRC32(full.wstring(), nullptr);
  EXPECT_FALSE(CRCError);

  // A failing pass clears the flag at its start like any other, and the failure does not set it.
  FileCRC32(empty.wstring(), nullptr);
  ASSERT_TRUE(CRCError);
  EXPECT_THROW(FileCRC32((Dir() / "missing.bin").wstring(), nullptr), EInOutError);
  EXPECT_FALSE(CRCError);
}

struct TFailureCase {
  const char* name;
  const char* path;  // under the test folder; "." is the folder itself
  int code;
  const wchar_t* message;
};

const TFailureCase kFailureCases[] = {
    {"MissingFile", "missing.bin", 2, L"File not found"},
    {"Folder", ".", 5, L"File access denied"},
};

class FilePassFailureTest : public FilePassTest, public testing::WithParamInterface<TFailureCase> {};

TEST_P(FilePassFailureTest, RaisesEInOutErrorWithTheSystemCode) {
  try {
    FileCRC32((Dir() / GetParam().path).wstring(), RecordProgress);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, GetParam().code);
    EXPECT_EQ(e.Message(), GetParam().message);
    EXPECT_STREQ(e.ClassName(), L"EInOutError");
  }
  EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePassFailureTest, testing::ValuesIn(kFailureCases),
                         CaseName<TFailureCase>);

struct TCloseCase {
  const char* name;
  std::size_t size;
  int throwAtReport;  // the progress report whose callback raises; -1 for none
};

const TCloseCase kCloseCases[] = {
    {"AfterSuccess", 3000000, -1},
    {"AfterAnEmptyFile", 0, -1},
    {"WhenTheCallbackRaisesBeforeTheFirstRead", 3000000, 0},
    {"WhenTheCallbackRaisesMidway", 3000000, 2},
};

class FilePassCloseTest : public FilePassTest, public testing::WithParamInterface<TCloseCase> {};

TEST_P(FilePassCloseTest, FileIsClosed) {
  const auto path = Write("close.bin", Content(GetParam().size));
#ifndef _WIN32
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd to look at";
#endif
  OnReport([&](std::int32_t) {
    ASSERT_TRUE(HeldOpen(path));
    if (static_cast<int>(Reports().size()) - 1 == GetParam().throwAtReport) throw std::runtime_error("stop");
  });
  if (GetParam().throwAtReport >= 0)
    EXPECT_THROW(FileCRC32(path.wstring(), RecordProgress), std::runtime_error);
  else
    FileCRC32(path.wstring(), RecordProgress);
  EXPECT_FALSE(HeldOpen(path));
}

INSTANTIATE_TEST_SUITE_P(Paths, FilePassCloseTest, testing::ValuesIn(kCloseCases), CaseName<TCloseCase>);

// The pass reads on while blocks come back full, so data appended meanwhile is checked too and
// the percent goes past 100.
TEST_F(FilePassTest, FileThatGrowsDuringThePassIsReadToItsNewEnd) {
  const auto content = Content(2 * 1048576);
  const std::vector<std::uint8_t> first(content.begin(), content.begin() + 1048576);
  const auto path = Write("grows.bin", first);
  OnReport([&](std::int32_t percent) {
    if (percent != 0) return;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(content.data()) + first.size(),
              static_cast<std::streamsize>(content.size() - first.size()));
  });
  EXPECT_EQ(FileCRC32(path.wstring(), RecordProgress), MemoryCRC(content));
  EXPECT_EQ(Reports(), (std::vector<std::int32_t>{0, 100, 200, 200}));
}

// However far a growing file takes the position past its first size, the percent is a defined
// int: past the largest one it stays there.
TEST(PercentDoneTest, RoundsHalfToEvenAndStopsAtTheLargestInt) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int64_t position, size;
    std::int32_t percent;
  } cases[] = {
      {0, 1, 0},
      {1048575, 1271000, 82},  // 82.5
      {3, 8, 38},              // 37.5
      {5, 8, 62},              // 62.5
      {7, 8, 88},              // 87.5
      {2097150, 3000000, 70},  // 69.905
      {2, 1, 200},
      {21474836, 1, 2147483600},
      {21474837, 1, most},  // 2,147,483,700 would not fit
      {std::numeric_limits<std::int64_t>::max(), 1, most},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.size));
    EXPECT_EQ(PercentDone(c.position, c.size), c.percent);
  }
}

// Names outside ASCII reach the system intact (UTF-16 on Windows, UTF-8 elsewhere).
TEST_F(FilePassTest, NonAsciiFileName) {
  const auto content = Content(1000);
  const auto path = Write(std::filesystem::path(u8"Pr\u00fcfung \u20ac \U0001F600.bin"), content);
  // Built by hand: path::wstring() would go through the C library's locale on POSIX.
  const std::wstring wide = Dir().wstring() + L"/Pr\u00fcfung \u20ac \U0001F600.bin";
  EXPECT_EQ(FileCRC32(wide, nullptr), MemoryCRC(content));
#ifndef _WIN32
  EXPECT_EQ(FileCRC32(path.string(), nullptr), MemoryCRC(content));
#endif
}

// Sizes and positions past 2 GiB and 4 GiB: a sparse file of zeros with a few bytes at the
// end, checked against the CRC worked out without reading four gigabytes into memory.
TEST_F(FilePassTest, FileOverFourGiB) {
  constexpr std::uint64_t zeros = std::uint64_t{4} << 30;
  const std::vector<std::uint8_t> tail = {'e', 'n', 'd'};
  const auto path = Dir() / "sparse.bin";
  { std::ofstream(path, std::ios::binary).flush(); }
  std::error_code ec;
  std::filesystem::resize_file(path, zeros, ec);
  if (ec) GTEST_SKIP() << "no room for a sparse 4 GiB file: " << ec.message();
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  }
  ASSERT_EQ(std::filesystem::file_size(path), zeros + tail.size());

  ASSERT_EQ(ZerosCRC(1000), MemoryCRC(std::vector<std::uint8_t>(1000, 0))) << "the reference itself";
  std::uint32_t expected = ZerosCRC(zeros);
  UpdateCRC32(expected, tail.data(), static_cast<std::int32_t>(tail.size()));
  EXPECT_EQ(FileCRC32(path.wstring(), RecordProgress), expected);

  // 4096 full blocks and one short one, each reported, rising from 0 to exactly 100.
  const auto& r = Reports();
  ASSERT_EQ(r.size(), 1u + 4097u);
  EXPECT_EQ(r.front(), 0);
  EXPECT_EQ(r.back(), 100);
  for (std::size_t i = 1; i < r.size(); ++i) ASSERT_LE(r[i - 1], r[i]) << "report " << i;
  std::filesystem::remove(path);
}

}  // namespace
