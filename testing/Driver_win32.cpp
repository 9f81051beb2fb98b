// Test driver for Windows programs: processes, window search, reads and clicks, screenshots.
#include "testing/Driver_win32.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/Utf8.h"
#include "base/KernelHandle_win32.h"
#include "win32/GdiHandles_win32.h"
#include "testing/Png.h"

namespace Driver {

namespace {

// A program that does not answer within this time counts as hung.
constexpr UINT kSendTimeoutMs = 3000;

// The code is read here, not passed in, so a caller must get here before another system call on
// the same thread replaces the last error.
[[noreturn]] void Fail(const std::string& What) {
  throw std::runtime_error(What + " (system error " + std::to_string(GetLastError()) + ")");
}

// The return value of the call tells whether the window answered; the message's own answer arrives
// through result. So a message that answers 0 is a normal result here, while a timeout, a hung
// receiver or a dead window throws.
LRESULT Send(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(Window, Message, WParam, LParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result))
    Fail("SendMessageTimeout " + std::to_string(Message));
  return static_cast<LRESULT>(result);
}

// The id starts at 0 and stays 0 when the window is gone, so a window that vanishes during a
// search matches no started program.
DWORD ProcessOf(HWND Window) {
  DWORD id = 0;
  GetWindowThreadProcessId(Window, &id);
  return id;
}

// What a search looks for and what it found, in one struct because EnumWindows hands its callback
// a single value. It can live on the caller's stack, since EnumWindows returns only after the last
// callback.
struct TopSearch {
  DWORD processId;
  const wchar_t* className;
  const wchar_t* caption;
  HWND found;
};

// TRUE asks for the next window, FALSE ends the search. The order matters: the caption is read by
// sending a message, so it comes last, and windows of other processes, which may be slow to
// answer, are not asked.
BOOL CALLBACK MatchTop(HWND Window, LPARAM Param) {
  auto* s = reinterpret_cast<TopSearch*>(Param);
  if (ProcessOf(Window) != s->processId || !IsWindowVisible(Window)) return TRUE;
  // One side is a std::wstring, so this compares characters, not pointers.
  if (s->className && ClassOf(Window) != s->className) return TRUE;
  if (s->caption && TextOf(Window) != s->caption) return TRUE;
  s->found = Window;
  return FALSE;
}

// Message boxes and other dialogs share the class, so the file name field decides. A dialog that
// has not created its field yet is passed over, and WaitOpenDialog finds it on a later try. Unlike
// MatchTop, this needs a className and ignores the caption.
BOOL CALLBACK MatchOpenDialog(HWND Window, LPARAM Param) {
  auto* s = reinterpret_cast<TopSearch*>(Param);
  if (ProcessOf(Window) != s->processId || !IsWindowVisible(Window) || ClassOf(Window) != s->className ||
      !OpenDialogNameEdit(Window))
    return TRUE;
  s->found = Window;
  return FALSE;
}

}  // namespace

TProcess TProcess::Start(const std::wstring& CommandLine) {
  std::wstring line = CommandLine;  // CreateProcessW may write into it
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    Fail("CreateProcess " + ToUtf8(CommandLine));
  // The thread handle is not needed, but it is ours to close; closing it leaves the thread
  // running. The process handle goes to the returned object.
  const TProcessHandle thread(pi.hThread);
  return TProcess(pi.hProcess, pi.dwProcessId);
}

// The process changes hands without being ended, and the source's id drops to 0.
TProcess::TProcess(TProcess&& Other) noexcept
    : process_(std::move(Other.process_)), id_(std::exchange(Other.id_, 0)) {}

// The process held so far is ended before the other is taken over. Without the self test,
// assigning an object to itself would kill its own process.
TProcess& TProcess::operator=(TProcess&& Other) noexcept {
  if (this != &Other) {
    Kill();
    process_ = std::move(Other.process_);
    id_ = std::exchange(Other.id_, 0);
  }
  return *this;
}

TProcess::~TProcess() {
  Kill();
}

