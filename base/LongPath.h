// Paths past the old 260-character limit: the "\\?\" form, which Windows takes at any length.
#pragma once

#include <string>
#include <string_view>

// A full path (as GetFullPathNameW makes it: absolute, backslashes, no "." or "..") in the "\\?\"
// form: "C:\x" becomes "\\?\C:\x", "\\server\share\x" becomes "\\?\UNC\server\share\x". A path
// already in a "\\?\" or "\\.\" form is returned as it is.
std::wstring AddLongPathPrefix(std::wstring_view FullPath);

#ifdef _WIN32
// What to hand the system for Path. A path whose full form is short is returned as given, so that
// names such as NUL or CON keep their meaning; a longer one is made absolute (against the current
// folder), and put in the "\\?\" form. The manifest's longPathAware alone is not enough: it only
// counts where the system-wide long-path setting is on, and by default it is off. What a window
// shows or a message prints stays the path as given.
std::wstring SystemPath(const std::wstring& Path);
#endif
