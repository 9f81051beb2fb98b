// File-system questions the window program asks.
#include "win32/SysUtils_win32.h"

#include <windows.h>

#include "base/LongPath_win32.h"
#include "win32/Win32Error_win32.h"

bool FileExists(const std::wstring& FileName) {
  // Nothing to ask for an empty name; and an embedded NUL would make the system see another one.
  if (FileName.empty() || FileName.find(L'\0') != std::wstring::npos) return false;
  const DWORD attributes = GetFileAttributesW(SystemPath(FileName).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring ModuleFileName() {
  // Long paths do not fit MAX_PATH, and the call cuts the name silently: grow until it is not cut.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) RaiseLastWin32Error(L"GetModuleFileName");
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}
