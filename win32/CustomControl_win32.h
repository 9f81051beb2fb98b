// The custom control: the base of the layer's windows that paint themselves whole.
#pragma once

#include <windows.h>

#include "win32/WinControl_win32.h"

// Its Paint fills the whole client area, so the background is never erased first: erasing and then
// painting over it would only flicker.
class TCustomControl : public TWinControl {
 protected:
  using TWinControl::TWinControl;
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;
  virtual void Paint(HDC Dc, const RECT& Client) = 0;
};
