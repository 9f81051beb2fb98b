// The command-line splitter, case by case.
#include "base/Params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* name;
  // A wstring rather than a pointer, because the last row holds a NUL in mid-text and needs its
  // explicit length of 7 to carry the characters after it.
  std::wstring line;
  std::vector<std::wstring> args;
};

const SplitCase kSplitCases[] = {
    {"empty line", L"", {}},
    {"program only", L"Quillmark.exe", {}},
    {"program only, quoted with spaces", L"\"C:\\Program Files\\Q\\Quillmark.exe\"", {}},
    {"quoted program name with spaces is one token", L"\"C:\\a b\\Q.exe\" x", {L"x"}},
    {"one argument", L"q a", {L"a"}},
    {"runs of spaces and tabs", L"q \t  a\t\tb   ", {L"a", L"b"}},
    {"leading separators before the program", L"   q a", {L"a"}},
    {"character 33 does not separate", L"q a!b", {L"a!b"}},
    {"quoted path with spaces as the shell passes it",
     L"\"C:\\Q.exe\" \"C:\\My Files\\a b.txt\"",
     {L"C:\\My Files\\a b.txt"}},
    {"quotes and bare text join", L"q ab\"c d\"ef", {L"abc def"}},
    {"two quoted stretches join", L"q \"a b\"\"c d\"", {L"a bc d"}},
    {"no escape character", L"q a\\\"b c\"d", {L"a\\b cd"}},
    {"backslash before a closing quote does not escape it", L"q \"C:\\dir\\\" x", {L"C:\\dir\\", L"x"}},
    {"unterminated quote runs to the end", L"q \"a b  c", {L"a b  c"}},
    {"empty pair alone is no argument", L"q \"\"", {}},
    {"empty pair between arguments is skipped", L"q a \"\" b", {L"a", L"b"}},
    {"several empty pairs are skipped", L"q \"\"\"\" \"\" a", {L"a"}},
    {"empty pair starting an argument is dropped", L"q \"\"abc", {L"abc"}},
    {"empty pair then a quoted stretch", L"q \"\"\"a b\"", {L"a b"}},
    {"empty pair inside an argument adds nothing", L"q ab\"\"cd", {L"abcd"}},
    {"empty pair at the end of an argument", L"q ab\"\" c", {L"ab", L"c"}},
    {"empty pair before the program name", L"\"\" q a", {L"a"}},
    {"spaces inside quotes are kept exactly", L"q \"  a  \"", {L"  a  "}},
    {"a tab inside quotes is kept", L"q \"a\tb\"", {L"a\tb"}},
    {"quote opens mid-argument and spans a separator", L"q C:\\My\" \"Files\\x", {L"C:\\My Files\\x"}},
    {"case of the removal word is kept", L"q /UNINSTALL /uninstall", {L"/UNINSTALL", L"/uninstall"}},
    {"non-ASCII text passes unchanged",
     L"q \"C:\\\u00e9t\u00e9 \u65e5\u672c\\f.txt\"",
     {L"C:\\\u00e9t\u00e9 \u65e5\u672c\\f.txt"}},
    {"text after a NUL is ignored", std::wstring(L"q a\0b c", 7), {L"a"}},
};

TEST(SplitParams, Cases) {
  for (const auto& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitParams(c.line), c.args);
  }
}

// Every separator code, alone between two arguments, splits them; the first code above does not.
TEST(SplitParams, EveryControlCodeSeparates) {
  // Starts at 1 because a NUL would end the line, and stops at 33, one past the space, to pin the
  // boundary from both sides.
  for (wchar_t c = 1; c <= 33; ++c) {
    SCOPED_TRACE(static_cast<int>(c));
    std::wstring line = L"q";
    line += c;
    line += L"a";
    // The same code stands after the program name and between the arguments, so both splits are
    // tested: code 9 gives q, tab, a, tab, b.
    line += c;
    line += L"b";
    const auto args = SplitParams(line);
    if (c <= 32) {
      // The extra parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      EXPECT_EQ(args, (std::vector<std::wstring>{L"a", L"b"}));
    } else {
      EXPECT_TRUE(args.empty());  // "q!a!b" is one token: the program name
    }
  }
}

}  // namespace
