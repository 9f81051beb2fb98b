// The rules that find an expected CRC-32 in copied text, a file name and check lists, natively.
#include "quillmark/ExpectedCRC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Utf8.h"

namespace {

// An empty optional keeps "no value found" apart from a value of 0, which is itself a possible
// CRC-32.
constexpr std::optional<std::uint32_t> kNone;

// One row for the ExpectedInText tables: the copied text, the file it is judged for and the value
// it must give.
struct TTextCase {
  const char* name;
  std::wstring text;
  std::optional<std::uint32_t> expected;
  // Rows that name no file are judged for disk.img. A row needs its own name where the name's
  // letters matter, as with deadbeef.bin, whose first eight characters are all hex digits.
  const wchar_t* file = L"disk.img";
};

// The accepted forms come down to eight hex digits standing alone, in either case, with or without
// 0x. A value given twice counts as one. When lines carry different values, the line that names
// the file decides: in "deadbeef.bin 1A2B3C4D" above "x 11111111", DEADBEEF is set aside as part
// of the name, the first line is left with 1A2B3C4D, and 11111111 is ignored.
TEST(ExpectedInText, TakesWhatPeopleCopy) {
  const TTextCase cases[] = {
      {"lower case", L"1a2b3c4d", 0x1A2B3C4D},
      {"upper case", L"1A2B3C4D", 0x1A2B3C4D},
      {"0x before", L"0x1A2B3C4D", 0x1A2B3C4D},
      {"0X before", L"0X1a2b3c4d", 0x1A2B3C4D},
      {"labelled", L"CRC32: 1A2B3C4D", 0x1A2B3C4D},
      {"in blanks and line breaks", L"  \r\n\t1A2B3C4D \r\n\r\n", 0x1A2B3C4D},
      {"no-break spaces from a web page", L"CRC\u00a01A2B3C4D\u00a0", 0x1A2B3C4D},
      {"a check-list line", L"disk.img 1A2B3C4D", 0x1A2B3C4D},
      {"the same value twice", L"CRC-32 1A2B3C4D (1a2b3c4d)", 0x1A2B3C4D},
      {"leading zeros", L"00009E31", 0x00009E31},
      {"several lines, one naming the file, CR LF", L"other.img 11111111\r\ndisk.img 1A2B3C4D\r\n",
       0x1A2B3C4D},
      {"the naming line found without regard to case", L"x 11111111\nDISK.IMG 1A2B3C4D", 0x1A2B3C4D},
      {"digits of the file's own name are not its value", L"deadbeef.bin 1A2B3C4D\nx 11111111", 0x1A2B3C4D,
       L"deadbeef.bin"},
      {"a name beyond ASCII", L"\u00dcBUNG.img 1A2B3C4D\n\u00fcbung2.img 11111111", 0x1A2B3C4D,
       L"\u00fcbung.img"},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells a failing row from the others.
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so a missing value shows up as an ordinary mismatch and nothing is
    // dereferenced.
    EXPECT_EQ(ExpectedInText(c.text, c.file), c.expected);
  }
}

// People copy a file's name or path to search for it: that text is no expected value, but a value
// beside it still is.
TEST(ExpectedInText, TheFilesOwnNameAndPathGiveNoValue) {
  // The folder 20261218 is eight digits and so would pass as hex. The path has to be set aside
  // whole, blanks included, or "CBF43926 D:\Backup 20261218\deadbeef.bin" would hold two different
  // values on the naming line and give none. The last row shows the limit of the rule:
  // deadbeef.iso is not the name of deadbeef.bin, so its digits do count.
  const TTextCase cases[] = {
      {"the name", L"deadbeef.bin", kNone, L"deadbeef.bin"},
      {"the name in other letter case", L"DeadBeef.BIN\r\n", kNone, L"deadbeef.bin"},
      {"the full path", L"C:\\Downloads\\deadbeef.bin", kNone, L"deadbeef.bin"},
      {"the full path with forward slashes", L"Z:/tmp/deadbeef.bin", kNone, L"deadbeef.bin"},
      {"a quoted path whose folder holds blanks and digits", L"\"D:\\Backup 20261218\\deadbeef.bin\"", kNone,
       L"deadbeef.bin"},
      {"a UNC path", L"\\\\server\\1A2B3C4D\\deadbeef.bin", kNone, L"deadbeef.bin"},
      {"a relative path", L"20261218/deadbeef.bin", kNone, L"deadbeef.bin"},
      {"a bracketed value is the name's", L"Show [1A2B3C4D].mkv", kNone, L"Show [1A2B3C4D].mkv"},
      {"a value on another line", L"deadbeef.bin\r\nCBF43926", 0xCBF43926, L"deadbeef.bin"},
      {"a value after the path", L"C:\\Users\\me\\20261218\\deadbeef.bin 1A2B3C4D", 0x1A2B3C4D,
       L"deadbeef.bin"},
      {"a value before a path with blanks", L"CBF43926 D:\\Backup 20261218\\deadbeef.bin", 0xCBF43926,
       L"deadbeef.bin"},
      {"another file's name keeps its digits", L"deadbeef.iso", 0xDEADBEEF, L"deadbeef.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectedInText(c.text, c.file), c.expected);
  }
}

// A run of the wrong length is refused whole, never trimmed to eight digits, which keeps longer
// hashes from yielding a piece of themselves. Different values with no line to choose between them
// give nothing, and a naming line that holds two values does not fall back on another line.
TEST(ExpectedInText, TakesNothingThatIsNotOneValueStandingAlone) {
  const TTextCase cases[] = {
      {"empty", L"", kNone},
      {"seven digits", L"1A2B3C4", kNone},
      {"nine digits", L"1A2B3C4D5", kNone},
      {"not hex", L"1A2B3C4G", kNone},
      {"a letter before", L"x1A2B3C4D", kNone},
      {"a letter before the 0x", L"zx1A2B3C4D", kNone},
      {"a letter after", L"1A2B3C4Dh", kNone},
      {"a letter beyond ASCII before", L"\u00e91A2B3C4D", kNone},
      {"inside a word", L"build-id:abc1A2B3C4Ddef", kNone},
      {"an MD5", L"d41d8cd98f00b204e9800998ecf8427e", kNone},
      {"a SHA-1", L"da39a3ee5e6b4b0d3255bfef95601890afd80709", kNone},
      {"a SHA-256", L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", kNone},
      {"two values, no line naming the file", L"a.img 11111111\nb.img 22222222", kNone},
      {"two values, the name only inside longer names", L"disk.img.sfv 11111111\nmydisk.img 22222222", kNone},
      {"the naming line holds two values", L"disk.img 11111111 22222222\nx 33333333", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectedInText(c.text, c.file), c.expected);
  }
}

TEST(ExpectedInText, ReadsOnlyTheWholeLinesOfTheFirst64KiB) {
  // The fill leaves room for exactly eight characters before the limit, so that each text below
  // places its digits right at the edge.
  const std::wstring fill(kTextReadLimit - 8, L' ');
  // The last digit is the last character within the limit and the line break is the first one past
  // it; the line still counts as whole.
  EXPECT_EQ(ExpectedInText(fill + L"1A2B3C4D\n", L"disk.img"), 0x1A2B3C4DU);
  // One more blank pushes the last digit over the limit. The seven digits before it must not be
  // taken for a value.
  EXPECT_EQ(ExpectedInText(fill + L" 1A2B3C4D", L"disk.img"), kNone) << "a value past the limit";
  // Cut at the limit, a SHA-1 leaves eight digits that stand alone.
  EXPECT_EQ(ExpectedInText(fill + L"da39a3ee5e6b4b0d3255bfef95601890afd80709", L"disk.img"), kNone);
  // The first line is nine characters with its break, so the SHA-1 starts one character past the
  // limit and the cut falls in the blanks of the second line. The complete first line keeps its
  // value.
  EXPECT_EQ(ExpectedInText(L"1A2B3C4D\n" + fill + L"da39a3ee5e6b4b0d3255bfef95601890afd80709", L"disk.img"),
            0x1A2B3C4DU);
}

// A file name is read more strictly than copied text: the digits need a matching pair of brackets,
// square or round, with nothing else inside, so bare digits and a 0x prefix give nothing. With
// [11111111] and (22222222) in one name, the later group wins and the two are not treated as a
// conflict.
TEST(ExpectedInFileName, TakesTheLastBracketedGroupOfEightHexDigits) {
  const struct {
    const wchar_t* name;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {L"Show 01 [1A2B3C4D].mkv", 0x1A2B3C4D},
      {L"disk(1a2b3c4d).img", 0x1A2B3C4D},
      {L"[Group] Show [11111111] v2 (22222222).mkv", 0x22222222},
      {L"[1A2B3C4D]", 0x1A2B3C4D},
      {L"Show [1A2B3C4D5].mkv", kNone},
      {L"Show [1A2B3C4].mkv", kNone},
      {L"Show [1A2B3C4D).mkv", kNone},
      {L"Show [0x1A2B3C4D].mkv", kNone},
      {L"Show [1A2B3C4G].mkv", kNone},
      {L"Show 1A2B3C4D.mkv", kNone},
      {L"", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(ExpectedInFileName(c.name), c.expected);
  }
}

// A line gives the name first and the value last, and the name may itself hold blanks. A folder
// part is ignored in the comparison, but an entry without one is preferred: "disk.img 1A2B3C4D"
// beats "a/disk.img 11111111" although it comes second.
TEST(ExpectedInCheckList, FindsTheLineOfTheFile) {
  const struct {
    const char* name;
    // The list is raw bytes, as a file holds them, so these rows also cover the choice of
    // encoding: UTF-8 with or without a mark, else the Western code page. Some literals are split
    // after an escape because the b of "bung" is a hex digit and would be read as part of it.
    std::string list;
    std::optional<std::uint32_t> expected;
    const wchar_t* file = L"disk.img";
  } cases[] = {
      {"one line", "disk.img 1A2B3C4D\n", 0x1A2B3C4D},
      {"comments and CR LF", "; made by hand\r\nother.img 11111111\r\ndisk.img 1A2B3C4D\r\n", 0x1A2B3C4D},
      {"no line break at the end", "other.img 11111111\ndisk.img 1a2b3c4d", 0x1A2B3C4D},
      {"a tab between", "disk.img\t1A2B3C4D", 0x1A2B3C4D},
      {"names compared without regard to case", "DISK.IMG 1A2B3C4D", 0x1A2B3C4D},
      {"a name with spaces", "  my disk.img   1A2B3C4D  ", 0x1A2B3C4D, L"my disk.img"},
      {"a relative folder part", "sub\\disk.img 1A2B3C4D", 0x1A2B3C4D},
      {"a folder part written with slashes", "a/b/disk.img 1A2B3C4D", 0x1A2B3C4D},
      {"the entry without a folder wins", "a/disk.img 11111111\ndisk.img 1A2B3C4D", 0x1A2B3C4D},
      {"UTF-8 with a byte order mark",
       "\xEF\xBB\xBF\xC3\x9C"
       "bung.img 1A2B3C4D\r\n",
       0x1A2B3C4D, L"\u00fcbung.img"},
      {"the Western code page",
       "\xDC"
       "bung.img 1A2B3C4D\r\n",
       0x1A2B3C4D, L"\u00fcbung.img"},
      {"Cyrillic", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.bin 1A2B3C4D", 0x1A2B3C4D,
       L"\u0444\u0430\u0439\u043b.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectedInCheckList(c.list, c.file), c.expected);
  }
}

// U+0400 to U+040F (\u0401, \u0404, \u0406, \u0407, \u040e, \u040f, ...) lie apart from the other
// capitals, 0x50 below their small letters.
TEST(ExpectedInCheckList, EveryCyrillicCapitalMatchesItsSmallLetter) {
  for (wchar_t capital = 0x400; capital <= 0x42F; ++capital) {
    // U+0401 gives U+0451 by the first offset, and U+0410 gives U+0430 by the second.
    const wchar_t small = static_cast<wchar_t>(capital + (capital < 0x410 ? 0x50 : 0x20));
    SCOPED_TRACE(static_cast<int>(capital));
    // The file's name is all small letters and the listed one all capitals, so a match depends on
    // folding the letter under test as well as the fixed rest.
    const std::wstring name = std::wstring(1, small) + L"\u0444\u0430\u0439\u043b.bin";
    const std::wstring listed = std::wstring(1, capital) + L"\u0424\u0410\u0419\u041b.BIN";
    EXPECT_EQ(ExpectedInCheckList(ToUtf8(listed) + " 1A2B3C4D\r\n", name), 0x1A2B3C4DU);
    // The second line with another value is needed here. With one value in the text,
    // ExpectedInText would return it whether or not the names matched.
    EXPECT_EQ(ExpectedInText(listed + L" 1A2B3C4D\r\nother.bin 11111111", name), 0x1A2B3C4DU);
  }
}

// Unlike copied text, a list must name the file: a lone "1A2B3C4D" is a value there and nothing
// here. Entries in two folders with different values cancel out, and a semicolon makes a comment
// even after leading blanks.
TEST(ExpectedInCheckList, TakesNothingFromLinesThatDoNotGiveTheFile) {
  const struct {
    const char* name;
    std::string list;
  } cases[] = {
      {"empty", ""},
      {"another file", "disk.iso 1A2B3C4D\n"},
      {"a longer name", "disk.img.bak 1A2B3C4D\nmy disk.img 22222222\n"},
      {"a comment line", "; disk.img 1A2B3C4D\n"},
      {"a comment line naming the file in a folder", "   ; from c:/files/disk.img 1A2B3C4D\n"},
      {"seven digits", "disk.img 1A2B3C4\n"},
      {"nine digits", "disk.img 1A2B3C4D5\n"},
      {"no name", "1A2B3C4D\n"},
      {"folders that disagree", "a/disk.img 11111111\nb/disk.img 22222222\n"},
      {"a folder named like the file", "disk.img/other.bin 1A2B3C4D\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectedInCheckList(c.list, L"disk.img"), kNone);
  }
}

TEST(CheckListOrder, TheListNamedLikeTheFileFirstThenTheOthersByName) {
  // The full name plus .sfv comes first, then the name with its extension replaced, then the rest
  // sorted without regard to case, which puts Archive before b. Names that do not end in .sfv are
  // dropped, the bare "sfv" among them.
  EXPECT_EQ(CheckListOrder({L"b.sfv", L"disk.sfv", L"Archive.sfv", L"disk.img.sfv", L"readme.txt", L"x.SFV",
                            L"sfv", L"disk.img.sfv.bak"},
                           L"disk.img"),
            (std::vector<std::wstring>{L"disk.img.sfv", L"disk.sfv", L"Archive.sfv", L"b.sfv", L"x.SFV"}));
  // For a file without an extension both forms of its own list are the same name, which must
  // appear once and in the spelling the folder gave.
  EXPECT_EQ(CheckListOrder({L"b.sfv", L"DISK.SFV", L"a.sfv"}, L"disk"),
            (std::vector<std::wstring>{L"DISK.SFV", L"a.sfv", L"b.sfv"}));
  // Only the last extension goes: "disk.sfv" is not the list of "disk.tar.gz".
  EXPECT_EQ(CheckListOrder({L"disk.sfv", L"disk.tar.sfv", L"a.sfv"}, L"disk.tar.gz"),
            (std::vector<std::wstring>{L"disk.tar.sfv", L"a.sfv", L"disk.sfv"}));
}

TEST(CheckListOrder, ReadsAtMost32ListsWithItsOwnAmongThem) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 40; ++i) names.push_back(L"list" + std::to_wstring(100 + i) + L".sfv");
  // This name sorts after the other 40, so cutting the list before moving the file's own list to
  // the front would lose it.
  names.push_back(L"zzz.sfv");
  const std::vector<std::wstring> order = CheckListOrder(names, L"zzz.iso");
  // An assertion that stops the test, since the element accesses below would be undefined on an
  // empty result.
  ASSERT_EQ(order.size(), kMaxCheckLists);
  EXPECT_EQ(order[0], L"zzz.sfv");
  EXPECT_EQ(order[1], L"list100.sfv");
  // One place goes to zzz.sfv and the other 31 to list100 through list130.
  EXPECT_EQ(order.back(), L"list130.sfv");
}

// A match names the source, while a mismatch also shows the expected value, not the computed one,
// padded to eight digits. The last row has a computed CRC of 0, which must be compared like any
// other.
TEST(VerdictText, SaysWhereTheValueCameFromAndWhatItIs) {
  const struct {
    std::uint32_t crc;
    TExpectedCRC expected;
    const wchar_t* text;
  } cases[] = {
      {0x1A2B3C4D, {0x1A2B3C4D, TExpectedSource::Clipboard, L""}, L"Matches the CRC-32 in the clipboard"},
      {0x1A2B3C4D, {0x0000BEEF, TExpectedSource::Clipboard, L""}, L"The CRC-32 in the clipboard is 0000BEEF"},
      {0x1A2B3C4D, {0x1A2B3C4D, TExpectedSource::FileName, L""}, L"Matches the CRC-32 in the file name"},
      {0x1A2B3C4D, {0xFFFFFFFF, TExpectedSource::FileName, L""}, L"The CRC-32 in the file name is FFFFFFFF"},
      {0x1A2B3C4D, {0x1A2B3C4D, TExpectedSource::CheckList, L"disk.sfv"}, L"Matches the check list disk.sfv"},
      {0, {0x1A2B3C4D, TExpectedSource::CheckList, L"disk.sfv"}, L"The check list disk.sfv expects 1A2B3C4D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    EXPECT_EQ(VerdictText(c.crc, c.expected), c.text);
  }
}

// A folder's files, in the order the folder lists them; nothing for a file that fails to read or
// passes the bound.
using TFakeFiles = std::vector<std::pair<std::wstring, std::optional<std::string>>>;

// The search's calls over Files in Folder, with the paths it read kept in Reads.
TCheckListSystem FakeSystem(const std::wstring& Folder, const TFakeFiles& Files,
                            std::vector<std::wstring>& Reads) {
  // The lambdas capture by reference, so the folder, the files and the vector of reads must
  // outlive the returned object.
  return {.ListFiles =
              [&](const std::wstring& Listed) {
                std::vector<std::wstring> names;
                // A search that asks for the folder under any other spelling gets an empty listing
                // and so fails the row that expects a value.
                if (Listed != Folder) return names;
                for (const auto& file : Files) names.push_back(file.first);
                return names;
              },
          .ReadFile = [&](const std::wstring& Path, std::size_t MaxBytes) -> std::optional<std::string> {
            // The fake does not cut anything itself; it checks that the search passes the size
            // bound with each read.
            EXPECT_EQ(MaxBytes, kMaxCheckListBytes);
            // Recorded before the lookup, so that a read that fails still appears in the expected
            // order.
            Reads.push_back(Path);
            // Folder and name are joined with no separator, so the folder must bring its own
            // backslash. That lets "" and "C:" work as prefixes too.
            for (const auto& file : Files)
              if (Folder + file.first == Path) return file.second;
            // A listed file that cannot be read returns its empty optional above; reaching this
            // point means the search made up a path, which is a failure of its own.
            ADD_FAILURE() << "read of a file never listed: " << ToUtf8(Path);
            return std::nullopt;
          }};
}

TEST(FindInCheckLists, ReadsTheListsInTheirOrderUntilOneNamesTheFile) {
  const std::optional<TExpectedCRC> kNothing;
  const auto list = [](std::uint32_t Value, const wchar_t* Name) {
    return std::optional<TExpectedCRC>(TExpectedCRC{Value, TExpectedSource::CheckList, Name});
  };
  const struct {
    const char* name;
    std::wstring folder;
    TFakeFiles files;
    std::optional<TExpectedCRC> expected;
    // The exact sequence of paths proves both the order and the early stop: in the first row a.sfv
    // also names the file, yet it must not be read once disk.img.sfv has answered.
    std::vector<std::wstring> reads;
  } cases[] = {
      {"the list named like the file comes first",
       L"D:\\set\\",
       {{L"a.sfv", "disk.img 11111111\n"}, {L"disk.img.sfv", "disk.img 22222222\n"}},
       list(0x22222222, L"disk.img.sfv"),
       {L"D:\\set\\disk.img.sfv"}},
      {"one that fails to read is passed over",
       L"D:\\set\\",
       {{L"disk.sfv", std::nullopt}, {L"a.sfv", "disk.img 11111111\n"}},
       list(0x11111111, L"a.sfv"),
       {L"D:\\set\\disk.sfv", L"D:\\set\\a.sfv"}},
      {"one that does not name the file is passed over",
       L"",
       {{L"b.sfv", "disk.img 22222222\n"}, {L"a.sfv", "other.img 11111111\n"}},
       list(0x22222222, L"b.sfv"),
       {L"a.sfv", L"b.sfv"}},
      {"files that are no lists are never read",
       L"C:",
       {{L"disk.img", "disk.img 11111111\n"}, {L"disk.sfv.txt", "disk.img 22222222\n"}},
       kNothing,
       {}},
      {"no list names the file",
       L"C:\\",
       {{L"a.sfv", "; disk.img 11111111\n"}, {L"b.SFV", "other.img 22222222\n"}},
       kNothing,
       {L"C:\\a.sfv", L"C:\\b.SFV"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> reads;
    // The reads are filled during this call, so they can be compared only after it.
    EXPECT_EQ(FindInCheckLists(c.folder, L"disk.img", FakeSystem(c.folder, c.files, reads)), c.expected);
    EXPECT_EQ(reads, c.reads);
  }
}

// The order is clipboard, file name, check lists, and the first value found settles the verdict
// even when it differs. With 11111111 in the clipboard and the right value in the name, the
// verdict is a mismatch; later places are not tried for a better answer.
TEST(Judge, TheFirstPlaceThatGivesAValueDecides) {
  const TExpectedCRC fromList{0x1A2B3C4D, TExpectedSource::CheckList, L"disk.sfv"};
  const struct {
    const char* name;
    std::optional<std::uint32_t> clipboard, fileName;
    bool list;  // fromList found
    std::optional<TVerdict> verdict;
  } cases[] = {
      {"no place gave a value", kNone, kNone, false, std::nullopt},
      {"the clipboard before the name and the lists", 0x1A2B3C4D, 0x11111111, true,
       TVerdict{true, L"Matches the CRC-32 in the clipboard"}},
      {"a clipboard that differs wins over a name that agrees", 0x11111111, 0x1A2B3C4D, true,
       TVerdict{false, L"The CRC-32 in the clipboard is 11111111"}},
      {"the name before the lists", kNone, 0x0000BEEF, true,
       TVerdict{false, L"The CRC-32 in the file name is 0000BEEF"}},
      {"the lists last", kNone, kNone, true, TVerdict{true, L"Matches the check list disk.sfv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TExpectations expected;
    expected.Clipboard = c.clipboard;
    expected.FileName = c.fileName;
    // Left unset, the member stands for a search that found nothing, which is what the first row
    // relies on to get no verdict at all.
    if (c.list) expected.CheckList = fromList;
    EXPECT_EQ(Judge(0x1A2B3C4D, expected), c.verdict);
  }
}

TEST(CRCText, EightUpperCaseDigitsWithLeadingZeros) {
  EXPECT_EQ(CRCText(0), L"00000000");
  EXPECT_EQ(CRCText(0xCBF43926), L"CBF43926");
  // Four significant digits are padded with four zeros, the same form in which the verdict texts
  // show a value.
  EXPECT_EQ(CRCText(0x9E31), L"00009E31");
}

}  // namespace
