// One rule for the lines of a check list, for the verdict on one file and for a list's check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A check list's bytes as text: UTF-8 with or without a byte order mark, or else the Western code
// page.
std::wstring CheckListText(std::string_view Bytes);

// A CRC-32 is written as this many hex digits.
inline constexpr std::size_t kCRCDigits = 8;

// The value Digits spell when they are exactly eight hex digits, in either case: a CRC-32 as lists,
// names and copied texts write it.
std::optional<std::uint32_t> EightHexDigits(std::wstring_view Digits) noexcept;

// An entry of a check list: the name as the line gives it, and the CRC-32 the list expects.
struct TListLine {
  std::wstring_view Name;
  std::uint32_t CRC = 0;
};

// One line, without its line break, read as an entry: blanks around it ignored, ';' starting a
// comment, the last field (eight hex digits) the CRC and everything before it the name, blanks
// inside included. Nothing for a comment, a blank line or a line whose last field is no CRC.
std::optional<TListLine> ReadListLine(std::wstring_view Line) noexcept;
