// Where a path's file name begins under each rule, and the long-path form handed to the system.
#include "base/LongPath.h"
#include "base/PathName.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "base/LongPath_win32.h"
#endif

namespace {

// Tests pure text functions on paths: where the file name starts under the Windows, title and
// POSIX rules, and how AddLongPathPrefix rewrites a full path. On Windows a further test covers
// SystemPath, which also resolves relative parts and converts only paths that are long. Results
// are compared as offsets or strings, so the files named need not exist.
struct NameCase {
  const char* name;
  std::wstring path;
  std::size_t windows, title;
};

TEST(PathName, EachRuleFindsTheNameWhereItsSeparatorsSay) {
  const NameCase cases[] = {
      {"bare name", L"file.txt", 0, 0},
      {"backslash", L"C:\\dir\\file.txt", 7, 7},
      {"forward slashes split under both rules", L"Z:/dir/nine.txt", 7, 7},
      {"slashes of both kinds", L"C:\\dir/sub\\file.txt", 11, 11},
      {"drive-relative name", L"C:file.txt", 2, 2},
      {"a later colon is a stream, not a folder, under the Windows rule", L"C:\\dir\\file:stream", 7, 12},
      {"UNC", L"\\\\server\\share\\f", 15, 15},
      {"trailing separator leaves an empty name", L"C:\\dir\\", 7, 7},
      {"empty", L"", 0, 0},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowsNameStart(c.path), c.windows);
    EXPECT_EQ(TitleNameStart(c.path), c.title);
  }
  EXPECT_EQ(PosixNameStart("/tmp/out.bin"), 5u);
  EXPECT_EQ(PosixNameStart("out.bin"), 0u);
  EXPECT_EQ(PosixNameStart("dir\\out.bin"), 0u);  // a backslash is part of a POSIX name
}

TEST(LongPath, AFullPathGetsTheFormThatTakesItLiterally) {
  const struct {
    const char* name;
    std::wstring full, system;
  } cases[] = {
      {"drive", L"C:\\dir\\file", L"\\\\?\\C:\\dir\\file"},
      {"UNC", L"\\\\server\\share\\file", L"\\\\?\\UNC\\server\\share\\file"},
      {"already prefixed", L"\\\\?\\C:\\dir\\file", L"\\\\?\\C:\\dir\\file"},
      {"already prefixed UNC", L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {"device namespace", L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AddLongPathPrefix(c.full), c.system);
  }
}

#ifdef _WIN32
// Wine has no 260-character limit, so these show the conversion; the programs' own tests show that
// long paths work end to end.
TEST(LongPath, SystemPathResolvesLongPathsAsTheSystemWouldAndLeavesShortOnesAsGiven) {
  const std::wstring folder(200, L'd');
  const std::wstring name(100, L'n');
  wchar_t current[MAX_PATH * 4];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH * 4, current), 0u);
  std::wstring cwd = current;
  // A drive's root already ends in a backslash, and a second one would spoil the expected path of
  // the relative case.
  if (cwd.back() != L'\\') cwd += L'\\';
  const struct {
    const char* name;
    // The prefixed form is not normalised by the system, so slashes, . and .. must be resolved
    // before the prefix goes on: /./x/../ shrinks to one backslash. The short C:/x/../y.txt keeps
    // all of them.
    std::wstring given, system;
  } cases[] = {
      {"short stays as given", L"C:/x/../y.txt", L"C:/x/../y.txt"},
      {"device name stays as given", L"NUL", L"NUL"},
      {"drive", L"C:\\" + folder + L"\\" + name, L"\\\\?\\C:\\" + folder + L"\\" + name},
      {"forward slashes, . and ..", L"C:/" + folder + L"/./x/../" + name,
       L"\\\\?\\C:\\" + folder + L"\\" + name},
      {"UNC", L"\\\\server\\share\\" + folder + L"\\" + name,
       L"\\\\?\\UNC\\server\\share\\" + folder + L"\\" + name},
      {"relative", folder + L"\\" + name, L"\\\\?\\" + cwd + folder + L"\\" + name},
      {"already prefixed", L"\\\\?\\C:\\" + folder + L"\\" + name, L"\\\\?\\C:\\" + folder + L"\\" + name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemPath(c.given), c.system);
  }
}
#endif

}  // namespace
