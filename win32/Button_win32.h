// The push button: a click runs OnClick.
#pragma once

#include <windows.h>

#include <string>

#include "win32/WinControl_win32.h"

struct TButtonOptions {
  bool Default = false;  // clicked by Enter anywhere in its form
};

class TButton : public TWinControl {
 public:
  TButton(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Caption, TButtonOptions Options);
  bool Default() const noexcept { return default_; }
  TNotifyEvent OnClick;
  bool HandleCommand(WORD Code) override;

 private:
  bool default_;
};
