// The screen cursor: one application-wide cursor that wins over every window's own.
#include "win32/Cursor_win32.h"

namespace {

TScreen theScreen;

}  // namespace

TScreen* Screen = &theScreen;

HCURSOR TScreen::CursorHandle(TCursor Value) noexcept {
  return LoadCursorW(nullptr, Value == crHourGlass ? IDC_WAIT : IDC_ARROW);
}

void TScreen::SetCursor(TCursor Value) {
  cursor_ = Value;
  if (Value != crDefault) {
    ::SetCursor(CursorHandle(Value));
    return;
  }
  // Back to the cursor of whatever lies under the pointer, as if the mouse had just moved there.
  POINT p{};
  HWND under = GetCursorPos(&p) ? WindowFromPoint(p) : nullptr;
  if (under && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId()) {
    const auto hit =
        SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(WM_MOUSEMOVE)));
  } else {
    ::SetCursor(CursorHandle(crDefault));
  }
}
