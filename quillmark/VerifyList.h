// A whole check list to verify: its entries, which of them may be opened, and the words for the
// outcome of each entry and of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bounds for real lists: a disk or ROM set's list has some ten thousand lines; these leave room
// many times over while keeping a hostile list from costing more than some hundred MiB.
inline constexpr std::size_t kMaxListBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxListEntries = 1'000'000;

struct TListEntry {
  // As the list names it, for the "File" column.
  std::wstring Name;
  std::uint32_t Expected = 0;
  // The path to open, relative to the list's folder with '\' between its parts; nothing for an
  // entry that is never opened because it points outside that folder.
  std::optional<std::wstring> Path;
};

enum class TListProblem { None, NoEntry, TooLarge, TooManyEntries };

struct TVerifyList {
  std::vector<TListEntry> Entries;
  // When not None the list is not checked at all, and Entries is empty.
  TListProblem Problem = TListProblem::None;
};

// The entries of a list's bytes, in list order.
TVerifyList ReadVerifyList(std::string_view Bytes);

// Where a list's entry Name may be opened: the path relative to the list's folder, or nothing
// when it leads anywhere else.
std::optional<std::wstring> EntryPath(std::wstring_view Name);

enum class TEntryResult { NotChecked, OK, Bad, Missing, Outside, Unreadable };

// The system error codes that mean the file is not there (no such file, no such folder).
bool IsMissingCode(int Code) noexcept;

// The "Result" column. Reason: for an unreadable file, what the main window's box would say.
std::wstring ResultText(TEntryResult Result, std::wstring_view Reason = {});

// The status line and title at the end: "release.sfv: 38 OK, 1 bad, 1 missing", categories with
// none left out.
std::wstring ListSummary(std::wstring_view ListName, const std::vector<TEntryResult>& Results);
// The status line when the list is not checked: why.
std::wstring ListProblemText(std::wstring_view ListName, TListProblem Problem);

// 0 when there is at least one entry and every entry is OK; 1 otherwise.
int ListExitCode(const std::vector<TEntryResult>& Results) noexcept;
