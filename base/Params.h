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

#ifdef _WIN32
// The number of arguments the program was started with, its own name not counted.
int ParamCount();
// Argument Index (1 to ParamCount()) of the program's command line; 0 gives the program's full
// path as the system reports it for its module; any other index gives the empty string.
std::wstring ParamStr(int Index);
#endif
