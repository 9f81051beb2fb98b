// The standard exception handler's box: the message, a stop icon and OK, with the program waiting.
#include "win32/ErrorBox_win32.h"

#include <vector>

#include "base/FullStop.h"

namespace {

// The windows a message box disabled besides its owner, to enable them again afterwards.
struct TDisabling {
  HWND owner;
  std::vector<HWND> windows;
};

BOOL CALLBACK DisableForBox(HWND Window, LPARAM Param) {
  auto* d = reinterpret_cast<TDisabling*>(Param);
  if (Window == d->owner || !IsWindowVisible(Window) || !IsWindowEnabled(Window)) return TRUE;
  try {
    d->windows.push_back(Window);
  } catch (...) {
    return FALSE;  // no memory to remember it: leave it enabled rather than lose it
  }
  EnableWindow(Window, FALSE);
  return TRUE;
}

}  // namespace

void ShowExceptionBox(HWND Owner, const std::wstring& Caption, const Exception& E) {
  const std::wstring text = ExceptionBoxText(E.Message());
  HWND active = GetActiveWindow();
  // The box disables only its owner; every other window of the program must wait for it too.
  TDisabling disabling{Owner, {}};
  EnumThreadWindows(GetCurrentThreadId(), &DisableForBox, reinterpret_cast<LPARAM>(&disabling));
  MessageBoxW(Owner, text.c_str(), Caption.c_str(), MB_OK | MB_ICONSTOP);
  for (HWND window : disabling.windows) EnableWindow(window, TRUE);
  if (active && IsWindow(active)) SetActiveWindow(active);
}

void ShowCurrentException(const std::function<void(const Exception& E)>& Show) noexcept {
  try {
    WithCurrentException(CodeAddress(), Show);
  } catch (...) {
    // The handler itself failed, most likely for want of memory: a box that needs none.
    MessageBoxW(nullptr, L"Out of memory.", L"Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  }
}