// A timeout of 0 just looks. Nothing also comes back for an object without a process, which
// includes one after Kill: the handle is gone by then, so a test that wants the exit code must ask
// before killing.
std::optional<DWORD> TProcess::WaitExit(DWORD TimeoutMs) {
  if (!process_ || WaitForSingleObject(process_.Get(), TimeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.Get(), &code)) Fail("GetExitCodeProcess");
  return code;
}

// Running out of time and a failed wait, as for a program without a message queue, both give
// false.
bool TProcess::WaitIdle(DWORD TimeoutMs) {
  return process_ && WaitForInputIdle(process_.Get(), TimeoutMs) == 0;
}

void TProcess::Kill() noexcept {
  if (!process_) return;
  // A wait of 0 ms tells whether the process still runs; one that has already ended keeps its own
  // exit code.
  if (WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.Get(), 99);
    // TerminateProcess just starts the ending. The wait of up to 5 seconds lets the process really
    // go, and with it its windows and open files, before the next test step.
    WaitForSingleObject(process_.Get(), 5000);
  }
  // With the handle released, a second Kill, such as the one from the destructor, returns at once.
  process_.Reset();
}

HWND FindTopWindow(DWORD ProcessId, const wchar_t* ClassName, const wchar_t* Caption) {
  TopSearch s{ProcessId, ClassName, Caption, nullptr};
  // The result is ignored on purpose: EnumWindows also returns FALSE when the callback stops it,
  // which here means success. found stays null when nothing matched.
  EnumWindows(&MatchTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Gives null, not an exception, when the time runs out, so the caller has to check.
HWND WaitTopWindow(DWORD ProcessId, const wchar_t* ClassName, const wchar_t* Caption, DWORD TimeoutMs) {
  return WaitFor([&] { return FindTopWindow(ProcessId, ClassName, Caption); }, TimeoutMs);
}

// Each child is tested first, then everything inside it, then its next sibling. A match deep
// inside the first child therefore wins over a match that is the second child itself. Parent is
// not tested.
HWND FindChild(HWND Parent, const wchar_t* ClassName, int Id) {
  for (HWND child = GetWindow(Parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((!ClassName || ClassOf(child) == ClassName) && (Id == -1 || GetDlgCtrlID(child) == Id)) return child;
    if (HWND inner = FindChild(child, ClassName, Id)) return inner;
  }
  return nullptr;
}

std::vector<HWND> Children(HWND Parent) {
  std::vector<HWND> list;
  for (HWND child = GetWindow(Parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    list.push_back(child);
  return list;
}

// The buffer starts zeroed, so a window that is gone gives an empty name instead of garbage.
std::wstring ClassOf(HWND Window) {
  wchar_t name[256] = {};
  GetClassNameW(Window, name, 256);
  return name;
}

// The system carries the WM_GETTEXT buffer across processes, so a pointer into this process works.
// For a text of 5 characters the buffer holds 6, the last for the closing NUL, and the window
// reports 5 copied.
std::wstring TextOf(HWND Window) {
  const auto length = static_cast<std::size_t>(Send(Window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto copied = static_cast<std::size_t>(
      Send(Window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data())));
  // The text can change between the two messages. If it shrank from 5 to 3, copied is 3 and the
  // unused rest is cut off; if it grew, the first 5 characters remain.
  text.resize(std::min(copied, length));
  return text;
}

// Throws when the window does not answer; a control that answers but refuses the text goes
// unnoticed.
void SetTextOf(HWND Window, const std::wstring& Text) {
  Send(Window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
}

RECT RectIn(HWND Window, HWND Parent) {
  RECT r{};
  if (!GetWindowRect(Window, &r)) Fail("GetWindowRect");
  // A RECT is laid out as two points, so both corners are converted in one call. With the parent's
  // client area starting at (100, 200) on the screen, a corner at (110, 220) becomes (10, 20).
  if (Parent) MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT ClientRectOf(HWND Window) {
  RECT r{};
  if (!GetClientRect(Window, &r)) Fail("GetClientRect");
  return r;
}

// Read without sending a message, so it works on a busy program too. A window that is gone gives
// 0, and IsShown then says false.
DWORD StyleOf(HWND Window) {
  return static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_STYLE));
}
DWORD ExStyleOf(HWND Window) {
  return static_cast<DWORD>(GetWindowLongPtrW(Window, GWL_EXSTYLE));
}
bool IsShown(HWND Window) {
  return (StyleOf(Window) & WS_VISIBLE) != 0;
}

// The message carries no pointer, so it needs no memory shared with the other process.
int ProgressPosition(HWND Bar) {
  return static_cast<int>(Send(Bar, PBM_GETPOS, 0, 0));
}

// The low limit comes first, the high one second.
std::pair<int, int> ProgressRange(HWND Bar) {
  // With no PBRANGE pointer (which would not cross processes) the limit comes back as the result.
  return {static_cast<int>(Send(Bar, PBM_GETRANGE, TRUE, 0)),
          static_cast<int>(Send(Bar, PBM_GETRANGE, FALSE, 0))};
}

// GetFocus would see just the driver's own thread; this call looks into the other program's. The
// result is null when no window of that thread has the focus.
HWND FocusOf(HWND Window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(Window, nullptr), &info)) Fail("GetGUIThreadInfo");
  return info.hwndFocus;
}

std::wstring TaskbarTitle(HWND Form) {
  HWND owner = GetWindow(Form, GW_OWNER);
  if (!owner) throw std::runtime_error("the form has no owner window");
  return TextOf(owner);
}

// WM_NULL has no effect on the receiver. SMTO_NORMAL waits the full time even for a window the
// system already takes for hung, and a missing answer is false here, not an exception as in Send.
bool Answers(HWND Window, DWORD TimeoutMs) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(Window, WM_NULL, 0, 0, SMTO_NORMAL, TimeoutMs, &result) != 0;
}

// Success means that the click is queued, not that it was handled, so a test has to wait for its
// effect.
void PostClick(HWND Button) {
  if (!PostMessageW(Button, BM_CLICK, 0, 0)) Fail("PostMessage BM_CLICK");
}

void PostClose(HWND Window) {
  if (!PostMessageW(Window, WM_CLOSE, 0, 0)) Fail("PostMessage WM_CLOSE");
}

// Posting takes the key through the program's own message loop, where dialog keys are handled; a
// sent message would bypass that. The 1 is the repeat count.
void PostEsc(HWND Window) {
  if (!PostMessageW(Window, WM_KEYDOWN, VK_ESCAPE, 1)) Fail("PostMessage WM_KEYDOWN");
}

void PostDrop(HWND Window, const std::vector<std::wstring>& Names) {
  // A global handle means nothing in another process, so the block is made in the receiver's
  // own memory. Fixed memory is its own handle, which DragQueryFileW locks as it is; freeing it
  // there fails quietly under Wine, where this runs (the shell does the same from inside the
  // receiver on Windows).
  std::vector<wchar_t> names;
  // Each name ends with a NUL and one more NUL ends the list. The names "a" and "bc" take 6
  // characters or 12 bytes, which after the 20 bytes of the header make a block of 32.
  for (const auto& name : Names) {
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(L'\0');
  }
  names.push_back(L'\0');
  std::vector<std::uint8_t> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  DROPFILES header{};
  // The offset from the start of the block to the first name. The drop point stays at (0, 0).
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));

  // Just the rights that VirtualAllocEx and WriteProcessMemory need.
  TProcessHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, ProcessOf(Window)));
  if (!process.Get()) Fail("OpenProcess");
  void* remote =
      VirtualAllocEx(process.Get(), nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) Fail("VirtualAllocEx");
  if (!WriteProcessMemory(process.Get(), remote, block.data(), block.size(), nullptr))
    Fail("WriteProcessMemory");
  if (!PostMessageW(Window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0))
    Fail("PostMessage WM_DROPFILES");
}

