// The tooltip: the common controls' tooltip, which watches each control's mouse by subclassing it.
#include "win32/ToolTip_win32.h"

#include <commctrl.h>

#include <iterator>

#include "win32/CommonControls_win32.h"
#include "win32/Win32Error_win32.h"

namespace {

TOOLINFOW ToolOf(const TWinControl& Control) {
  TOOLINFOW tool{};
  // The size of the common controls 5 structure, which version 6 takes too; the larger one of
  // the headers is refused by version 5, which a program without a manifest gets.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(Control.Handle());
  tool.uId = reinterpret_cast<UINT_PTR>(Control.Handle());
  return tool;
}

}  // namespace

TToolTip::TToolTip(TWinControl* Form) {
  InitCommonControlClasses();
  handle_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form->Handle(),
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!handle_) RaiseLastWin32Error(L"CreateWindowEx");
}

void TToolTip::SetTip(const TWinControl& Control, const std::wstring& Text) {
  TOOLINFOW tool = ToolOf(Control);
  const bool present = SendMessageW(handle_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
  // TTM_GETTOOLINFO overwrote the record with the tool as the tooltip keeps it (its rectangle, its
  // text pointer): the next message starts again from the record this layer means.
  tool = ToolOf(Control);
  if (Text.empty()) {
    if (present) SendMessageW(handle_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    return;
  }
  tool.lpszText = const_cast<wchar_t*>(Text.c_str());  // copied by the tooltip
  if (present) {
    SendMessageW(handle_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  } else if (!SendMessageW(handle_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
    RaiseLastWin32Error(L"TTM_ADDTOOL");
  }
}

std::wstring TToolTip::Tip(const TWinControl& Control) const {
  TOOLINFOW tool = ToolOf(Control);
  if (!SendMessageW(handle_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  // Version 5 takes no buffer size and version 6 takes it in wParam; a tip of this layer is a sentence.
  wchar_t text[1024] = {};
  // Afresh again, for the same reason: the record now holds what TTM_GETTOOLINFO wrote.
  tool = ToolOf(Control);
  tool.lpszText = text;
  SendMessageW(handle_, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  return text;
}
