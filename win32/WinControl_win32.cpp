// The window base class: creation, the window procedure, DPI-scaled geometry, text and notifications.
#include "win32/WinControl_win32.h"

#include "win32/Cursor_win32.h"
#include "win32/Dpi_win32.h"
#include "win32/ErrorBox_win32.h"
#include "win32/Win32Error_win32.h"
#include "win32/WindowClass_win32.h"

namespace {

// The window property that leads from a window to its TWinControl. A property and not
// GWLP_USERDATA, because the system's own control classes leave that slot to the application
// only by convention.
constexpr const wchar_t* kControlProperty = L"QuillmarkControl";

}  // namespace

TWinControl::TWinControl(TWinControl* Parent, const TBounds& Bounds, TAlign Align)
    : parent_(Parent), bounds_(Bounds), align_(Align) {}

TWinControl::~TWinControl() {
  // Child windows die with the form's window; only the way back to this object must go.
  if (handle_) RemovePropW(handle_, kControlProperty);
}

TWinControl* TWinControl::FromHandle(HWND Window) noexcept {
  return Window ? static_cast<TWinControl*>(GetPropW(Window, kControlProperty)) : nullptr;
}

void TWinControl::SetHandle(HWND Window) noexcept {
  handle_ = Window;
  SetPropW(Window, kControlProperty, this);
}

UINT TWinControl::Dpi() const noexcept {
  return parent_ ? parent_->Dpi() : USER_DEFAULT_SCREEN_DPI;
}

HFONT TWinControl::Font() const noexcept {
  return parent_ ? parent_->Font() : nullptr;
}

int TWinControl::Scale(int Value) const noexcept {
  return ScaleForDpi(Value, Dpi());
}

void TWinControl::HandleException() noexcept {
  if (parent_) {
    parent_->HandleException();
    return;
  }
  // No form above this window to name the application: a box of its own, and the program goes on.
  ShowCurrentException([](const Exception& E) { ShowExceptionBox(nullptr, L"Error", E); });
}

void TWinControl::CreateHandle(const wchar_t* ClassName, const std::wstring& Text, DWORD Style, DWORD ExStyle,
                               HWND Owner) {
  HWND parentWindow = Owner;
  HMENU id = nullptr;
  if (parent_) {
    parentWindow = parent_->Handle();
    Style |= WS_CHILD;
    id_ = nextId_++;
    id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_));
  }
  HWND window = CreateWindowExW(ExStyle, ClassName, Text.c_str(), Style, Scale(bounds_.Left),
                                Scale(bounds_.Top), Scale(bounds_.Width), Scale(bounds_.Height), parentWindow,
                                id, GetModuleHandleW(nullptr), this);
  if (!window) RaiseLastWin32Error(L"CreateWindowEx");
  // Windows of the system's classes never saw WM_NCCREATE here.
  if (handle_ != window) SetHandle(window);
  if (HFONT font = parent_ ? parent_->Font() : nullptr)
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

const wchar_t* TWinControl::RegisterClassOnce(const wchar_t* ClassName, HBRUSH Background, UINT Style) {
  return RegisterWindowClass(
      {ClassName, &TWinControl::WindowProc, Background, Style, LoadCursorW(nullptr, IDC_ARROW)});
}

LRESULT CALLBACK TWinControl::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  TWinControl* self = nullptr;
  if (Message == WM_NCCREATE) {
    self = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    if (self) self->SetHandle(Window);
  } else {
    self = FromHandle(Window);
  }
  if (!self) return DefWindowProcW(Window, Message, WParam, LParam);
  try {
    const LRESULT result = self->WndProc(Message, WParam, LParam);
    if (Message == WM_NCDESTROY) {
      RemovePropW(Window, kControlProperty);
      self->handle_ = nullptr;
    }
    return result;
  } catch (...) {
    self->HandleException();
    return 0;
  }
}

LRESULT TWinControl::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  LRESULT result = 0;
  if (HandleContainerMessage(Message, WParam, LParam, result)) return result;
  return DefWindowProcW(handle_, Message, WParam, LParam);
}

bool TWinControl::HandleContainerMessage(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  switch (Message) {
    case WM_COMMAND:
      if (TWinControl* control = FromHandle(reinterpret_cast<HWND>(LParam))) {
        if (control->HandleCommand(HIWORD(WParam))) {
          Result = 0;
          return true;
        }
      }
      return false;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
      // Every control of this program is drawn on the button face colour, the edits included,
      // unless it was given a colour of its own.
      auto dc = reinterpret_cast<HDC>(WParam);
      const TWinControl* control = FromHandle(reinterpret_cast<HWND>(LParam));
      const bool own = control && control->color_;
      SetBkColor(dc, own ? *control->color_ : GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      Result = reinterpret_cast<LRESULT>(own ? control->colorBrush_.Get() : GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
    case WM_SETCURSOR:
      // Controls ask their parent first (DefWindowProc does), so this covers them all.
      if (Screen->Cursor() != crDefault) {
        ::SetCursor(TScreen::CursorHandle(Screen->Cursor()));
        Result = TRUE;
        return true;
      }
      return false;
    default:
      return false;
  }
}

void TWinControl::SetBounds(const TBounds& Value) {
  bounds_ = Value;
  if (handle_ && align_ == TAlign::alNone)
    SetWindowPos(handle_, nullptr, Scale(Value.Left), Scale(Value.Top), Scale(Value.Width),
                 Scale(Value.Height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetTop(int Value) {
  TBounds b = bounds_;
  b.Top = Value;
  SetBounds(b);
}

void TWinControl::ApplyDpi() {
  // The font needs nothing here: a control gets the form's at creation and every new one from
  // TForm::MakeFont.
  SetBounds(bounds_);
}

bool TWinControl::Visible() const noexcept {
  return handle_ && (GetWindowLongPtrW(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TWinControl::SetVisible(bool Value) {
  ShowWindow(handle_, Value ? SW_SHOW : SW_HIDE);
}

std::wstring TWinControl::Text() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TWinControl::SetText(const std::wstring& Value) {
  if (!SetWindowTextW(handle_, Value.c_str())) RaiseLastWin32Error(L"SetWindowText");
}

void TWinControl::SetColor(std::optional<COLORREF> Value) {
  if (Value == color_) return;
  TBrushHandle brush;
  if (Value) {
    brush.Reset(CreateSolidBrush(*Value));
    if (!brush) RaiseLastWin32Error(L"CreateSolidBrush");
  }
  color_ = Value;
  colorBrush_ = std::move(brush);
  InvalidateRect(handle_, nullptr, TRUE);
}

void TWinControl::Repaint() {
  InvalidateRect(handle_, nullptr, TRUE);
  UpdateWindow(handle_);
}
