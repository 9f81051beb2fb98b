// The mark: a window class of this layer that draws its glyph with thick lines scaled to its size.
#include "win32/Mark_win32.h"

#include <algorithm>

#include "win32/GdiHandles_win32.h"

TMark::TMark(TWinControl* Parent, const TBounds& Bounds) : TWinControl(Parent, Bounds) {
  RegisterClassOnce(L"TMark", nullptr, CS_HREDRAW | CS_VREDRAW);
  CreateHandle(L"TMark", L"", WS_CLIPSIBLINGS, 0);
}

void TMark::SetKind(TMarkKind Value) {
  kind_ = Value;
  InvalidateRect(Handle(), nullptr, TRUE);
  SetVisible(Value != TMarkKind::mkNone);
}

LRESULT TMark::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills everything
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return TWinControl::WndProc(Message, WParam, LParam);
  }
}

void TMark::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Handle(), &ps);
  RECT r;
  GetClientRect(Handle(), &r);
  TBrushHandle background(CreateSolidBrush(Color() ? *Color() : GetSysColor(COLOR_BTNFACE)));
  FillRect(dc, &r, background ? background.Get() : GetSysColorBrush(COLOR_BTNFACE));
  // Points on a grid of 12 across the box, so that the glyph keeps its shape at every DPI.
  const int size = std::min(r.right, r.bottom);
  const auto at = [&](int X, int Y) { return POINT{MulDiv(X, size, 12), MulDiv(Y, size, 12)}; };
  TPenHandle pen(CreatePen(PS_SOLID, std::max(2, size / 6), GetSysColor(COLOR_WINDOWTEXT)));
  if (pen) {
    TSelectObject selected(dc, pen.Get());
    if (kind_ == TMarkKind::mkCheck) {
      const POINT check[] = {at(2, 6), at(5, 9), at(10, 2)};
      Polyline(dc, check, 3);
    } else if (kind_ == TMarkKind::mkCross) {
      const POINT down[] = {at(2, 2), at(10, 10)};
      const POINT up[] = {at(2, 10), at(10, 2)};
      Polyline(dc, down, 2);
      Polyline(dc, up, 2);
    }
  }
  EndPaint(Handle(), &ps);
}
