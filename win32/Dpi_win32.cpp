// The DPI a window is shown at, and the process's claim to scale for each monitor itself.
#include "win32/Dpi_win32.h"

#include "win32/GdiHandles_win32.h"

namespace {

// Entry points that older systems lack: looked up at run time so that the program still starts
// there (at 96 DPI).
template <class F>
F User32Entry(const char* Name) noexcept {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  FARPROC proc = user32 ? GetProcAddress(user32, Name) : nullptr;
  // Through the generic function pointer type, which GCC accepts as a cast to any other.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

UINT WindowDpi(HWND Window) noexcept {
  static const auto getDpiForWindow = User32Entry<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(Window)) return dpi;
  }
  TWindowDC dc(Window);
  const int dpi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

void EnablePerMonitorDpi() noexcept {
  // The manifest declares per-monitor awareness; this covers a copy that runs without it.
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (const auto setContext = User32Entry<SetContext>("SetProcessDpiAwarenessContext"))
    setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}
