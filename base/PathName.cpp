// The three rules for where a path's file name begins.
#include "base/PathName.h"

// Finds the index just past the last separator, or 0 without one; a path that ends in a separator
// gives its size, an empty name.
std::size_t WindowsNameStart(std::wstring_view Path) noexcept {
  const std::size_t slash = Path.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) return slash + 1;
  // "C:a" gives 2, "ab:c" gives 0.
  return Path.size() >= 2 && Path[1] == L':' ? 2 : 0;
}

std::size_t TitleNameStart(std::wstring_view Path) noexcept {
  const std::size_t cut = Path.find_last_of(L"\\/:");
  return cut == std::wstring_view::npos ? 0 : cut + 1;
}

std::size_t PosixNameStart(std::string_view Path) noexcept {
  const std::size_t slash = Path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}
