// The common controls' window classes: one InitCommonControlsEx for all of them.
#include "win32/CommonControls_win32.h"

#include <windows.h>

#include <commctrl.h>

void InitCommonControlClasses() noexcept {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX),
                             ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)registered;
}
