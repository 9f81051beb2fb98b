// Application object and forms: message loop, title, the standard exception handler, DPI changes, keys.
#include "win32/Forms_win32.h"

#include <commctrl.h>

#include "win32/Dpi_win32.h"
#include "win32/SysUtils_win32.h"
#include "win32/Win32Error_win32.h"

namespace {

TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;

std::wstring TitleFromExeName(const std::wstring& ExeName) {
  const std::size_t slash = ExeName.find_last_of(L"\\/:");
  std::wstring name = slash == std::wstring::npos ? ExeName : ExeName.substr(slash + 1);
  name.resize(std::min(name.size(), name.find(L'.')));
  if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
  return name;
}

void HandleCurrentException() noexcept {
  ShowCurrentException([](const Exception& E) { Application->ShowException(E); });
}

// ---- TForm

TForm::TForm(const wchar_t* ClassName, const std::wstring& Caption, const TBounds& Bounds)
    : TWinControl(nullptr, Bounds) {
  RegisterClassOnce(ClassName, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  CreateHandle(ClassName, Caption,
               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
               WS_EX_CONTROLPARENT, Application->Handle());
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
  HandleCurrentException();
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
  if (Application->MainForm() == this) {
    // The application window carries the taskbar button; it is shown with no size at all.
    SetWindowPos(Application->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  ShowWindow(Handle(), SW_SHOWNORMAL);
  UpdateWindow(Handle());
}

void TForm::Close() {
  if (Application->MainForm() == this)
    Application->Terminate();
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
      if ((WParam & 0xFFF0) == SC_MINIMIZE && Application->MainForm() == this) {
        ShowWindow(Handle(), SW_HIDE);
        ShowWindow(Application->Handle(), SW_MINIMIZE);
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

// ---- TApplication

TApplication::TApplication() : exeName_(ModuleFileName()), title_(TitleFromExeName(exeName_)) {}

TApplication::~TApplication() {
  forms_.clear();
  if (handle_) DestroyWindow(handle_);
}

void TApplication::Initialize() {
  EnablePerMonitorDpi();
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  Handle();
}

HWND TApplication::Handle() {
  if (handle_) return handle_;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &TApplication::WindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  // The program's own icon (resource 1) on the taskbar button; the system's where there is none.
  cls.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (!cls.hIcon) cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  cls.lpszClassName = L"TApplication";
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    RaiseLastWin32Error(L"RegisterClassEx");
  // No size: the window exists for its taskbar button and as the owner of every form.
  handle_ = CreateWindowExW(0, L"TApplication", title_.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!handle_) RaiseLastWin32Error(L"CreateWindowEx");
  return handle_;
}

void TApplication::AddForm(std::unique_ptr<TForm> Form) {
  forms_.push_back(std::move(Form));
}

LRESULT CALLBACK TApplication::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  try {
    TForm* main = Application->MainForm();
    switch (Message) {
      case WM_CLOSE:  // from the taskbar button
        if (main) main->Close();
        return 0;
      case WM_SYSCOMMAND:
        if ((WParam & 0xFFF0) == SC_RESTORE && main) {
          const LRESULT result = DefWindowProcW(Window, Message, WParam, LParam);
          ShowWindow(main->Handle(), SW_SHOW);
          SetActiveWindow(main->Handle());
          return result;
        }
        break;
      case WM_SETFOCUS:
        // Activated through its taskbar button or after a box it owned: the form takes over.
        if (main && IsWindowVisible(main->Handle()) && IsWindowEnabled(main->Handle())) {
          SetFocus(main->Handle());
          return 0;
        }
        break;
      default:
        break;
    }
  } catch (...) {
    HandleCurrentException();
    return 0;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

void TApplication::SetTitle(const std::wstring& Value) {
  title_ = Value;
  if (handle_) SetWindowTextW(handle_, title_.c_str());
}

void TApplication::ShowException(const Exception& E) {
  // A copy: the box's message loop may run code that changes the title.
  const std::wstring caption = title_;
  ShowExceptionBox(Handle(), caption, E);
}

bool TApplication::ProcessMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    // Seen here or in Run: the loop ends once control gets back to it.
    terminated_ = true;
    return true;
  }
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  for (const auto& form : forms_) {
    if (!root || form->Handle() != root) continue;
    if (PreviewKey(*form, msg) || IsDialogMessageW(root, &msg)) return true;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

bool TApplication::PreviewKey(TForm& Form, const MSG& Message) {
  if (Message.message != WM_KEYDOWN || !Form.KeyPreview || !Form.OnKeyDown) return false;
  WORD key = static_cast<WORD>(Message.wParam);
  // Outside any window procedure here, so the handler's exception is reported as one would be.
  try {
    Form.OnKeyDown(&Form, key);
  } catch (...) {
    HandleCurrentException();
    return true;
  }
  return key == 0;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::Run() {
  while (!terminated_) {
    if (!ProcessMessage() && !terminated_) WaitMessage();
  }
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}
