// Test driver: starts a Windows program, reads and drives its windows from outside, screenshots.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/KernelHandle_win32.h"

namespace Driver {

// A started process; the destructor ends it if it still runs, so no test leaves one behind.
class TProcess {
 public:
  // CreateProcessW with the whole command line (program quoted by the caller as needed).
  // Throws std::runtime_error when the program cannot be started.
  static TProcess Start(const std::wstring& CommandLine);

  TProcess(TProcess&& Other) noexcept;
  TProcess& operator=(TProcess&& Other) noexcept;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  ~TProcess();

  DWORD Id() const noexcept { return id_; }
  // The exit code, or nothing when the process still runs after TimeoutMs.
  std::optional<DWORD> WaitExit(DWORD TimeoutMs);
  // True once the program waits for input with nothing left to handle (painting included).
  bool WaitIdle(DWORD TimeoutMs = 5000);
  void Kill() noexcept;

 private:
  TProcess(HANDLE Process, DWORD Id) noexcept : process_(Process), id_(Id) {}
  TProcessHandle process_;
  DWORD id_ = 0;
};

// Calls Check every 20 ms until it gives something true or TimeoutMs pass; returns the last value.
template <class F>
auto WaitFor(F&& Check, DWORD TimeoutMs = 5000) -> decltype(Check()) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    auto value = Check();
    if (value || std::chrono::steady_clock::now() >= end) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A visible top-level window of the process with that class and caption (null: any).
HWND FindTopWindow(DWORD ProcessId, const wchar_t* ClassName, const wchar_t* Caption = nullptr);
HWND WaitTopWindow(DWORD ProcessId, const wchar_t* ClassName, const wchar_t* Caption = nullptr,
                   DWORD TimeoutMs = 5000);

// The first descendant (any depth, in stacking order) with that class (null: any) and, unless
// Id is -1, that control ID.
HWND FindChild(HWND Parent, const wchar_t* ClassName, int Id = -1);
// The direct children, topmost first.
std::vector<HWND> Children(HWND Parent);

std::wstring ClassOf(HWND Window);
// WM_GETTEXT through SendMessageTimeout, so a hung program fails the test instead of hanging it.
std::wstring TextOf(HWND Window);
// Sets another process's control text (WM_SETTEXT is marshalled across processes).
void SetTextOf(HWND Window, const std::wstring& Text);

// The window's outer rectangle in its parent's client coordinates (screen ones for null).
RECT RectIn(HWND Window, HWND Parent);
RECT ClientRectOf(HWND Window);
DWORD StyleOf(HWND Window);
DWORD ExStyleOf(HWND Window);
bool IsShown(HWND Window);  // WS_VISIBLE on the window itself, whatever its parent's state

int ProgressPosition(HWND Bar);
std::pair<int, int> ProgressRange(HWND Bar);

// The window with the keyboard focus in the thread that owns Window.
HWND FocusOf(HWND Window);
// The text of the window that owns a form: the application title shown on the taskbar.
std::wstring TaskbarTitle(HWND Form);

// Whether the window's thread handles a message sent to it within TimeoutMs.
bool Answers(HWND Window, DWORD TimeoutMs);

// Posted, so that a click that opens a modal dialog does not block the driver.
void PostClick(HWND Button);
void PostClose(HWND Window);

// Esc, as a key press posted to the window with the focus.
void PostEsc(HWND Window);

// Drops Names on Window (WM_DROPFILES) as the shell would: the HDROP, a DROPFILES block with the
// wide names, is written into the receiving process, which frees it.
void PostDrop(HWND Window, const std::vector<std::wstring>& Names);

// Message boxes: a top-level #32770 whose caption is the box caption.
HWND WaitMessageBox(DWORD ProcessId, const std::wstring& Caption, DWORD TimeoutMs = 5000);
std::wstring MessageBoxText(HWND Box);
// True when the box's icon looks exactly like the system icon named by Icon (IDI_HAND, ...).
bool MessageBoxIconIs(HWND Box, LPCWSTR Icon);
void PressButton(HWND Dialog, int Id);
inline void PressOk(HWND Box) {
  PressButton(Box, IDOK);
}

// The file-open dialog: a #32770 with a file-name Edit (ID 1148).
HWND WaitOpenDialog(DWORD ProcessId, DWORD TimeoutMs = 5000);
HWND OpenDialogNameEdit(HWND Dialog);
void TypeFileName(HWND Dialog, const std::wstring& Path);
inline void PressOpen(HWND Dialog) {
  PressButton(Dialog, IDOK);
}
inline void PressCancel(HWND Dialog) {
  PressButton(Dialog, IDCANCEL);
}
// True once the window is gone or hidden.
bool WaitGone(HWND Window, DWORD TimeoutMs = 5000);

// The clipboard as another program fills it: Text, or nothing at all. Throws std::runtime_error
// when the clipboard cannot be opened or takes nothing.
void CopyText(const std::wstring& Text);
void EmptyClipboardOfText();
// The process whose window owns the clipboard (0: none). Asks nothing of the owner.
DWORD ClipboardOwnerProcess();

// The colour the screen shows at a point of the window's client area.
COLORREF ScreenPixel(HWND Window, int X, int Y);

// Saves what the screen shows inside the window's outer rectangle. Throws std::runtime_error
// when the picture cannot be taken or written.
void SaveScreenshot(HWND Window, const std::wstring& PngPath);

// A path as Windows programs see it: a Unix absolute path (the build's own, under Wine) becomes
// the same path on drive Z:.
std::wstring WindowsPath(const std::string& Path);

}  // namespace Driver
