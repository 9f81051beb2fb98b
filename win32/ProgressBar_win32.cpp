// The progress bar: the common controls' bar, whose class is registered on first use.
#include "win32/ProgressBar_win32.h"

#include <windows.h>

#include <commctrl.h>

#include "win32/CommonControls_win32.h"

TProgressBar::TProgressBar(TWinControl* Parent, const TBounds& Bounds, TProgressBarOptions Options)
    : TWinControl(Parent, Bounds) {
  InitCommonControlClasses();
  // CLIPSIBLINGS on both sides: the bar lies over another control and must not be drawn over.
  CreateHandle(PROGRESS_CLASSW, L"", WS_CLIPSIBLINGS | (Options.Smooth ? PBS_SMOOTH : 0), 0);
  SendMessageW(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(Options.Min), static_cast<LPARAM>(Options.Max));
}

void TProgressBar::SetPosition(std::int32_t Value) {
  SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(static_cast<INT_PTR>(Value)), 0);
}

std::int32_t TProgressBar::Position() const {
  return static_cast<std::int32_t>(SendMessageW(Handle(), PBM_GETPOS, 0, 0));
}
