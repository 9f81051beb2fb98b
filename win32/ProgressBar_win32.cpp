// The progress bar: the common controls' bar, whose class is registered on first use.
#include "win32/ProgressBar_win32.h"

#include <windows.h>

#include <commctrl.h>

TProgressBar::TProgressBar(TWinControl* Parent, const TBounds& Bounds, bool Smooth, int Min, int Max)
    : TWinControl(Parent, Bounds) {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)registered;  // a failure shows as CreateWindowEx failing just below
  // CLIPSIBLINGS on both sides: the bar lies over another control and must not be drawn over.
  CreateHandle(PROGRESS_CLASSW, L"", WS_CLIPSIBLINGS | (Smooth ? PBS_SMOOTH : 0), 0);
  SendMessageW(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(Min), static_cast<LPARAM>(Max));
}

void TProgressBar::SetPosition(std::int32_t Value) {
  SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(static_cast<INT_PTR>(Value)), 0);
}

std::int32_t TProgressBar::Position() const {
  return static_cast<std::int32_t>(SendMessageW(Handle(), PBM_GETPOS, 0, 0));
}
