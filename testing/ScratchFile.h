// A scratch file of a test's own, removed when closed.
#pragma once

#include <cstdio>

#ifdef _WIN32
#include <process.h>

#include <filesystem>
#include <string>
#endif

// Windows' tmpfile picks a free name, removes that file and opens the name again: a second test
// program that picks the same name in between, in the same folder, has its open refused, and
// tmpfile returns null. A name with the process's number in it is never another program's.
inline std::FILE* scratch_file() {
#ifdef _WIN32
  static unsigned made = 0;
  const std::filesystem::path name =
      std::filesystem::temp_directory_path() /
      ("qm-test-" + std::to_string(_getpid()) + "-" + std::to_string(made++) + ".tmp");
  return _wfopen(name.c_str(), L"w+bD");
#else
  return std::tmpfile();
#endif
}
