// MessageDlg over the system message box.
#include "win32/MessageDlg_win32.h"

#include <windows.h>

namespace {

struct TDlgTypeInfo {
  const wchar_t* caption;
  UINT icon;
};

constexpr TDlgTypeInfo kDlgTypes[] = {
    {L"Warning", MB_ICONWARNING},
    {L"Error", MB_ICONERROR},
    {L"Information", MB_ICONINFORMATION},
    {L"Confirm", MB_ICONQUESTION},
};

}  // namespace

int MessageDlg(const std::wstring& Msg, TMsgDlgType DlgType) {
  const auto& info = kDlgTypes[DlgType];
  // No owner: the box is centred on the screen rather than on a window that may be hidden or
  // absent, and task-modal so that any window of this thread still waits for it.
  return MessageBoxW(nullptr, Msg.c_str(), info.caption, MB_OK | info.icon | MB_TASKMODAL);
}
