// The one UTF-8 conversion in both directions and the one hexadecimal formatter.
#include "base/Hex.h"
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// U+1F600 as the platform's wide string holds it: a surrogate pair where wchar_t is 16 bits.
std::wstring Astral() {
  // A 16-bit wchar_t needs two units: 0x1F600 - 0x10000 = 0xF600, whose top ten bits, 0x3D, give
  // 0xD800 + 0x3D = 0xD83D and whose low ten, 0x200, give 0xDC00 + 0x200 = 0xDE00.
  if constexpr (sizeof(wchar_t) == 2)
    return std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  return std::wstring(1, static_cast<wchar_t>(0x1F600));
}

struct RoundTrip {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

TEST(Utf8, WellFormedTextConvertsBothWaysUnchanged) {
  const RoundTrip cases[] = {
      {"empty", L"", ""},
      {"ASCII", L"Quillmark 1.1", "Quillmark 1.1"},
      {"two-byte form at both ends of its range", L"\u0080\u00E9\u07FF", "\xC2\x80\xC3\xA9\xDF\xBF"},
      {"three-byte form, the replacement character too", L"\u0800\u20AC\uFFFD",
       "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBD"},
      {"four-byte form", Astral(), "\xF0\x9F\x98\x80"},
      {"embedded NUL is a character", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8), c.wide);
  }
}

TEST(Utf8, BadWideUnitsBecomeTheReplacementCharacter) {
  const std::wstring lone_high(1, static_cast<wchar_t>(0xD800));
  const std::wstring lone_low(1, static_cast<wchar_t>(0xDC00));
  // The expected literal is split before b because b is a hex digit and would otherwise be read as
  // part of the \xBD escape.
  EXPECT_EQ(ToUtf8(L"a" + lone_high + L"b"),
            "a\xEF\xBF\xBD"
            "b");
  // Low before high is no pair, so each unit is replaced on its own.
  EXPECT_EQ(ToUtf8(lone_low + lone_high), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Decoding resumes at the very next byte after a bad one: E2 82 cut short gives two replacements,
// and the C3 A9 behind it still yields U+00E9.
TEST(Utf8, EachByteOfABadSequenceBecomesOneReplacementCharacter) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
      {"overlong two-byte form", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"sequence cut short by the end", "x\xE2\x82", L"x\uFFFD\uFFFD"},
      {"sequence cut short by a new one", "\xE2\x82\xC3\xA9", L"\uFFFD\uFFFD\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromUtf8(c.utf8), c.wide);
  }
}

// digits is a minimum width, not a limit: 0x1234567890 keeps its ten digits when eight are asked
// for, and 0xF still shows one when zero are.
TEST(IntToHex, PadsToTheDigitsAskedAndKeepsLongerValuesWhole) {
  const struct {
    std::uint64_t value;
    int digits;
    const wchar_t* text;
  } cases[] = {
      {0, 8, L"00000000"},
      {0xABCDEF, 8, L"00ABCDEF"},
      {0xDEADBEEF, 8, L"DEADBEEF"},
      {0x1234567890ULL, 8, L"1234567890"},
      {UINT64_MAX, 8, L"FFFFFFFFFFFFFFFF"},
      {0xF, 0, L"F"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToHex(c.value, c.digits), c.text) << c.value;
}

}  // namespace
