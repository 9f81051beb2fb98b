// File-system questions the window program asks.
#pragma once

#include <string>

// True when a directory entry of that name exists and is not a folder. Any length: a long name
// is asked for in its "\\?\" form.
bool FileExists(const std::wstring& FileName);

// The running program's full path, as the system reports it for its own module.
std::wstring ModuleFileName();