HWND WaitMessageBox(DWORD ProcessId, const std::wstring& Caption, DWORD TimeoutMs) {
  return WaitTopWindow(ProcessId, L"#32770", Caption.c_str(), TimeoutMs);
}

// A missing text control throws, so that it cannot pass for a box with an empty text.
std::wstring MessageBoxText(HWND Box) {
  HWND text = GetDlgItem(Box, 0xFFFF);
  if (!text) throw std::runtime_error("no text in the message box");
  return TextOf(text);
}

bool MessageBoxIconIs(HWND Box, LPCWSTR Icon) {
  // Icon handles do not cross processes here, so compare pictures: what the screen shows in
  // the box's icon control against the same system icon drawn on the same background.
  HWND control = GetDlgItem(Box, 1088);
  if (!control) return false;
  // Screen coordinates, because the picture is copied from the screen's DC.
  const RECT r = RectIn(control, nullptr);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  TWindowDC screen(nullptr);
  TMemoryDC shown(CreateCompatibleDC(screen.Get())), drawn(CreateCompatibleDC(screen.Get()));
  // Made from the screen's DC, not from the new memory DCs: those start out with a monochrome
  // bitmap, and a bitmap compatible with them would lose the colours.
  TBitmapHandle shownBits(CreateCompatibleBitmap(screen.Get(), w, h)),
      drawnBits(CreateCompatibleBitmap(screen.Get(), w, h));
  if (!shown || !drawn || !shownBits || !drawnBits) Fail("GDI objects for the icon comparison");
  {
    // The block ends both selections before GetDIBits, which requires that the bitmap is not
    // selected into a DC.
    TSelectObject a(shown.Get(), shownBits.Get()), b(drawn.Get(), drawnBits.Get());
    // This takes whatever is on the screen there, so a window covering the box's icon makes the
    // comparison fail.
    BitBlt(shown.Get(), 0, 0, w, h, screen.Get(), r.left, r.top, SRCCOPY);
    const RECT all{0, 0, w, h};
    FillRect(drawn.Get(), &all, GetSysColorBrush(COLOR_BTNFACE));
    // Width and height 0 together with DI_DEFAULTSIZE draw the icon at the system's standard size.
    DrawIconEx(drawn.Get(), 0, 0, LoadIconW(nullptr, Icon), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
  }
  BITMAPINFO bi{};
  // The negative height asks for rows from top to bottom. At 32 bits a pixel the rows have no
  // padding, so w * h values hold the picture.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<DWORD> a(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)), b(a.size());
  GetDIBits(shown.Get(), shownBits.Get(), 0, static_cast<UINT>(h), a.data(), &bi, DIB_RGB_COLORS);
  GetDIBits(drawn.Get(), drawnBits.Get(), 0, static_cast<UINT>(h), b.data(), &bi, DIB_RGB_COLORS);
  std::size_t differing = 0;
  // The top byte of a pixel is unused and may hold anything, so it is masked out: 0xFF102030 and
  // 0x00102030 count as equal. A single differing pixel makes the result false.
  for (std::size_t i = 0; i < a.size(); ++i) differing += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return differing == 0;
}

void PressButton(HWND Dialog, int Id) {
  // Only a Button: the open dialog's list view and toolbar share ID 1.
  HWND button = FindChild(Dialog, L"Button", Id);
  if (!button) throw std::runtime_error("no button " + std::to_string(Id) + " in the dialog");
  PostClick(button);
}

HWND OpenDialogNameEdit(HWND Dialog) {
  return FindChild(Dialog, L"Edit", 1148);
}

HWND WaitOpenDialog(DWORD ProcessId, DWORD TimeoutMs) {
  return WaitFor(
      [&] {
        // A fresh search for each try. The class has to be given, because MatchOpenDialog compares
        // it without a null check.
        TopSearch s{ProcessId, L"#32770", nullptr, nullptr};
        EnumWindows(&MatchOpenDialog, reinterpret_cast<LPARAM>(&s));
        return s.found;
      },
      TimeoutMs);
}

// Fills in the field without confirming; the dialog stays open until a button is pressed.
void TypeFileName(HWND Dialog, const std::wstring& Path) {
  HWND edit = OpenDialogNameEdit(Dialog);
  if (!edit) throw std::runtime_error("no file name field in the dialog");
  SetTextOf(edit, Path);
}

bool WaitGone(HWND Window, DWORD TimeoutMs) {
  return WaitFor([&] { return !IsWindow(Window) || !IsWindowVisible(Window); }, TimeoutMs);
}

namespace {

// Runs on the thread of the window that is to own the clipboard. A null Text leaves the clipboard
// empty.
void FillClipboard(HWND Owner, const std::wstring* Text) {
  bool open = false;
  // Opening fails while another program has the clipboard open, so it is tried 50 times, 10 ms
  // apart, for about half a second.
  for (int attempt = 0; attempt < 50 && !open; ++attempt) {
    open = OpenClipboard(Owner) != FALSE;
    if (!open) Sleep(10);
  }
  if (!open) Fail("OpenClipboard");
  // This also makes Owner the clipboard's owner, so it has to come before SetClipboardData.
  EmptyClipboard();
  if (Text) {
    // The format ends with a NUL, which is counted: "ab" takes 6 bytes.
    const std::size_t bytes = (Text->size() + 1) * sizeof(wchar_t);
    // SetClipboardData requires movable memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void* data = memory ? GlobalLock(memory) : nullptr;
    if (data) {
      std::memcpy(data, Text->c_str(), bytes);
      GlobalUnlock(memory);
    }
    if (!data || !SetClipboardData(CF_UNICODETEXT, memory)) {
      // The memory is still ours after a failure. After a success it belongs to the system and
      // must not be freed.
      if (memory) GlobalFree(memory);
      // Closed before throwing, or every other program would stay locked out.
      CloseClipboard();
      Fail("SetClipboardData");
    }
  }
  CloseClipboard();
}

// A fill asked of the owner's thread, and how it went.
struct TFill {
  // Points to the caller's string, which is not copied; null asks for an empty clipboard.
  const std::wstring* Text;
  // Empty after a fill that went well.
  std::string Failure;
};
constexpr UINT kFillMessage = WM_APP + 1;

// No exception may leave a window procedure, so a failure travels back as text. The last error
// belongs to the thread, so its number has to be put into words here, before the sender's thread
// takes over.
LRESULT CALLBACK OwnerProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message != kFillMessage) return DefWindowProcW(Window, Message, WParam, LParam);
  auto* fill = reinterpret_cast<TFill*>(LParam);
  try {
    FillClipboard(Window, fill->Text);
  } catch (const std::exception& e) {
    fill->Failure = e.what();
  }
  return 0;
}

