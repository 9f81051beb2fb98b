// Forms: creation at the monitor's DPI, the font, alignment, focus, keys of a dialog, closing.
#include "win32/Forms_win32.h"

#include "win32/Button_win32.h"
#include "win32/Dpi_win32.h"
#include "win32/ErrorBox_win32.h"
#include "win32/Win32Error_win32.h"

TFormOwner* FormOwner = nullptr;

TForm::TForm(const wchar_t* ClassName, const std::wstring& Caption, const TBounds& Bounds)
    : TWinControl(nullptr, Bounds) {
  RegisterClassOnce(ClassName, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  CreateHandle(ClassName, Caption,
               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
               WS_EX_CONTROLPARENT, FormOwner->Handle());
  // The window was made at 96 DPI; only now can it tell the DPI of the monitor it is on.
  dpi_ = WindowDpi(Handle());
  MakeFont();
  if (dpi_ != USER_DEFAULT_SCREEN_DPI)
    SetWindowPos(Handle(), nullptr, Scale(Left()), Scale(Top()), Scale(Width()), Scale(Height()),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm::~TForm() {
  if (HWND window = Handle()) DestroyWindow(window);
  // The controls' windows are gone with it; the objects go with components_.
}

void TForm::HandleException() noexcept {
  ShowCurrentException([](const Exception& E) { FormOwner->ShowException(E); });
}

void TForm::MakeFont() {
  // "MS Sans Serif" 8 point, -11 pixels at 96 DPI; where it is missing the mapper picks the nearest.
  HFONT font = CreateFontW(-MulDiv(11, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI), 0, 0, 0, FW_NORMAL,
                           FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  if (!font) RaiseLastWin32Error(L"CreateFont");
  // The old font stays alive until every control has been given the new one.
  TFontHandle previous = std::move(font_);
  font_.Reset(font);
  SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (auto& component : components_)
    if (auto* control = dynamic_cast<TWinControl*>(component.get()))
      SendMessageW(control->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void TForm::ApplyDpi() {
  for (auto& component : components_)
    if (auto* control = dynamic_cast<TWinControl*>(component.get())) control->ApplyDpi();
  AlignChildren();
}

void TForm::AlignChildren() {
  RECT client;
  GetClientRect(Handle(), &client);
  for (auto& component : components_) {
    auto* control = dynamic_cast<TWinControl*>(component.get());
    if (control && control->Parent() == this && control->Align() == TAlign::alClient)
      SetWindowPos(control->Handle(), nullptr, 0, 0, client.right, client.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TForm::Show() {
  if (FormOwner->MainForm() == this) {
    // The application window carries the taskbar button; it is shown with no size at all.
    SetWindowPos(FormOwner->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  ShowWindow(Handle(), SW_SHOWNORMAL);
  UpdateWindow(Handle());
}

void TForm::Close() {
  if (FormOwner->MainForm() == this)
    FormOwner->Terminate();
  else
    ShowWindow(Handle(), SW_HIDE);
}

bool TForm::ActivateFocus(WPARAM WParam) {
  if (LOWORD(WParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && IsChild(Handle(), focus)) savedFocus_ = focus;
    return true;
  }
  if (HIWORD(WParam)) return false;  // minimised: nothing to focus
  HWND focus = savedFocus_ && IsChild(Handle(), savedFocus_) ? savedFocus_ : nullptr;
  if (!focus && ActiveControl) focus = ActiveControl->Handle();
  if (!focus) focus = GetNextDlgTabItem(Handle(), nullptr, FALSE);
  if (!focus) return false;
  SetFocus(focus);
  return true;
}

LRESULT TForm::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SIZE:
      AlignChildren();
      return 0;
    case WM_DPICHANGED: {
      dpi_ = LOWORD(WParam);
      MakeFont();
      const RECT* r = reinterpret_cast<const RECT*>(LParam);
      SetWindowPos(Handle(), nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyDpi();
      return 0;
    }
    case WM_SYSCOMMAND:
      // The main form has no taskbar button of its own: minimising it minimises the
      // application window, and restoring that shows the form again.
      if ((WParam & 0xFFF0) == SC_MINIMIZE && FormOwner->MainForm() == this) {
        ShowWindow(Handle(), SW_HIDE);
        ShowWindow(FormOwner->Handle(), SW_MINIMIZE);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (ActivateFocus(WParam)) return 0;
      break;
    case WM_SETFOCUS:
      if (ActivateFocus(WA_ACTIVE)) return 0;
      break;
    // A form is no dialog, but IsDialogMessage (Tab, Enter, mnemonics) asks it what a dialog knows.
    case DM_GETDEFID:
      if (DefaultButton)
        return MAKELRESULT(static_cast<WORD>(GetDlgCtrlID(DefaultButton->Handle())), DC_HASDEFID);
      return 0;
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(LParam) ? reinterpret_cast<HWND>(WParam)
                                   : GetNextDlgTabItem(Handle(), GetFocus(), WParam != 0 ? TRUE : FALSE);
      if (target) {
        SetFocus(target);
        if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
          SendMessageW(target, EM_SETSEL, 0, -1);
      }
      return 0;
    }
    case WM_COMMAND:
      // Enter with the focus elsewhere: Windows names the default button by its ID alone.
      if (LParam == 0 && DefaultButton && LOWORD(WParam) == GetDlgCtrlID(DefaultButton->Handle())) {
        DefaultButton->HandleCommand(BN_CLICKED);
        return 0;
      }
      break;
    default:
      break;
  }
  return TWinControl::WndProc(Message, WParam, LParam);
}
