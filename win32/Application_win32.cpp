// The application object: its window, the message loop with the forms' keys, title, the standard handler.
#include "win32/Application_win32.h"

#include <algorithm>

#include "base/PathName.h"
#include "win32/CommonControls_win32.h"
#include "win32/Dpi_win32.h"
#include "win32/ErrorBox_win32.h"
#include "win32/SysUtils_win32.h"
#include "win32/WindowClass_win32.h"
#include "win32/Win32Error_win32.h"

namespace {

TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;

std::wstring TitleFromExeName(const std::wstring& ExeName) {
  std::wstring name = ExeName.substr(WindowsNameStart(ExeName));
  name.resize(std::min(name.size(), name.find(L'.')));
  if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
  return name;
}

TApplication::TApplication() : exeName_(ModuleFileName()), title_(TitleFromExeName(exeName_)) {
  FormOwner = this;
}

TApplication::~TApplication() {
  forms_.clear();
  if (handle_) DestroyWindow(handle_);
  if (FormOwner == this) FormOwner = nullptr;
}

void TApplication::Initialize() {
  EnablePerMonitorDpi();
  InitCommonControlClasses();
  Handle();
}

HWND TApplication::Handle() {
  if (handle_) return handle_;
  // Its icon is the one on the taskbar button.
  const wchar_t* cls = RegisterWindowClass({L"TApplication", &TApplication::WindowProc});
  // No size: the window exists for its taskbar button and as the owner of every form.
  handle_ = CreateWindowExW(0, cls, title_.c_str(),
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
    Application->HandleException();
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

void TApplication::HandleException() noexcept {
  ShowCurrentException([this](const Exception& E) { ShowException(E); });
}

bool TApplication::ProcessMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  // Only ever sent by a control to its parent, with a pointer into this process: a posted one
  // comes from elsewhere and points nowhere.
  if (msg.message == WM_NOTIFY) return true;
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
    HandleException();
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
