// RegisterWindowClass over RegisterClassExW.
#include "win32/WindowClass_win32.h"

#include "win32/Win32Error_win32.h"

// Looks the name up first and registers only when that fails, so a later call's procedure, brush
// and style are ignored.
const wchar_t* RegisterWindowClass(const TWindowClass& Class) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(module, Class.Name, &existing)) return Class.Name;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = Class.Style;
  cls.lpfnWndProc = Class.Procedure;
  cls.hInstance = module;
  // With a null cursor, the window procedure must set the pointer shape itself.
  cls.hCursor = Class.Cursor;
  cls.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
  if (!cls.hIcon) cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  // Once registered, the class owns this brush; the caller must not delete it.
  cls.hbrBackground = Class.Background;
  cls.lpszClassName = Class.Name;
  // Another thread may have registered it since the look above.
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    RaiseLastWin32Error(L"RegisterClassEx");
  return Class.Name;
}
