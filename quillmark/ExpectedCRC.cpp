// Finding an expected CRC-32 in text, names and check lists: the rules, with no system calls.
#include "quillmark/ExpectedCRC.h"

#include <algorithm>

#include "base/Hex.h"
#include "quillmark/ListLine.h"

namespace {

// Letters and digits in the sense of "standing alone". Beyond ASCII everything counts as a letter
// but the spaces, punctuation and symbols a web page puts around a value (a no-break space, a
// dash, quotation marks): "é1A2B3C4D" is a word, "—1A2B3C4D" is not.
bool IsWordChar(wchar_t C) noexcept {
  const auto c = static_cast<std::uint32_t>(C);
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // spaces, punctuation, arrows, symbols
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK spaces and punctuation
  if (c >= 0xD800 && c <= 0xDFFF) return true;   // half of a character beyond the BMP
  return c != 0xFEFF && !(c >= 0xFF00 && c <= 0xFF0F);
}

wchar_t FoldCase(wchar_t C) noexcept {
  const auto c = static_cast<std::uint32_t>(C);
  if (c >= 'A' && c <= 'Z') return static_cast<wchar_t>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar_t>(c + 0x20);
  if (c >= 0x391 && c <= 0x3A9) return static_cast<wchar_t>(c + 0x20);  // Greek
  if (c >= 0x410 && c <= 0x42F) return static_cast<wchar_t>(c + 0x20);  // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 0x50);
  return C;
}

// Where Name occurs in Line as a whole name, without regard to case, from From on; npos if nowhere.
// A name runs on with a letter, digit or one of ". - _": "disk.img" is not in "disk.img.sfv".
std::size_t FindName(std::wstring_view Line, std::wstring_view Name, std::size_t From = 0) noexcept {
  const auto partOfName = [](wchar_t c) { return IsWordChar(c) || c == L'.' || c == L'-' || c == L'_'; };
  if (Name.empty()) return std::wstring_view::npos;
  for (std::size_t at = From; at + Name.size() <= Line.size(); ++at) {
    if (!SameName(Line.substr(at, Name.size()), Name)) continue;
    const std::size_t end = at + Name.size();
    if ((at == 0 || !partOfName(Line[at - 1])) && (end == Line.size() || !partOfName(Line[end]))) return at;
  }
  return std::wstring_view::npos;
}

// Characters no Windows path holds: reading back from a name, the path to it ends there.
bool EndsPath(wchar_t C) noexcept {
  return C < L' ' || C == L'"' || C == L'<' || C == L'>' || C == L'|' || C == L'?' || C == L'*';
}

// Where the path to the name that begins at Name begins in Line: a drive ("C:\\", "C:/") or a
// UNC root ("\\\\") before it, where folders may hold spaces ("D:\\Backup 20261218\\disk.img"),
// or else the text after the last blank. Name itself where no separator precedes it. The path
// begins at From or later: read back only to the name before, each line is read back once.
std::size_t PathStart(std::wstring_view Line, std::size_t From, std::size_t Name) noexcept {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (Name == 0 || !separator(Line[Name - 1])) return Name;
  std::size_t word = Name;
  bool inWord = true;
  for (std::size_t at = Name; at-- > From;) {
    const wchar_t c = Line[at];
    if (EndsPath(c)) break;
    const bool drive = ((c | 0x20) >= L'a' && (c | 0x20) <= L'z') && at + 2 < Name && Line[at + 1] == L':' &&
                       separator(Line[at + 2]) && (at == 0 || !IsWordChar(Line[at - 1]));
    const bool unc =
        c == L'\\' && at + 1 < Name && Line[at + 1] == L'\\' && (at == 0 || Line[at - 1] != L'\\');
    if (drive || unc) return at;
    if (c == L' ' || c == L'\u00a0') inWord = false;
    if (inWord) word = at;
  }
  return word;
}

// The values standing alone in Text, in order. A word is a run of letters and digits; it is a value
// when it is eight hex digits, or "0x" and eight hex digits. So a longer hash, "CRC32", nine digits
// or digits run into letters are no value.
std::vector<std::uint32_t> ValuesIn(std::wstring_view Text) {
  std::vector<std::uint32_t> values;
  std::size_t i = 0;
  while (i < Text.size()) {
    if (!IsWordChar(Text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < Text.size() && IsWordChar(Text[end])) ++end;
    std::wstring_view word = Text.substr(i, end - i);
    if (word.size() == kCRCDigits + 2 && word[0] == L'0' && (word[1] | 0x20) == L'x') word.remove_prefix(2);
    if (const auto value = EightHexDigits(word)) values.push_back(*value);
    i = end;
  }
  return values;
}

// The one value among Values, written once or more; nothing for none or two different ones.
std::optional<std::uint32_t> OnlyValue(const std::vector<std::uint32_t>& Values) {
  if (Values.empty()) return std::nullopt;
  if (std::any_of(Values.begin(), Values.end(), [&](std::uint32_t v) { return v != Values.front(); }))
    return std::nullopt;
  return Values.front();
}

// The lines of Text, each without its line break; CR LF, LF and a lone CR all end a line.
std::vector<std::wstring_view> Lines(std::wstring_view Text) {
  std::vector<std::wstring_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] != L'\n' && Text[i] != L'\r') continue;
    lines.push_back(Text.substr(start, i - start));
    if (i + 1 < Text.size() && Text[i] == L'\r' && Text[i + 1] == L'\n') ++i;
    start = i + 1;
  }
  return lines;
}

