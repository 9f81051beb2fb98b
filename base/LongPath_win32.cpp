// SystemPath over GetFullPathNameW, which resolves a path as the system would.
#include "base/LongPath_win32.h"

#include "base/LongPath.h"

#include <windows.h>

namespace {

// The longest path every call takes without the prefix: a folder's path must leave room for an 8.3
// name (MAX_PATH - 12), and a file's for the terminating null.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

}  // namespace

std::wstring SystemPath(const std::wstring& Path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFullPathNameW(Path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // No full form (an empty path, say): the system will refuse the path as given, as it should.
    if (size == 0) return Path;
    if (size < full.size()) {
      full.resize(size);
      break;
    }
    full.resize(size);  // the size needed, terminating null included
  }
  if (full.size() < kShortPathLimit) return Path;
  return AddLongPathPrefix(full);
}
