// The panel: a bevelled container for other controls.
#pragma once

#include <windows.h>

#include "win32/WinControl_win32.h"

// Inner bevel lowered, outer bevel raised; the parent of the window's controls.
class TPanel : public TWinControl {
 public:
  TPanel(TWinControl* Parent, const TBounds& Bounds, TAlign Align);

 protected:
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;

 private:
  void Paint();
};