// The driver's own window, as the clipboard's owner: a copy without an owner is refused by Windows.
// It lives on a thread of its own that handles its messages, as a program's window does: under
// Wine a reader of the clipboard asks its owner, and an owner that does not answer holds every
// reader for seconds, while a test's thread sleeps in its waits.
HWND ClipboardOwner() {
  // Made at the first use and kept. If the setup throws, nothing is stored and the next call tries
  // again.
  static const HWND owner = [] {
    HWND window = nullptr;
    const TKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready) Fail("CreateEvent");
    // A window belongs to the thread that creates it, so it is created and served in here. The
    // event is taken as a bare handle, by value.
    std::thread([&window, event = ready.Get()] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = &OwnerProc;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"qm_driver_clipboard";
      RegisterClassW(&windowClass);
      // A message-only window: it is not shown, and EnumWindows does not find it.
      HWND made = CreateWindowExW(0, L"qm_driver_clipboard", L"qm_driver", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
      // Stored before the event is set, so the waiting thread reads the finished value. On failure
      // that is null, which it reports as an error.
      window = made;
      // The starter's frame is left alone from here on: it may be gone.
      SetEvent(event);
      if (!made) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }).detach();
    if (WaitForSingleObject(ready.Get(), 10000) != WAIT_OBJECT_0 || !window)
      throw std::runtime_error("no clipboard owner window");
    return window;
  }();
  return owner;
}

