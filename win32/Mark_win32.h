// The mark: a check or a cross, drawn in the window-text colour on the control's colour, for a
// verdict that must not rest on colour alone.
#pragma once

#include <windows.h>

#include "win32/CustomControl_win32.h"

enum class TMarkKind { mkNone, mkCheck, mkCross };

// Shown only while it has a kind. It lets the mouse through to the window below it, so that a
// mark laid over a control keeps that control's tooltip and clicks.
class TMark : public TCustomControl {
 public:
  TMark(TWinControl* Parent, const TBounds& Bounds);
  TMarkKind Kind() const noexcept { return kind_; }
  void SetKind(TMarkKind Value);

 protected:
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;
  void Paint(HDC Dc, const RECT& Client) override;

 private:
  TMarkKind kind_ = TMarkKind::mkNone;
};