bool EndsWithName(std::wstring_view Name, std::wstring_view Suffix) noexcept {
  return Name.size() >= Suffix.size() && SameName(Name.substr(Name.size() - Suffix.size()), Suffix);
}

}  // namespace

bool SameName(std::wstring_view A, std::wstring_view B) noexcept {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                            [](wchar_t a, wchar_t b) { return FoldCase(a) == FoldCase(b); });
}

std::optional<std::uint32_t> ExpectedInText(std::wstring_view Text, std::wstring_view FileName) {
  if (Text.size() > kTextReadLimit) {
    // The line cut in two is dropped with the rest: the front of a longer hash would pass for a value.
    const bool wholeLine = Text[kTextReadLimit] == L'\r' || Text[kTextReadLimit] == L'\n';
    Text = Text.substr(0, kTextReadLimit);
    if (!wholeLine) Text = Text.substr(0, Text.find_last_of(L"\r\n") + 1);
  }
  std::vector<std::uint32_t> values;
  for (const std::wstring_view line : Lines(Text)) {
    // The name and the path to it are no value the text gives the file: copying a file's name
    // ("deadbeef.bin", "Show [1A2B3C4D].mkv") or its path is what people do before they search.
    std::wstring rest(line);
    bool names = false;
    std::size_t from = 0;
    for (std::size_t at = FindName(line, FileName); at != std::wstring_view::npos;
         at = FindName(line, FileName, from)) {
      names = true;
      std::fill(rest.begin() + static_cast<std::ptrdiff_t>(PathStart(line, from, at)),
                rest.begin() + static_cast<std::ptrdiff_t>(at + FileName.size()), L' ');
      from = at + FileName.size();
    }
    const std::vector<std::uint32_t> own = ValuesIn(rest);
    if (names)
      if (const auto value = OnlyValue(own)) return value;
    values.insert(values.end(), own.begin(), own.end());
  }
  return OnlyValue(values);
}

