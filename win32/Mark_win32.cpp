// The mark: a window class of this layer that draws its glyph with thick lines scaled to its size.
#include "win32/Mark_win32.h"

#include <algorithm>

#include "win32/GdiHandles_win32.h"

TMark::TMark(TWinControl* Parent, const TBounds& Bounds) : TCustomControl(Parent, Bounds) {
  RegisterClassOnce(L"TMark", nullptr, CS_HREDRAW | CS_VREDRAW);
  CreateHandle(L"TMark", L"", WS_CLIPSIBLINGS, 0);
}

void TMark::SetKind(TMarkKind Value) {
  kind_ = Value;
  InvalidateRect(Handle(), nullptr, TRUE);
  SetVisible(Value != TMarkKind::mkNone);
}

LRESULT TMark::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCHITTEST) return HTTRANSPARENT;
  return TCustomControl::WndProc(Message, WParam, LParam);
}

void TMark::Paint(HDC Dc, const RECT& Client) {
  RECT r = Client;
  TBrushHandle background(CreateSolidBrush(Color() ? *Color() : GetSysColor(COLOR_BTNFACE)));
  FillRect(Dc, &r, background ? background.Get() : GetSysColorBrush(COLOR_BTNFACE));
  // Points on a grid of 12 across the box, so that the glyph keeps its shape at every DPI.
  const int size = std::min(r.right, r.bottom);
  const auto at = [&](int X, int Y) { return POINT{MulDiv(X, size, 12), MulDiv(Y, size, 12)}; };
  TPenHandle pen(CreatePen(PS_SOLID, std::max(2, size / 6), GetSysColor(COLOR_WINDOWTEXT)));
  if (pen) {
    TSelectObject selected(Dc, pen.Get());
    if (kind_ == TMarkKind::mkCheck) {
      const POINT check[] = {at(2, 6), at(5, 9), at(10, 2)};
      Polyline(Dc, check, 3);
    } else if (kind_ == TMarkKind::mkCross) {
      const POINT down[] = {at(2, 2), at(10, 10)};
      const POINT up[] = {at(2, 10), at(10, 2)};
      Polyline(Dc, down, 2);
      Polyline(Dc, up, 2);
    }
  }
}
