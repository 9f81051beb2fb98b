// Registering this module's window classes: one place for what every class of the layer shares.
#pragma once

#include <windows.h>

struct TWindowClass {
  const wchar_t* Name;
  WNDPROC Procedure;
  HBRUSH Background = nullptr;
  UINT Style = 0;
  HCURSOR Cursor = nullptr;
};

// Registers Class for this module unless a class of that name is registered already, which is
// then taken as it is. The icon is the program's own (resource 1), or the system's where the
// program has none: only top-level windows show it, on the title bar and the taskbar button.
// Returns the class name; raises Exception when the system refuses the class.
const wchar_t* RegisterWindowClass(const TWindowClass& Class);
