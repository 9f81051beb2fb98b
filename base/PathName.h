// Where the file name begins in a path: one place for the three rules the programs use.
#pragma once

#include <cstddef>
#include <string_view>

// Windows takes either slash between folders, and "C:name" names a file in drive C's current folder.
// A colon further on is no separator: it would start an alternate data stream of the file before it.
std::size_t WindowsNameStart(std::wstring_view Path) noexcept;

// The name the window's title shows: the text after the last backslash, slash or colon. Windows
// takes either slash between folders, so a path given with forward slashes shows its name alone.
std::size_t TitleNameStart(std::wstring_view Path) noexcept;

// POSIX: only '/' separates.
std::size_t PosixNameStart(std::string_view Path) noexcept;
