// The tooltip: words shown when the mouse rests on a control.
#pragma once

#include <windows.h>

#include <string>

#include "win32/WinControl_win32.h"

// One tooltip window for a form, with a tip per control. The form's window owns it, so it goes
// with the form.
class TToolTip : public TComponent {
 public:
  explicit TToolTip(TWinControl* Form);
  HWND Handle() const noexcept { return handle_; }
  // An empty text takes the control's tip away: no tip at all, not an empty one.
  void SetTip(const TWinControl& Control, const std::wstring& Text);
  std::wstring Tip(const TWinControl& Control) const;

 private:
  HWND handle_ = nullptr;
};
