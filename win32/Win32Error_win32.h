// Turns a failed Win32 call into the layer's one error type.
#pragma once

#include <windows.h>

// Raises an Exception naming the call and the system's message for GetLastError().
[[noreturn]] void RaiseLastWin32Error(const wchar_t* Call);
[[noreturn]] void RaiseWin32Error(const wchar_t* Call, DWORD Code);
