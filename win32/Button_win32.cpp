// The push button: the system's button control; its click comes back from the parent as a command.
#include "win32/Button_win32.h"

TButton::TButton(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Caption,
                 TButtonOptions Options)
    : TWinControl(Parent, Bounds), default_(Options.Default) {
  CreateHandle(L"BUTTON", Caption, WS_VISIBLE | WS_TABSTOP | (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
               0);
}

bool TButton::HandleCommand(WORD Code) {
  if (Code != BN_CLICKED) return false;
  if (OnClick) OnClick(this);
  return true;
}
