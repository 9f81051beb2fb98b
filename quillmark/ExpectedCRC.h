// Finding the CRC-32 a user expects: in a copied text, in the file's own name, in .sfv check lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where an expected value was found, in the order the window looks.
enum class TExpectedSource { Clipboard, FileName, CheckList };

struct TExpectedCRC {
  std::uint32_t Value = 0;
  TExpectedSource Source = TExpectedSource::Clipboard;
  // The check list's file name, for a value from one.
  std::wstring ListName;
  bool operator==(const TExpectedCRC&) const = default;
};

// What each place gave for one result.
struct TExpectations {
  std::optional<std::uint32_t> Clipboard;
  std::optional<std::uint32_t> FileName;
  std::optional<TExpectedCRC> CheckList;
  // The value the result is judged against: the first place, in the order above, that gave one.
  std::optional<TExpectedCRC> First() const;
};

// Of a larger text only the first 32 Ki UTF-16 characters (64 KiB) are read: a value is something
// a person copied, not a document.
inline constexpr std::size_t kTextReadLimit = 32 * 1024;
// Check lists are small; these bounds keep a folder full of big or many lists from costing more
// than a moment.
inline constexpr std::size_t kMaxCheckLists = 32;
inline constexpr std::size_t kMaxCheckListBytes = 1024 * 1024;

// A value in a copied text: eight hex digits with no letter or digit on either side, "0x" before
// them allowed. Of a text longer than kTextReadLimit only the whole lines within it count. FileName
// (a name part, without folder) where the text names it, and the path before it, give no value.
// Where the text holds several, the one on a line that names FileName; otherwise only a text with
// exactly one value has one (the same value written twice is one).
std::optional<std::uint32_t> ExpectedInText(std::wstring_view Text, std::wstring_view FileName);

// Eight hex digits in square or round brackets in a file name; the last such group.
std::optional<std::uint32_t> ExpectedInFileName(std::wstring_view FileName);

// The value a check list gives FileName: lines "name crc", ';' starting a comment, names compared
// without regard to case, an entry with a relative folder part naming the file too. The list's
// bytes are UTF-8 (with or without a byte order mark) or, where they are not, the Western code page.
std::optional<std::uint32_t> ExpectedInCheckList(std::string_view List, std::wstring_view FileName);

// Which of the .sfv files Names (names without folder, any files) to read, in order: the one named
// like FileName ("disk.img.sfv", then "disk.sfv"), then the others in name order; at most
// kMaxCheckLists of them.
std::vector<std::wstring> CheckListOrder(std::vector<std::wstring> Names, std::wstring_view FileName);

// What the search of a folder's check lists asks of the system; the window passes the real calls.
struct TCheckListSystem {
  // The names, without folder, of the files in Folder (folders left out); none where it cannot be
  // listed.
  std::function<std::vector<std::wstring>(const std::wstring& Folder)> ListFiles;
  // The bytes of the file at Path; nothing for one larger than MaxBytes or one that fails to read.
  std::function<std::optional<std::string>(const std::wstring& Path, std::size_t MaxBytes)> ReadFile;
};

// What the first of Folder's check lists (in CheckListOrder) that names FileName gives it. A list
// larger than kMaxCheckListBytes, or one that cannot be read, is passed over. Folder ends with its
// separator, as the front of a path up to the file's name does ("" for the current folder).
// A folder on a stalled network drive can hold the search for minutes: the window runs it in the
// background and never waits for it.
std::optional<TExpectedCRC> FindInCheckLists(const std::wstring& Folder, const std::wstring& FileName,
                                             const TCheckListSystem& System);

// The eight digits of a CRC-32 as the window shows and copies them.
std::wstring CRCText(std::uint32_t CRC);

// The verdict in words, for the result field's tooltip.
std::wstring VerdictText(std::uint32_t CRC, const TExpectedCRC& Expected);

// A result judged against what the places gave.
struct TVerdict {
  bool Match = false;
  std::wstring Words;
  bool operator==(const TVerdict&) const = default;
};
// Against the value of the first place that gave one (TExpectations::First); nothing where no
// place gave a value, and then the window shows no verdict at all.
std::optional<TVerdict> Judge(std::uint32_t CRC, const TExpectations& Expected);

// Two names the same without regard to case, as the file system compares them for the letters
// names are made of (Latin, Greek, Cyrillic).
bool SameName(std::wstring_view A, std::wstring_view B) noexcept;
