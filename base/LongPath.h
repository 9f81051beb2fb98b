// Paths past the old 260-character limit: the "\\?\" form, which Windows takes at any length.
#pragma once

#include <string>
#include <string_view>

// A full path (as GetFullPathNameW makes it: absolute, backslashes, no "." or "..") in the "\\?\"
// form: "C:\x" becomes "\\?\C:\x", "\\server\share\x" becomes "\\?\UNC\server\share\x". A path
// already in a "\\?\" or "\\.\" form is returned as it is.
std::wstring AddLongPathPrefix(std::wstring_view FullPath);
