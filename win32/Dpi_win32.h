// The DPI a window is shown at, and the process's claim to scale for each monitor itself.
#pragma once

#include <windows.h>

// The DPI of the monitor the window is on; the system DPI where the system cannot tell per window.
UINT WindowDpi(HWND Window) noexcept;

// Value, designed at 96 DPI, scaled for Dpi.
inline int ScaleForDpi(int Value, UINT Dpi) noexcept {
  return MulDiv(Value, static_cast<int>(Dpi), USER_DEFAULT_SCREEN_DPI);
}

// Declares per-monitor awareness (version 2) where the system has it; elsewhere does nothing.
void EnablePerMonitorDpi() noexcept;
