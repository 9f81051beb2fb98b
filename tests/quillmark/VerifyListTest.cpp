// A list to verify, natively: its lines, its entries, which entries may be opened, the words.
#include "quillmark/VerifyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmark/ListLine.h"

namespace {

using R = TEntryResult;

// The last blank or tab splits the name from the CRC, so a name may hold blanks of its own: "My
// Disk (v2).img  CBF43926" gives "My Disk (v2).img". The CRC field must be exactly eight hex
// digits in either case, without a prefix; seven, nine or a "0x" refuse the whole line.
TEST(ReadListLine, TakesTheLastFieldAsTheCRC) {
  struct TCase {
    const char* name;
    std::wstring line;
    // Empty means the line must be refused.
    std::optional<std::wstring> file;
    // The default lets the refused rows leave the CRC out; the loop moves on before it would
    // compare it.
    std::uint32_t crc = 0;
  };
  const std::vector<TCase> cases = {
      {"plain", L"disk.img 1A2B3C4D", L"disk.img", 0x1A2B3C4D},
      {"lower-case digits", L"disk.img 1a2b3c4d", L"disk.img", 0x1A2B3C4D},
      {"a name with spaces", L"My Disk (v2).img  CBF43926", L"My Disk (v2).img", 0xCBF43926},
      {"a tab before the CRC", L"disk.img\t00000000", L"disk.img", 0},
      {"blanks around the line", L"  \tdisk.img 1A2B3C4D \t", L"disk.img", 0x1A2B3C4D},
      {"a folder part", L"sub\\dir/disk.img 1A2B3C4D", L"sub\\dir/disk.img", 0x1A2B3C4D},
      {"a name that is hex digits", L"DEADBEEF 1A2B3C4D", L"DEADBEEF", 0x1A2B3C4D},
      {"a comment", L"; disk.img 1A2B3C4D", std::nullopt},
      {"a comment after blanks", L"   ;disk.img 1A2B3C4D", std::nullopt},
      {"blank", L"   ", std::nullopt},
      {"no name", L"1A2B3C4D", std::nullopt},
      {"seven digits", L"disk.img 1A2B3C4", std::nullopt},
      {"nine digits", L"disk.img 1A2B3C4D5", std::nullopt},
      {"no hex", L"disk.img 1A2B3C4G", std::nullopt},
      {"0x before the digits", L"disk.img 0x1A2B3C4D", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = ReadListLine(c.line);
    // This must be an ASSERT: if only one side had a value, the lines below would dereference an
    // empty optional.
    ASSERT_EQ(entry.has_value(), c.file.has_value());
    if (!entry) continue;
    EXPECT_EQ(std::wstring(entry->Name), *c.file);
    EXPECT_EQ(entry->CRC, c.crc);
  }
}

// Keeps list order and duplicates, so one comparison of the result checks the order and the count
// of the entries as well as their names.
std::vector<std::wstring> Names(const TVerifyList& List) {
  std::vector<std::wstring> names;
  for (const TListEntry& entry : List.Entries) names.push_back(entry.Name);
  return names;
}

TEST(ReadVerifyList, ReadsEveryEntryInListOrder) {
  struct TCase {
    const char* name;
    // Raw bytes, since decoding is under test too. A hex escape swallows every hex digit that
    // follows it, so "\xBC" may stand before ".bin" but not directly before a letter from a to f.
    std::string bytes;
    std::vector<std::wstring> names;
  };
  const std::vector<TCase> cases = {
      {"CR LF", "b.bin 11111111\r\na.bin 22222222\r\n", {L"b.bin", L"a.bin"}},
      {"LF, no break at the end", "b.bin 11111111\na.bin 22222222", {L"b.bin", L"a.bin"}},
      {"lone CR", "b.bin 11111111\ra.bin 22222222\r", {L"b.bin", L"a.bin"}},
      {"comments and blank lines", "; made today\r\n\r\nb.bin 11111111\r\n;x 00000000\r\n", {L"b.bin"}},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF\xC3\xBC.bin 11111111\n", {L"\u00fc.bin"}},
      {"UTF-8 without one", "\xC3\xBC.bin 11111111\n", {L"\u00fc.bin"}},
      {"the Western code page", "\xFC.bin 11111111\n", {L"\u00fc.bin"}},
      {"the same name twice stays twice", "a.bin 11111111\na.bin 22222222\n", {L"a.bin", L"a.bin"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TVerifyList list = ReadVerifyList(c.bytes);
    EXPECT_EQ(list.Problem, TListProblem::None);
    EXPECT_EQ(Names(list), c.names);
  }
  // An entry that leads out of the folder is still listed, and only its Path is empty; dropping it
  // would hide from the user a line that was not checked.
  const TVerifyList list = ReadVerifyList("a.bin 1A2B3C4D\r\n..\\b.bin 00000000\r\n");
  // Guards the indexing below.
  ASSERT_EQ(list.Entries.size(), 2U);
  EXPECT_EQ(list.Entries[0].Expected, 0x1A2B3C4DU);
  EXPECT_EQ(list.Entries[0].Path, L"a.bin");
  EXPECT_EQ(list.Entries[1].Path, std::nullopt);
}

TEST(ReadVerifyList, RefusesWhatIsNoListOrPastItsBounds) {
  std::string atBound;
  // Each line is 11 bytes, and the full list must also stay within kMaxListBytes, or the size
  // bound would refuse it first.
  for (std::size_t i = 0; i < kMaxListEntries; ++i) atBound += "a 00000000\n";
  EXPECT_EQ(ReadVerifyList(atBound).Entries.size(), kMaxListEntries);
  const TVerifyList tooMany = ReadVerifyList(atBound + "a 00000000\n");
  EXPECT_EQ(tooMany.Problem, TListProblem::TooManyEntries);
  // One entry too many discards the whole list; it is not cut to the first kMaxListEntries.
  EXPECT_TRUE(tooMany.Entries.empty());

  // The tail added next is 12 bytes (a line break, "a", a blank, eight digits, a line break), so
  // the text is exactly kMaxListBytes long. The semicolons form a single comment line, which
  // leaves one entry; one more byte is too large.
  std::string big(kMaxListBytes - 12, ';');
  big += "\na 00000000\n";
  EXPECT_EQ(ReadVerifyList(big).Entries.size(), 1U);
  EXPECT_EQ(ReadVerifyList(big + ";").Problem, TListProblem::TooLarge);

  // Text whose lines all fail to parse counts as a list without entries, just like empty input:
  // "c" in "a b c" is no CRC.
  for (const std::string& empty :
       {std::string(), std::string("; only a comment\r\n"), std::string("a b c\n")})
    EXPECT_EQ(ReadVerifyList(empty).Problem, TListProblem::NoEntry) << empty;
}

// An accepted entry comes back relative, with backslashes and with "." and ".." resolved:
// "./cd1//.\disk.img" becomes "cd1\disk.img". In "cd1\..\..\x.bin" the first ".." cancels cd1 and
// the second would leave the folder, so it is refused. Device names are matched without regard to
// case, extension or trailing blanks, but only as a whole: "PRN  .log" is refused and
// "CONSOLE.txt" is kept.
TEST(EntryPath, OpensOnlyWhatLiesInTheListsFolder) {
  struct TCase {
    const char* name;
    std::wstring entry;
    std::optional<std::wstring> path;
  };
  const std::vector<TCase> cases = {
      {"a name", L"disk.img", L"disk.img"},
      {"a folder part with \\", L"cd1\\disk.img", L"cd1\\disk.img"},
      {"a folder part with /", L"cd1/sub/disk.img", L"cd1\\sub\\disk.img"},
      {"spaces in the parts", L"My CD/My Disk.img", L"My CD\\My Disk.img"},
      {". and doubled separators", L"./cd1//.\\disk.img", L"cd1\\disk.img"},
      {".. that stays inside", L"cd1\\..\\disk.img", L"disk.img"},
      {"a name that begins with dots", L"..disk.img", L"..disk.img"},
      {"a device name inside a longer one", L"CONSOLE.txt", L"CONSOLE.txt"},
      {"COM0 is no device", L"COM0", L"COM0"},
      {"a drive", L"C:\\Windows\\win.ini", std::nullopt},
      {"a drive with /", L"c:/boot.ini", std::nullopt},
      {"a drive's current folder", L"C:win.ini", std::nullopt},
      {"the current drive's root", L"\\Windows\\win.ini", std::nullopt},
      {"the root with /", L"/etc/passwd", std::nullopt},
      {"a network path", L"\\\\server\\share\\x.bin", std::nullopt},
      {"a network path with /", L"//server/share/x.bin", std::nullopt},
      {"the long-path namespace", L"\\\\?\\C:\\x.bin", std::nullopt},
      {"the device namespace", L"\\\\.\\PhysicalDrive0", std::nullopt},
      {"the object namespace", L"\\??\\C:\\x.bin", std::nullopt},
      {"a stream of a file", L"disk.img:hidden", std::nullopt},
      {"the parent", L"..\\x.bin", std::nullopt},
      {"the parent with /", L"../x.bin", std::nullopt},
      {"out further down", L"cd1\\..\\..\\x.bin", std::nullopt},
      {"dots and blanks Windows trims to ..", L".. \\x.bin", std::nullopt},
      {"three dots", L".../x.bin", std::nullopt},
      {"a device", L"CON", std::nullopt},
      {"a device in other case with an extension", L"nul.txt", std::nullopt},
      {"a device in a folder", L"cd1\\aux", std::nullopt},
      {"a device with trailing blanks", L"PRN  .log", std::nullopt},
      {"a numbered port", L"com1", std::nullopt},
      {"a printer port with a superscript digit", L"LPT\u00b9", std::nullopt},
      {"the console's input", L"CONIN$", std::nullopt},
      {"the folder itself", L".", std::nullopt},
      {"the folder by a detour", L"cd1\\..", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so a refused entry equals an expected nullopt, and a wrongly
    // accepted one fails showing its path.
    EXPECT_EQ(EntryPath(c.entry), c.path);
  }
}

TEST(ListSummary, CountsEachCategoryThatHasRows) {
  struct TCase {
    const char* name;
    std::vector<R> results;
    std::wstring text;
    int exitCode;
  };
  // The categories have a fixed order, whatever the order of the rows: OK, Missing, OK, Bad reads
  // "2 OK, 1 bad, 1 missing". Categories with a count of zero are left out.
  const std::vector<TCase> cases = {
      {"all OK", {R::OK, R::OK}, L"release.sfv: 2 OK", 0},
      {"OK, bad, missing", {R::OK, R::Missing, R::OK, R::Bad}, L"release.sfv: 2 OK, 1 bad, 1 missing", 1},
      {"none OK",
       {R::Bad, R::Outside, R::Unreadable},
       L"release.sfv: 1 bad, 1 outside the folder, 1 unreadable",
       1},
      {"stopped", {R::OK, R::NotChecked, R::NotChecked}, L"release.sfv: 1 OK, 2 not checked", 1},
      {"no entry", {}, L"release.sfv:", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListSummary(L"release.sfv", c.results), c.text);
    // Only a list with at least one row and every row OK gives 0. An empty list or a stopped run
    // gives 1, so a script cannot take it for a success.
    EXPECT_EQ(ListExitCode(c.results), c.exitCode);
  }
}

TEST(ResultText, NamesEachOutcome) {
  EXPECT_EQ(ResultText(R::OK), L"OK");
  EXPECT_EQ(ResultText(R::Bad), L"Bad");
  EXPECT_EQ(ResultText(R::Missing), L"Missing");
  EXPECT_EQ(ResultText(R::Outside), L"Outside the list's folder");
  EXPECT_EQ(ResultText(R::NotChecked), L"Not checked");
  // An unreadable file shows the text passed in, here with the system's error number, in place of
  // a fixed word.
  EXPECT_EQ(ResultText(R::Unreadable, L"I/O error 32."), L"I/O error 32.");
  // Windows reports 2 for a file and 3 for a folder that is not found. 5 (access denied) and 32
  // (in use by another process) concern a file that may well exist, so they must not count as
  // missing.
  EXPECT_TRUE(IsMissingCode(2) && IsMissingCode(3) && !IsMissingCode(5) && !IsMissingCode(32));
}

}  // namespace
