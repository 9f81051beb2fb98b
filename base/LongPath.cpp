// The "\\?\" form of a full path.
#include "base/LongPath.h"

std::wstring AddLongPathPrefix(std::wstring_view FullPath) {
  // "\\?\" takes the path literally; "\\.\" names a device. Neither may be prefixed again.
  if (FullPath.starts_with(L"\\\\?\\") || FullPath.starts_with(L"\\\\.\\")) return std::wstring(FullPath);
  if (FullPath.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(FullPath.substr(2));
  return L"\\\\?\\" + std::wstring(FullPath);
}
