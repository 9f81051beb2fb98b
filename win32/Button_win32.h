// The push button: a click runs OnClick.
#pragma once

#include <windows.h>

#include <string>

#include "win32/WinControl_win32.h"

class TButton : public TWinControl {
 public:
  // A default button is clicked by Enter anywhere in its form.
  TButton(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Caption, bool Default);
  bool Default() const noexcept { return default_; }
  TNotifyEvent OnClick;
  bool HandleCommand(WORD Code) override;

 private:
  bool default_;
};
