// The panel: a bevelled container for other controls.
#pragma once

#include <windows.h>

#include "win32/CustomControl_win32.h"

// Inner bevel lowered, outer bevel raised; the parent of the window's controls.
class TPanel : public TCustomControl {
 public:
  TPanel(TWinControl* Parent, const TBounds& Bounds, TAlign Align);

 protected:
  void Paint(HDC Dc, const RECT& Client) override;
};
