// The label: the system's static control, sized to fit its caption in the form's font.
#include "win32/Label_win32.h"

#include <windows.h>

#include <algorithm>

#include "win32/GdiHandles_win32.h"

// Creates the static control, then sizes it to its caption. The constructor and each DPI change
// both end in FitText, which measures the text in the control's current font.
TLabel::TLabel(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Caption)
    : TWinControl(Parent, Bounds) {
  CreateHandle(L"STATIC", Caption, WS_VISIBLE | SS_LEFT, 0);
  FitText();
}

void TLabel::ApplyDpi() {
  TWinControl::ApplyDpi();
  FitText();
}

void TLabel::FitText() {
  const std::wstring text = Text();
  TWindowDC dc(Handle());
  if (!dc) return;
  SIZE size{};
  {
    // A DC from GetDC does not start with the control's font, so measuring without this would use
    // the wrong one.
    TSelectObject font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
    if (!GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size)) return;
  }
  // A scaled width of 90 and a text of 104 pixels give 104.
  const int width = std::max(Scale(Width()), static_cast<int>(size.cx));
  const int height = std::max(Scale(Height()), static_cast<int>(size.cy));
  SetWindowPos(Handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
