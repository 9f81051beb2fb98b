// The panel: a window class of this layer that paints its own two bevels.
#include "win32/Panel_win32.h"

TPanel::TPanel(TWinControl* Parent, const TBounds& Bounds, TAlign Align)
    : TWinControl(Parent, Bounds, Align) {
  // The bevels sit on the edges, so any change of size repaints the whole panel.
  RegisterClassOnce(L"TPanel", nullptr, CS_HREDRAW | CS_VREDRAW);
  // CONTROLPARENT lets Tab and the mnemonics reach the controls inside the panel.
  CreateHandle(L"TPanel", L"", WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT);
}

LRESULT TPanel::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills everything, so erasing first would only flicker
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return TWinControl::WndProc(Message, WParam, LParam);
  }
}

void TPanel::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Handle(), &ps);
  RECT r;
  GetClientRect(Handle(), &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);  // outer bevel raised
  InflateRect(&r, -1, -1);
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);  // inner bevel lowered
  EndPaint(Handle(), &ps);
}
