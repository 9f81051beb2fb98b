// File-system questions the window program asks.
#include "quillmark/kit/SysUtils_win32.h"

#include <windows.h>

bool FileExists(const std::wstring& FileName) {
  // Nothing to ask for an empty name; and an embedded NUL would make the system see another one.
  if (FileName.empty() || FileName.find(L'\0') != std::wstring::npos) return false;
  const DWORD attributes = GetFileAttributesW(FileName.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
