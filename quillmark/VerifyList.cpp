// The entries of a check list and the rules for which of them may be opened.
#include "quillmark/VerifyList.h"

#include <algorithm>
#include <array>

#include "quillmark/ListLine.h"

namespace {

wchar_t Upper(wchar_t C) noexcept {
  return C >= L'a' && C <= L'z' ? static_cast<wchar_t>(C - 0x20) : C;
}

// Names that Windows opens as a device in every folder ("CON", "nul.txt", "COM1 .log"): such an
// entry would read the console, a serial port or a printer instead of a file in the list's folder.
bool IsDeviceName(std::wstring_view Part) noexcept {
  // The device is found by the name before any extension, with trailing blanks ignored.
  Part = Part.substr(0, Part.find(L'.'));
  while (!Part.empty() && Part.back() == L' ') Part.remove_suffix(1);
  std::wstring upper(Part);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  static constexpr std::array<std::wstring_view, 6> kPlain = {L"CON", L"PRN",    L"AUX",
                                                              L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  // COM1 to COM9 and LPT1 to LPT9, the superscript digits ¹ ² ³ too, which Windows takes as well.
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    const wchar_t d = upper[3];
    return (d >= L'1' && d <= L'9') || d == L'\u00b9' || d == L'\u00b2' || d == L'\u00b3';
  }
  return false;
}

}  // namespace

std::optional<std::wstring> EntryPath(std::wstring_view Name) {
  // Outside the list's folder, and never opened:
  // - a leading '\' or '/': the root of the current drive, a network path ("\\server\share"), or
  //   the system's own namespaces ("\\?\C:\...", "\\.\PhysicalDrive0", "\??\...");
  // - any ':': a drive ("C:\x", "C:x", which is relative to drive C's current folder, not to the
  //   list), or a stream of a file ("name:stream"), or a device ("CON:"). No file name holds
  //   one, so nothing a list rightly names is lost;
  // - ".." that climbs above the list's folder, wherever it stands ("a\..\..\x");
  // - a device name as any part, and a part of only dots and blanks beyond "." and "..", which
  //   Windows trims to "" or ".." ("... ", ". ."), so it would mean something else than it shows.
  if (Name.empty() || Name.front() == L'\\' || Name.front() == L'/') return std::nullopt;
  if (Name.find(L':') != std::wstring_view::npos) return std::nullopt;
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  while (start <= Name.size()) {
    std::size_t end = Name.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = Name.size();
    const std::wstring_view part = Name.substr(start, end - start);
    start = end + 1;
    // "a//b" and "a\.\b" are "a\b" to Windows.
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (part.find_first_not_of(L". ") == std::wstring_view::npos) return std::nullopt;
    if (IsDeviceName(part)) return std::nullopt;
    parts.push_back(part);
  }
  // A name that comes to nothing ("a\..", ".") names the folder itself, no file in it.
  if (parts.empty()) return std::nullopt;
  std::wstring path;
  for (const std::wstring_view part : parts) {
    if (!path.empty()) path += L'\\';
    path += part;
  }
  return path;
}

TVerifyList ReadVerifyList(std::string_view Bytes) {
  TVerifyList list;
  if (Bytes.size() > kMaxListBytes) {
    list.Problem = TListProblem::TooLarge;
    return list;
  }
  const std::wstring text = CheckListText(Bytes);
  const std::wstring_view all(text);
  std::size_t start = 0;
  while (start < all.size()) {
    // CR LF, LF and a lone CR all end a line.
    std::size_t end = all.find_first_of(L"\r\n", start);
    if (end == std::wstring_view::npos) end = all.size();
    const std::wstring_view line = all.substr(start, end - start);
    start = end + (all.substr(end, 2) == L"\r\n" ? 2 : 1);
    const auto entry = ReadListLine(line);
    if (!entry) continue;
    if (list.Entries.size() == kMaxListEntries) {
      list.Entries.clear();
      list.Problem = TListProblem::TooManyEntries;
      return list;
    }
    list.Entries.push_back({std::wstring(entry->Name), entry->CRC, EntryPath(entry->Name)});
  }
  if (list.Entries.empty()) list.Problem = TListProblem::NoEntry;
  return list;
}

bool IsMissingCode(int Code) noexcept {
  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND.
  return Code == 2 || Code == 3;
}

std::wstring ResultText(TEntryResult Result, std::wstring_view Reason) {
  switch (Result) {
    case TEntryResult::NotChecked:
      return L"Not checked";
    case TEntryResult::OK:
      return L"OK";
    case TEntryResult::Bad:
      return L"Bad";
    case TEntryResult::Missing:
      return L"Missing";
    case TEntryResult::Outside:
      return L"Outside the list's folder";
    case TEntryResult::Unreadable:
      return std::wstring(Reason);
  }
  return {};
}

std::wstring ListSummary(std::wstring_view ListName, const std::vector<TEntryResult>& Results) {
  struct TCategory {
    TEntryResult Result;
    const wchar_t* Words;
  };
  static constexpr TCategory kCategories[] = {
      {TEntryResult::OK, L"OK"},
      {TEntryResult::Bad, L"bad"},
      {TEntryResult::Missing, L"missing"},
      {TEntryResult::Outside, L"outside the folder"},
      {TEntryResult::Unreadable, L"unreadable"},
      {TEntryResult::NotChecked, L"not checked"},
  };
  std::wstring text(ListName);
  text += L":";
  bool first = true;
  for (const TCategory& category : kCategories) {
    const auto count = std::count(Results.begin(), Results.end(), category.Result);
    if (count == 0) continue;
    text += first ? L" " : L", ";
    text += std::to_wstring(count) + L" " + category.Words;
    first = false;
  }
  return text;
}

std::wstring ListProblemText(std::wstring_view ListName, TListProblem Problem) {
  std::wstring text(ListName);
  switch (Problem) {
    case TListProblem::None:
      break;
    case TListProblem::NoEntry:
      text += L": no entries";
      break;
    case TListProblem::TooLarge:
      text += L": larger than 64 MiB, not read";
      break;
    case TListProblem::TooManyEntries:
      text += L": more than " + std::to_wstring(kMaxListEntries) + L" entries, not read";
      break;
  }
  return text;
}

int ListExitCode(const std::vector<TEntryResult>& Results) noexcept {
  const bool allOK = !Results.empty() && std::all_of(Results.begin(), Results.end(),
                                                     [](TEntryResult r) { return r == TEntryResult::OK; });
  return allOK ? 0 : 1;
}
