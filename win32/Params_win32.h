// ParamCount and ParamStr: the arguments of the process's own command line.
#pragma once

#include <string>

// The number of arguments the program was started with, its own name not counted.
int ParamCount();
// Argument Index (1 to ParamCount()) of the program's command line; 0 gives the program's full
// path as the system reports it for its module; any other index gives the empty string.
std::wstring ParamStr(int Index);
