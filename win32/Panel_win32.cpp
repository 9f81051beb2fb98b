// The panel: a window class of this layer that paints its own two bevels.
#include "win32/Panel_win32.h"

TPanel::TPanel(TWinControl* Parent, const TBounds& Bounds, TAlign Align)
    : TCustomControl(Parent, Bounds, Align) {
  // The bevels sit on the edges, so any change of size repaints the whole panel.
  RegisterClassOnce(L"TPanel", nullptr, CS_HREDRAW | CS_VREDRAW);
  // CONTROLPARENT lets Tab and the mnemonics reach the controls inside the panel.
  CreateHandle(L"TPanel", L"", WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT);
}

void TPanel::Paint(HDC Dc, const RECT& Client) {
  RECT r = Client;
  FillRect(Dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(Dc, &r, BDR_RAISEDINNER, BF_RECT);  // outer bevel raised
  InflateRect(&r, -1, -1);
  DrawEdge(Dc, &r, BDR_SUNKENOUTER, BF_RECT);  // inner bevel lowered
}