std::optional<std::uint32_t> ExpectedInFileName(std::wstring_view FileName) {
  for (std::size_t close = FileName.size(); close >= kCRCDigits + 2; --close) {
    const wchar_t last = FileName[close - 1];
    if (last != L']' && last != L')') continue;
    const std::size_t open = close - kCRCDigits - 2;
    if (FileName[open] != (last == L']' ? L'[' : L'(')) continue;
    if (const auto value = EightHexDigits(FileName.substr(open + 1, kCRCDigits))) return value;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ExpectedInCheckList(std::string_view List, std::wstring_view FileName) {
  const std::wstring text = CheckListText(List);
  // An entry with a folder part names the file only by its last part: the list may have been made
  // a folder further up. Where such entries disagree, none of them is taken.
  std::vector<std::uint32_t> inFolders;
  for (const std::wstring_view line : Lines(text)) {
    const auto entry = ReadListLine(line);
    if (!entry) continue;
    if (SameName(entry->Name, FileName)) return entry->CRC;
    const std::size_t folder = entry->Name.find_last_of(L"\\/");
    if (folder != std::wstring_view::npos && SameName(entry->Name.substr(folder + 1), FileName))
      inFolders.push_back(entry->CRC);
  }
  return OnlyValue(inFolders);
}

std::vector<std::wstring> CheckListOrder(std::vector<std::wstring> Names, std::wstring_view FileName) {
  constexpr std::wstring_view kSuffix = L".sfv";
  std::erase_if(Names, [&](const std::wstring& name) { return !EndsWithName(name, kSuffix); });
  const std::size_t dot = FileName.find_last_of(L'.');
  const std::wstring own[] = {std::wstring(FileName) + std::wstring(kSuffix),
                              dot == 0 || dot == std::wstring_view::npos
                                  ? std::wstring()
                                  : std::wstring(FileName.substr(0, dot)) + std::wstring(kSuffix)};
  const auto rank = [&](const std::wstring& name) {
    for (std::size_t i = 0; i < std::size(own); ++i)
      if (SameName(name, own[i])) return i;
    return std::size(own);
  };
  const auto folded = [](const std::wstring& name) {
    std::wstring f(name);
    std::transform(f.begin(), f.end(), f.begin(), FoldCase);
    return f;
  };
  std::stable_sort(Names.begin(), Names.end(), [&](const std::wstring& a, const std::wstring& b) {
    const std::size_t ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return folded(a) < folded(b);
  });
  if (Names.size() > kMaxCheckLists) Names.resize(kMaxCheckLists);
  return Names;
}

std::optional<TExpectedCRC> TExpectations::First() const {
  if (Clipboard) return TExpectedCRC{*Clipboard, TExpectedSource::Clipboard, {}};
  if (FileName) return TExpectedCRC{*FileName, TExpectedSource::FileName, {}};
  return CheckList;
}

std::optional<TExpectedCRC> FindInCheckLists(const std::wstring& Folder, const std::wstring& FileName,
                                             const TCheckListSystem& System) {
  for (const std::wstring& list : CheckListOrder(System.ListFiles(Folder), FileName)) {
    const std::optional<std::string> bytes = System.ReadFile(Folder + list, kMaxCheckListBytes);
    if (!bytes) continue;
    if (const auto value = ExpectedInCheckList(*bytes, FileName))
      return TExpectedCRC{*value, TExpectedSource::CheckList, list};
  }
  return std::nullopt;
}

std::wstring CRCText(std::uint32_t CRC) {
  return IntToHex(CRC, static_cast<int>(kCRCDigits));
}

std::optional<TVerdict> Judge(std::uint32_t CRC, const TExpectations& Expected) {
  const std::optional<TExpectedCRC> first = Expected.First();
  if (!first) return std::nullopt;
  return TVerdict{first->Value == CRC, VerdictText(CRC, *first)};
}

std::wstring VerdictText(std::uint32_t CRC, const TExpectedCRC& Expected) {
  const bool match = CRC == Expected.Value;
  const std::wstring value = CRCText(Expected.Value);
  switch (Expected.Source) {
    case TExpectedSource::Clipboard:
      return match ? L"Matches the CRC-32 in the clipboard" : L"The CRC-32 in the clipboard is " + value;
    case TExpectedSource::FileName:
      return match ? L"Matches the CRC-32 in the file name" : L"The CRC-32 in the file name is " + value;
    case TExpectedSource::CheckList:
      return match ? L"Matches the check list " + Expected.ListName
                   : L"The check list " + Expected.ListName + L" expects " + value;
  }
  return {};
}
