// Grindel's files on POSIX systems: the folder a path lies in, for the calls that work on it.
#pragma once

#include "base/PathName.h"

#include <string>

// The folder part of `path`, its last slash included; empty for a bare name.
inline std::string folder_of(const std::string& path) {
  return path.substr(0, PosixNameStart(path));
}

// A path's folder as folder_of cuts it, for the calls that take a folder: a bare name lies in the
// working folder.
inline const char* folder_or_here(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
}
