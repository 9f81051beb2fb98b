// The custom control: one paint cycle for every window of the layer that draws itself.
#include "win32/CustomControl_win32.h"

LRESULT TCustomControl::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Handle(), &ps);
      RECT client;
      GetClientRect(Handle(), &client);
      Paint(dc, client);
      EndPaint(Handle(), &ps);
      return 0;
    }
    default:
      return TWinControl::WndProc(Message, WParam, LParam);
  }
}