// Two failures are told apart: an owner that did not answer within 10 seconds, well above the half
// second spent on opening the clipboard, and an answer that carries an error text.
void FillClipboard(const std::wstring* Text) {
  TFill fill{Text, {}};
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(ClipboardOwner(), kFillMessage, 0, reinterpret_cast<LPARAM>(&fill), SMTO_NORMAL,
                           10000, &ignored))
    Fail("SendMessageTimeout to the clipboard owner");
  if (!fill.Failure.empty()) throw std::runtime_error(fill.Failure);
}

}  // namespace

// The pointer is not null even for an empty string, so that puts an empty text on the clipboard,
// while EmptyClipboardOfText leaves no text there at all.
void CopyText(const std::wstring& Text) {
  FillClipboard(&Text);
}

// Removes every format, not just text, and leaves the driver's window as the owner.
void EmptyClipboardOfText() {
  FillClipboard(nullptr);
}

DWORD ClipboardOwnerProcess() {
  HWND owner = GetClipboardOwner();
  return owner ? ProcessOf(owner) : 0;
}

// Reads the finished screen, so a window lying on top gives its own colour. A point off the screen
// gives CLR_INVALID. The value has red in its lowest byte.
COLORREF ScreenPixel(HWND Window, int X, int Y) {
  POINT p{X, Y};
  ClientToScreen(Window, &p);
  TWindowDC screen(nullptr);
  return GetPixel(screen.Get(), p.x, p.y);
}

