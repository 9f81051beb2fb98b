// Splitting a raw command line into the program's arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The arguments of CommandLine, the program name that leads it left out. Runs of characters 1 to
// 32 separate arguments; a double quote runs to the next one and protects what lies between;
// quoted and unquoted stretches written together form one argument; there is no escape
// character. An empty pair of quotes that starts an argument is skipped, so it never yields an
// empty argument. The text ends at its end or at the first NUL.
std::vector<std::wstring> SplitParams(std::wstring_view CommandLine);
