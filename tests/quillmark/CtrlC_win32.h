// Ctrl+C pressed on the in-process main window, as the keyboard sends it.
#pragma once

#include <windows.h>

#include "quillmark/Unit1.h"
#include "win32/Application_win32.h"

// Sent to the control with the focus and handled, with the Ctrl key down only meanwhile; the
// milliseconds the handling took. A key posted from another process carries no Ctrl state, so the
// key is pressed in the window's own process.
inline ULONGLONG PressCtrlC() {
  BYTE keys[256];
  GetKeyboardState(keys);
  const BYTE control = keys[VK_CONTROL];
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  const ULONGLONG start = GetTickCount64();
  PostMessageW(GetFocus() ? GetFocus() : Form1->Button1->Handle(), WM_KEYDOWN, 'C', 1);
  Application->ProcessMessages();
  const ULONGLONG took = GetTickCount64() - start;
  keys[VK_CONTROL] = control;
  SetKeyboardState(keys);
  return took;
}
