// The last-chance report's text: the exact layout, the address digits and the full-stop rule.
#include "base/LastChance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Passes each row of a table through LastChanceText and compares the whole returned string, so one
// wrong space, digit or line break fails that row. The rows vary class name, offset and message
// under one fixed module name; separate tests then cover another module name with a multi-line
// message, and an offset too wide for eight digits.
struct TextCase {
  const char* name;
  const wchar_t* className;
  // Padded with zeros to at least eight hex digits in the report: 0x1A2B3 becomes 0001A2B3.
  std::uintptr_t offset;
  const wchar_t* message;
  std::wstring expected;
};

// Only the message's very last character decides the full stop: "Done." stays as it is, while "a.
// " ends in a space and becomes "a. .".
const TextCase kTextCases[] = {
    {"I/O error from a locked file", L"EInOutError", 0x1A2B3, L"I/O error 32",
     L"Exception EInOutError in module Quillmark.exe at 0001A2B3.\nI/O error 32."},
    {"message with a full stop gets no second one", L"ERegistryException", 0x400, L"Done.",
     L"Exception ERegistryException in module Quillmark.exe at 00000400.\nDone."},
    {"registry message ends with a quote", L"ERegistryException", 0xABCDEF,
     L"Failed to set data for 'DisplayName'",
     L"Exception ERegistryException in module Quillmark.exe at 00ABCDEF.\nFailed to set data for "
     L"'DisplayName'."},
    // Unlike the standard handler, characters that sort below the full stop do not stop it here.
    {"message ending in a space", L"Exception", 1, L"odd ",
     L"Exception Exception in module Quillmark.exe at 00000001.\nodd ."},
    {"message ending in an exclamation mark", L"Exception", 0, L"Stop!",
     L"Exception Exception in module Quillmark.exe at 00000000.\nStop!."},
    {"message ending in a closing parenthesis", L"Exception", 0x10, L"(x)",
     L"Exception Exception in module Quillmark.exe at 00000010.\n(x)."},
    {"empty message still gets a full stop", L"EOutOfMemory", 0xFFFFFFFF, L"",
     L"Exception EOutOfMemory in module Quillmark.exe at FFFFFFFF.\n."},
    {"full stop followed by a space is not an ending full stop", L"Exception", 0x20, L"a. ",
     L"Exception Exception in module Quillmark.exe at 00000020.\na. ."},
    {"hex digits are upper case", L"Exception", 0xDEADBEEF, L"x",
     L"Exception Exception in module Quillmark.exe at DEADBEEF.\nx."},
};

TEST(LastChanceText, Cases) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // The table's expected strings spell out this module name, so the two must change together.
    EXPECT_EQ(LastChanceText(c.className, L"Quillmark.exe", c.offset, c.message), c.expected);
  }
}

TEST(LastChanceText, ModuleNameAndMultiLineMessageKeptAsGiven) {
  EXPECT_EQ(LastChanceText(L"Exception", L"Quill mark \u00e9.exe", 0x123, L"line 1\nline 2"),
            L"Exception Exception in module Quill mark \u00e9.exe at 00000123.\nline 1\nline 2.");
}

TEST(LastChanceText, OffsetWiderThanEightDigitsIsNotCut) {
  if constexpr (sizeof(std::uintptr_t) < 8) {
    GTEST_SKIP() << "a 32-bit offset always fits eight digits";
  } else {
    // Nine hex digits; cutting to the low 32 bits would print 23456789 and lose the leading 1.
    const auto wide = static_cast<std::uintptr_t>(0x1'2345'6789ull);
    EXPECT_EQ(LastChanceText(L"Exception", L"Q.exe", wide, L"x"),
              L"Exception Exception in module Q.exe at 123456789.\nx.");
  }
}

}  // namespace
