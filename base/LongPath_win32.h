// The path to hand the system for a path as the user gave it, at any length.
#pragma once

#include <string>

// What to hand the system for Path. A path whose full form is short is returned as given, so that
// names such as NUL or CON keep their meaning; a longer one is made absolute (against the current
// folder), and put in the "\\?\" form. The manifest's longPathAware alone is not enough: it only
// counts where the system-wide long-path setting is on, and by default it is off. What a window
// shows or a message prints stays the path as given.
std::wstring SystemPath(const std::wstring& Path);
