// Turns a failed Win32 call into the layer's one error type.
#include "win32/Win32Error_win32.h"

#include <string>

#include "base/Exceptions.h"
#include "base/UniqueHandle.h"

void RaiseWin32Error(const wchar_t* Call, DWORD Code) {
  std::wstring message = std::wstring(Call) + L" failed: system error " + std::to_wstring(Code);
  // With ALLOCATE_BUFFER the text comes in a block of the system's, released with LocalFree.
  TUniqueHandle<HLOCAL, &::LocalFree> buffer;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      Code, 0, reinterpret_cast<wchar_t*>(buffer.Put()), 0, nullptr);
  const auto* text = static_cast<const wchar_t*>(buffer.Get());
  if (length && text) {
    std::wstring detail(text, length);
    while (!detail.empty() && (detail.back() == L'\n' || detail.back() == L'\r' || detail.back() == L' ' ||
                               detail.back() == L'.'))
      detail.pop_back();
    message += L" (" + detail + L")";
  }
  throw Exception(message);
}

void RaiseLastWin32Error(const wchar_t* Call) {
  RaiseWin32Error(Call, GetLastError());
}
