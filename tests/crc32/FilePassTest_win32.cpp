// FileCRC32 against Windows' sharing rules, attributes and path errors.
#include <windows.h>

#include "crc32/crc32.h"
#include "base/Exceptions.h"
#include "base/KernelHandle_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/crc32/FilePassFixture.h"

namespace {

// Started with QM_CRC32_HOLD set, this program is the other process of the sharing test: it
// opens the named file without sharing, writes 'y' (or 'n') to standard output, and holds the
// file until its standard input closes. This runs before main, so GoogleTest never starts.
const bool kIsHolder = [] {
  wchar_t path[1024];
  if (!::GetEnvironmentVariableW(L"QM_CRC32_HOLD", path, 1024)) return false;
  TFileHandle file(
      ::CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD n = 0;
  const char answer = file ? 'y' : 'n';
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &n, nullptr);
  char c;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n != 0) {
  }
  ::ExitProcess(0);
}();

struct TShareCase {
  const char* name;
  DWORD access;  // of the other handle
  DWORD share;   // what the other handle lets others do
  int code;      // of the pass; 0 for success
};

// The pass asks for read access and lets others read and write but not delete.
const TShareCase kShareCases[] = {
    {"NoSharing", GENERIC_READ, 0, 32},
    {"WriterSharingReadAndWrite", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
    {"WriterSharingReadOnly", GENERIC_WRITE, FILE_SHARE_READ, 0},
    {"ReaderNotSharingRead", GENERIC_READ, FILE_SHARE_WRITE, 32},
    {"DeleterSharingEverything", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 32},
};

class FilePassShareTest : public FilePassTest, public testing::WithParamInterface<TShareCase> {};

TEST_P(FilePassShareTest, OtherHandleInThisProcess) {
  const auto content = Content(5000);
  const auto path = Write("shared.bin", content);
  TFileHandle other(::CreateFileW(path.c_str(), GetParam().access, GetParam().share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(other) << ::GetLastError();
  if (GetParam().code == 0) {
    EXPECT_EQ(FileCRC32(path.wstring(), nullptr), MemoryCRC(content));
    return;
  }
  try {
    FileCRC32(path.wstring(), RecordProgress);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, GetParam().code);
    EXPECT_EQ(e.Message(), L"I/O error 32");
  }
  EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePassShareTest, testing::ValuesIn(kShareCases), CaseName<TShareCase>);

TEST_F(FilePassTest, FileHeldByAnotherProcessWithoutSharing) {
  const auto path = Write("held.bin", Content(100));
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  TFileHandle childIn, toChild, fromChild, childOut;
  ASSERT_TRUE(::CreatePipe(childIn.Put(), toChild.Put(), &inherit, 0));
  ASSERT_TRUE(::CreatePipe(fromChild.Put(), childOut.Put(), &inherit, 0));
  ::SetHandleInformation(toChild.Get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(fromChild.Get(), HANDLE_FLAG_INHERIT, 0);

  wchar_t self[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = childIn.Get();
  si.hStdOutput = childOut.Get();
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  ::SetEnvironmentVariableW(L"QM_CRC32_HOLD", path.c_str());
  const BOOL started =
      ::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &child);
  ::SetEnvironmentVariableW(L"QM_CRC32_HOLD", nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  const TProcessHandle process(child.hProcess), thread(child.hThread);
  childIn.Reset();
  childOut.Reset();

  char answer = 0;
  DWORD n = 0;
  ASSERT_TRUE(::ReadFile(fromChild.Get(), &answer, 1, &n, nullptr));
  ASSERT_EQ(answer, 'y') << "the other process could not open the file";
  try {
    FileCRC32(path.wstring(), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 32);
    EXPECT_EQ(e.Message(), L"I/O error 32");
  }
  toChild.Reset();  // lets the other process end
  EXPECT_EQ(::WaitForSingleObject(process.Get(), 20000), WAIT_OBJECT_0);
}

TEST_F(FilePassTest, ReadOnlyFileIsRead) {
  const auto content = Content(70000);
  const auto path = Write("readonly.bin", content);
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(FileCRC32(path.wstring(), RecordProgress), MemoryCRC(content));
  EXPECT_EQ(Reports(), (std::vector<std::int32_t>{0, 100, 100}));
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// While the pass holds the file, others may write it but not delete it.
TEST_F(FilePassTest, FileCannotBeDeletedDuringThePass) {
  const auto content = Content(100);
  const auto path = Write("busy.bin", content);
  BOOL deleted = TRUE;
  OnReport([&](std::int32_t percent) {
    if (percent == 0) deleted = ::DeleteFileW(path.c_str());
  });
  EXPECT_EQ(FileCRC32(path.wstring(), RecordProgress), MemoryCRC(content));
  EXPECT_FALSE(deleted);
}

// Past MAX_PATH, which a Windows with its default settings refuses unless the path comes in its
// "\\?\" form; a relative one is made absolute against the current folder first.
TEST_F(FilePassTest, PathsPastMaxPath) {
  // Each name below 255 bytes, the most a Linux name holds under Wine: 100 e-acute are 200 in UTF-8.
  const std::filesystem::path deep =
      std::filesystem::path(std::wstring(150, L'd')) / std::wstring(100, L'\u00e9');
  std::filesystem::create_directories(Dir() / deep);
  const auto content = Content(70000);
  const std::wstring absolute = Write(deep / "long.bin", content).wstring();
  ASSERT_GT(absolute.size(), 300u);
  wchar_t current[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(Dir().c_str()));
  const struct {
    const char* name;
    std::wstring path;
    int code;  // 0: read
  } cases[] = {
      {"absolute", absolute, 0},
      {"relative", (deep / "long.bin").wstring(), 0},
      {"missing", (Dir() / deep / "missing.bin").wstring(), 2},
      {"missing folder", (Dir() / deep / "missing" / "long.bin").wstring(), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_EQ(FileCRC32(c.path, nullptr), MemoryCRC(content));
      EXPECT_EQ(c.code, 0) << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
    }
  }
  ::SetCurrentDirectoryW(current);
}

TEST_F(FilePassTest, MissingFolderIsAnInvalidFilename) {
  try {
    FileCRC32((Dir() / "no such folder" / "file.bin").wstring(), nullptr);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_EQ(e.Message(), L"Invalid filename");
  }
}

}  // namespace