void SaveScreenshot(HWND Window, const std::wstring& PngPath) {
  const RECT r = RectIn(Window, nullptr);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) throw std::runtime_error("nothing to capture");
  TWindowDC screen(nullptr);
  TMemoryDC memory(CreateCompatibleDC(screen.Get()));
  TBitmapHandle bitmap(CreateCompatibleBitmap(screen.Get(), w, h));
  if (!memory || !bitmap) Fail("GDI objects for the screenshot");
  {
    TSelectObject selected(memory.Get(), bitmap.Get());
    if (!BitBlt(memory.Get(), 0, 0, w, h, screen.Get(), r.left, r.top, SRCCOPY)) Fail("BitBlt");
  }
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (!GetDIBits(memory.Get(), bitmap.Get(), 0, static_cast<UINT>(h), bgrx.data(), &bi, DIB_RGB_COLORS))
    Fail("GetDIBits");
  std::vector<std::uint8_t> rgb;
  rgb.reserve(bgrx.size() / 4 * 3);
  // GDI delivers blue, green, red and an unused byte; the PNG gets red, green, blue. The bytes 10
  // 20 30 00 become 30 20 10.
  for (std::size_t i = 0; i < bgrx.size(); i += 4) rgb.insert(rgb.end(), {bgrx[i + 2], bgrx[i + 1], bgrx[i]});
  const std::vector<std::uint8_t> png =
      EncodePng(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), rgb);
  TFileHandle file(
      CreateFileW(PngPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail("CreateFile " + ToUtf8(PngPath));
  DWORD written = 0;
  // A short write counts as a failure, and so does a failing Close. The tests run in this order,
  // so the file is closed here just when all of it was written.
  if (!WriteFile(file.Get(), png.data(), static_cast<DWORD>(png.size()), &written, nullptr) ||
      written != png.size() || !file.Close())
    Fail("WriteFile " + ToUtf8(PngPath));
}

// "/tmp/a.png" becomes "Z:\tmp\a.png", while a relative path keeps its slashes. Bytes are widened
// one by one without decoding, so the path has to be ASCII.
std::wstring WindowsPath(const std::string& Path) {
  std::wstring wide(Path.begin(), Path.end());
  if (!wide.empty() && wide.front() == L'/') {
    for (auto& c : wide)
      if (c == L'/') c = L'\\';
    wide.insert(0, L"Z:");
  }
  return wide;
}

}  // namespace Driver
