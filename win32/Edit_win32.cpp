// The edit: the system's edit control, scrolling sideways when the text is longer than the box.
#include "win32/Edit_win32.h"

#include <windows.h>

TEdit::TEdit(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Text, TEditOptions Options)
    : TWinControl(Parent, Bounds) {
  DWORD style = WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_AUTOHSCROLL;
  if (Options.ReadOnly) style |= ES_READONLY;
  CreateHandle(L"EDIT", Text, style, Options.Border ? WS_EX_CLIENTEDGE : 0);
}
