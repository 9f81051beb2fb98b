// In-process tests of TForm1 and its class layer: what only the program's own thread sees.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmark/Unit1.h"
#include "crc32/crc32.h"
#include "win32/Application_win32.h"
#include "win32/Clipboard_win32.h"
#include "win32/Cursor_win32.h"
#include "win32/ErrorBox_win32.h"
#include "win32/GdiHandles_win32.h"
#include "win32/SysUtils_win32.h"
#include "tests/quillmark/CtrlC_win32.h"
#include "tests/quillmark/KnownFiles.h"
#include "testing/Driver_win32.h"
#include "testing/TempFolder_win32.h"

namespace {

HCURSOR SystemCursor(LPCWSTR Id) {
  return LoadCursorW(nullptr, Id);
}

std::wstring WindowText(HWND Window) {
  wchar_t text[512] = {};
  GetWindowTextW(Window, text, 512);
  return text;
}

bool SameRect(HWND A, HWND B) {
  RECT a, b;
  GetWindowRect(A, &a);
  GetWindowRect(B, &b);
  return EqualRect(&a, &b) != FALSE;
}

// The window as it was at one move of the bar, seen from inside the pass.
struct TSnapshot {
  int Position;
  bool BarVisible;
  bool BarOverResult;
  bool Hourglass;
  std::wstring Title;
};

// Watches the PBM_SETPOS that ShowProgress sends to the bar, which happens inside the pass, and
// runs OnMove there. A WH_CALLWNDPROC hook sees a message before the bar handles it.
class TPassWatch {
 public:
  TPassWatch() : hook_(SetWindowsHookExW(WH_CALLWNDPROC, &Proc, nullptr, GetCurrentThreadId())) {
    Snapshots().clear();
    OnMove() = nullptr;
  }
  ~TPassWatch() {
    UnhookWindowsHookEx(hook_);
    OnMove() = nullptr;
  }
  TPassWatch(const TPassWatch&) = delete;
  TPassWatch& operator=(const TPassWatch&) = delete;
  bool Installed() const { return hook_ != nullptr; }

  static std::vector<TSnapshot>& Snapshots() {
    static std::vector<TSnapshot> list;
    return list;
  }
  static std::function<void()>& OnMove() {
    static std::function<void()> f;
    return f;
  }

 private:
  static LRESULT CALLBACK Proc(int Code, WPARAM WParam, LPARAM LParam) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(LParam);
    if (Code == HC_ACTION && m->message == PBM_SETPOS && m->hwnd == Form1->ProgressCRC->Handle()) {
      Snapshots().push_back({static_cast<int>(m->wParam), Form1->ProgressCRC->Visible(),
                             SameRect(Form1->ProgressCRC->Handle(), Form1->CRC32Text->Handle()),
                             GetCursor() == SystemCursor(IDC_WAIT), WindowText(Application->Handle())});
      if (OnMove()) OnMove()();
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
  }
  HHOOK hook_;
};

// Stops every dialog (#32770) of this thread from being created and counts the attempts: a
// click that reaches Button1Click tries to open the file dialog, and nothing blocks the test.
class TDialogBlocker {
 public:
  TDialogBlocker() : hook_(SetWindowsHookExW(WH_CBT, &Proc, nullptr, GetCurrentThreadId())) { Count() = 0; }
  ~TDialogBlocker() { UnhookWindowsHookEx(hook_); }
  TDialogBlocker(const TDialogBlocker&) = delete;
  TDialogBlocker& operator=(const TDialogBlocker&) = delete;
  static int& Count() {
    static int count = 0;
    return count;
  }

 private:
  static LRESULT CALLBACK Proc(int Code, WPARAM WParam, LPARAM LParam) {
    if (Code == HCBT_CREATEWND) {
      wchar_t name[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(WParam), name, 16);
      if (std::wstring(name) == L"#32770") {
        ++Count();
        return 1;
      }
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
  }
  HHOOK hook_;
};

// Points this program's import of Function from Dll at Replacement while it lives. Every call the
// program's code makes into a system DLL goes through its import table, so the calls of the class
// layer land there; the replacement can pass them on to Original().
class TImportPatch {
 public:
  TImportPatch(const char* Dll, const char* Function, void* Replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name; ++dll) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + dll->Name), Dll) != 0) continue;
      auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
      auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
      for (; name->u1.AddressOfData; ++name, ++slot) {
        if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), Function) != 0) continue;
        slot_ = reinterpret_cast<void**>(&slot->u1.Function);
        original_ = Swap(Replacement);
        return;
      }
    }
  }
  ~TImportPatch() {
    if (slot_) Swap(original_);
  }
  TImportPatch(const TImportPatch&) = delete;
  TImportPatch& operator=(const TImportPatch&) = delete;
  bool Installed() const { return slot_ != nullptr; }
  void* Original() const { return original_; }

 private:
  void* Swap(void* Value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
    void* previous = *slot_;
    *slot_ = Value;
    VirtualProtect(slot_, sizeof(void*), protection, &protection);
    return previous;
  }
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// The message filter's calls, each passed on to the system and recorded with its result.
struct TFilterCall {
  HWND Window;
  UINT Message;
  DWORD Action;
  BOOL Result;
  bool operator==(const TFilterCall&) const = default;
};
using TFilterFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
TFilterFunction realFilter = nullptr;
std::vector<TFilterCall> filterCalls;

BOOL WINAPI RecordFilter(HWND Window, UINT Message, DWORD Action, PCHANGEFILTERSTRUCT Status) {
  const BOOL result = realFilter(Window, Message, Action, Status);
  filterCalls.push_back({Window, Message, Action, result});
  return result;
}

void PostEsc() {
  PostMessageW(Form1->Button1->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
}

// A real HDROP, as the shell hands one over: DROPFILES followed by the wide names, each ended by
// a NUL, and one more NUL after the last. The receiver frees it.
HDROP MakeDrop(const std::vector<std::wstring>& Names) {
  std::size_t chars = 1;
  for (const auto& name : Names) chars += name.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  if (!memory) return nullptr;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& name : Names) {
    name.copy(text, name.size());
    text += name.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void PostDrop(const std::vector<std::wstring>& Names) {
  PostMessageW(Form1->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(Names)), 0);
}

// Checks Path and runs Action once, when the bar first stands between 0 and 100: in the middle
// of the check, with most of the file still to read.
void CheckActingMidway(const std::wstring& Path, const std::function<void()>& Action) {
  TPassWatch watch;
  bool acted = false;
  TPassWatch::OnMove() = [&] {
    const int position = TPassWatch::Snapshots().back().Position;
    if (acted || position <= 0 || position >= 100) return;
    acted = true;
    Action();
  };
  Form1->AnalyzeFile(Path);
  EXPECT_TRUE(acted) << "the bar never stood between 0 and 100";
}

class TForm1Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Form1) return;
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();
    Application->ProcessMessages();
  }

  void SetUp() override {
    // Keep the pointer off the window, so that the restored cursor is the arrow.
    SetCursorPos(0, 0);
  }

  // The idle state every check must leave behind.
  void ExpectRestored(const std::wstring& Name) {
    EXPECT_FALSE(Form1->ProgressCRC->Visible());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(GetCursor(), SystemCursor(IDC_ARROW));
    EXPECT_EQ(Application->Title(), L"CRC32: " + Name);
    EXPECT_EQ(WindowText(Application->Handle()), L"CRC32: " + Name);
    EXPECT_EQ(WindowText(Form1->Handle()), L"Quillmark");
  }

  // What the window shows when no check runs.
  void ExpectShown(const std::wstring& File, const std::wstring& Result, const std::wstring& Title) {
    EXPECT_EQ(Form1->FileEdit->Text(), File);
    EXPECT_EQ(Form1->CRC32Text->Text(), Result);
    EXPECT_EQ(WindowText(Application->Handle()), Title);
    EXPECT_FALSE(Form1->ProgressCRC->Visible());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(GetCursor(), SystemCursor(IDC_ARROW));
  }

  TTempFolder folder_;
};

TEST(LayerRules, ExceptionBoxTextAddsAFullStopOnlyAfterACharacterAboveIt) {
  const struct {
    const wchar_t* message;
    const wchar_t* text;
  } cases[] = {
      {L"File not found", L"File not found."},
      {L"I/O error 32", L"I/O error 32."},
      {L"Done.", L"Done."},
      {L"Wow!", L"Wow!"},
      {L"(see above)", L"(see above)"},
      {L"trailing space ", L"trailing space "},
      {L"dash-", L"dash-"},
      {L"slash/", L"slash/."},  // '/' sorts just above '.'
      {L"\u00e9t\u00e9", L"\u00e9t\u00e9."},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.message));
    EXPECT_EQ(ExceptionBoxText(c.message), c.text);
  }
}

TEST(LayerRules, TitleIsTheProgramNameCutAtTheFirstFullStop) {
  const struct {
    const wchar_t* exe;
    const wchar_t* title;
  } cases[] = {
      {L"C:\\Tools\\Quillmark.exe", L"Quillmark"},
      {L"C:\\Tools\\QUILLMARK.EXE", L"Quillmark"},
      {L"C:\\a.b\\my.tool.v2.exe", L"my"},  // the first character keeps its case
      {L"\\\\server\\share\\\u00c4RGER.exe", L"\u00c4rger"},
      {L"noextension", L"noextension"},
      {L"C:\\x\\.hidden.exe", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.exe));
    EXPECT_EQ(TitleFromExeName(c.exe), c.title);
  }
  EXPECT_EQ(Application->Title().empty(), false);
}

TEST(LayerRules, FileExistsOnlyForFiles) {
  TTempFolder folder;
  const std::wstring file = folder.Write(L"\u00fcber.txt", "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(folder.Path()));
  EXPECT_FALSE(FileExists(folder.PathOf(L"missing.txt")));
  EXPECT_FALSE(FileExists(L""));
  EXPECT_FALSE(FileExists(L"No File Selected"));
}

TEST_F(TForm1Test, AnalyzeFileShowsTheCRCAndTheTitle) {
  for (const auto& f : kKnownFiles) {
    SCOPED_TRACE(ToUtf8(f.Name));
    const std::wstring path = folder_.Write(f.Name, std::string(f.Content));
    Form1->AnalyzeFile(path);
    EXPECT_EQ(Form1->FileEdit->Text(), path);
    EXPECT_EQ(Form1->CRC32Text->Text(), f.Shown);
    ExpectRestored(f.Name);
  }
}

// Past MAX_PATH, as a check from the dialog, the command line or a drop: the window shows the path
// as given, and the system gets it in the form it takes at any length.
TEST_F(TForm1Test, PathsLongerThanMaxPathAreCheckedAndDropped) {
  const std::wstring deep = std::wstring(150, L'd') + L"\\" + std::wstring(120, L'\u00e9');
  std::filesystem::create_directories(std::filesystem::path(folder_.PathOf(deep)));
  const std::wstring path = folder_.Write(deep + L"\\long name.txt", "123456789");
  ASSERT_GT(path.size(), std::size_t{300});
  EXPECT_TRUE(FileExists(path));
  Form1->AnalyzeFile(path);
  ExpectShown(path, L"CBF43926", L"CRC32: long name.txt");

  TDialogBlocker blocker;
  Form1->AnalyzeFile(folder_.Write(L"short.txt", "a"));
  PostDrop({path});
  Application->ProcessMessages();
  ExpectShown(path, L"CBF43926", L"CRC32: long name.txt");
  EXPECT_EQ(TDialogBlocker::Count(), 0);
}

TEST_F(TForm1Test, DuringThePassTheBarCoversTheResultUnderAnHourglass) {
  const std::wstring path = folder_.Write(L"large.bin", PatternBytes(kLargeSize));
  TPassWatch watch;
  ASSERT_TRUE(watch.Installed());
  Form1->AnalyzeFile(path);

  // The bar is set to 0 before it shows; then it moves only when the percent changes, to some
  // of the pass's reports (0, 35, 70, 100), always rising, and ends at 100.
  const auto& seen = TPassWatch::Snapshots();
  ASSERT_GE(seen.size(), 2u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 0) {
      EXPECT_EQ(seen[i].Position, 0);
    } else {
      EXPECT_TRUE(seen[i].Position == 35 || seen[i].Position == 70 || seen[i].Position == 100)
          << seen[i].Position;
      EXPECT_GT(seen[i].Position, seen[i - 1].Position);
    }
    EXPECT_EQ(seen[i].BarVisible, i > 0);
    EXPECT_TRUE(seen[i].BarOverResult);
    EXPECT_TRUE(seen[i].Hourglass);
    EXPECT_EQ(seen[i].Title, L"Analyzing");
  }
  EXPECT_EQ(seen.back().Position, 100);
  EXPECT_EQ(Form1->ProgressCRC->Position(), 100);
  EXPECT_EQ(Form1->CRC32Text->Text(), kLargeCRC);
  ExpectRestored(L"large.bin");
}

// Esc and failures between whole checks: a stopped check leaves what the window showed before
// it, whatever that was, with no box and the file closed; Esc with no check does nothing.
TEST_F(TForm1Test, ChecksStopsAndFailuresFollowEachOther) {
  TDialogBlocker blocker;
  const std::wstring good = folder_.Write(L"good.txt", "123456789");
  const std::wstring zeros = folder_.WriteZeros(L"zeros.bin", kGiB);
  const std::wstring missing = folder_.PathOf(L"missing.bin");

  Form1->AnalyzeFile(good);
  ExpectShown(good, L"CBF43926", L"CRC32: good.txt");
  PostEsc();
  Application->ProcessMessages();
  ExpectShown(good, L"CBF43926", L"CRC32: good.txt");

  CheckActingMidway(zeros, PostEsc);
  ExpectShown(good, L"CBF43926", L"CRC32: good.txt");
  EXPECT_FALSE(TTempFolder::HeldOpen(zeros));

  EXPECT_THROW(Form1->AnalyzeFile(missing), EInOutError);
  ExpectShown(missing, L"CBF43926", L"CRC32: missing.bin");
  CheckActingMidway(zeros, PostEsc);
  ExpectShown(missing, L"CBF43926", L"CRC32: missing.bin");
  EXPECT_FALSE(TTempFolder::HeldOpen(zeros));

  // A stop leaves nothing behind that the next check would trip over.
  Form1->AnalyzeFile(zeros);
  ExpectShown(zeros, kOneGiBZerosCRC, L"CRC32: zeros.bin");
  EXPECT_EQ(Application->Title(), L"CRC32: zeros.bin");
  EXPECT_EQ(TDialogBlocker::Count(), 0) << "a box or dialog was opened";
}

TEST_F(TForm1Test, TheFirstDroppedFileIsCheckedAsIfSelected) {
  TDialogBlocker blocker;
  const std::wstring before = folder_.Write(L"before.txt", "123456789");
  const std::wstring one = folder_.Write(L"one.txt", "a");
  const std::wstring two = folder_.Write(L"two.bin", "leading zeros 180081");
  const std::wstring sub = folder_.PathOf(L"a folder");
  std::filesystem::create_directories(std::filesystem::path(sub));
  const struct {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring checked;  // empty: the drop changes nothing
    const wchar_t* result;
  } cases[] = {
      {"OneFile", {one}, one, L"E8B7BE43"},
      {"SeveralFiles", {two, one}, two, L"00009E31"},
      {"AFolderFirst", {sub, one}, one, L"E8B7BE43"},
      {"AFolderAlone", {sub}, L"", nullptr},
      {"NothingThatExists", {folder_.PathOf(L"gone.txt")}, L"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Form1->AnalyzeFile(before);
    PostDrop(c.dropped);
    Application->ProcessMessages();
    if (c.checked.empty()) {
      ExpectShown(before, L"CBF43926", L"CRC32: before.txt");
    } else {
      ExpectShown(c.checked, c.result, L"CRC32: " + c.checked.substr(c.checked.find_last_of(L'\\') + 1));
    }
  }

  // A drop during a check is dropped.
  const std::wstring zeros = folder_.WriteZeros(L"zeros.bin", kGiB);
  CheckActingMidway(zeros, [&] { PostDrop({one}); });
  Application->ProcessMessages();
  ExpectShown(zeros, kOneGiBZerosCRC, L"CRC32: zeros.bin");
  EXPECT_EQ(TDialogBlocker::Count(), 0);
}

// An elevated window gets no drops from the file manager below it unless the three messages of a
// drop pass the integrity filter. Wine has no such filter: its call does nothing and reports
// success, so what is checked here is that the window asks for each message, and the answer.
TEST_F(TForm1Test, TheWindowLetsTheMessagesOfADropThroughTheIntegrityFilter) {
  TImportPatch patch("user32.dll", "ChangeWindowMessageFilterEx", reinterpret_cast<void*>(&RecordFilter));
  ASSERT_TRUE(patch.Installed()) << "no import of ChangeWindowMessageFilterEx";
  realFilter = reinterpret_cast<TFilterFunction>(patch.Original());
  filterCalls.clear();
  const auto form = std::make_unique<TForm1>();
  const HWND window = form->Handle();
  EXPECT_EQ(filterCalls, (std::vector<TFilterCall>{{window, WM_DROPFILES, MSGFLT_ALLOW, TRUE},
                                                   {window, WM_COPYDATA, MSGFLT_ALLOW, TRUE},
                                                   {window, 0x0049, MSGFLT_ALLOW, TRUE}}));
}

TEST_F(TForm1Test, AFailedCheckRestoresTheWindowAndKeepsTheResult) {
  const std::wstring locked = folder_.Write(L"locked.bin", "abc");
  const TFileHandle lock = TTempFolder::Lock(locked);
  const struct {
    std::wstring path;
    const wchar_t* name;
    int code;
  } cases[] = {
      {folder_.PathOf(L"missing.bin"), L"missing.bin", 2},
      {locked, L"locked.bin", 32},
  };
  Form1->AnalyzeFile(folder_.Write(L"before.txt", "123456789"));
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    try {
      Form1->AnalyzeFile(c.path);
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
    }
    EXPECT_EQ(Form1->FileEdit->Text(), c.path);
    EXPECT_EQ(Form1->CRC32Text->Text(), L"CBF43926");
    ExpectRestored(c.name);
  }
}

TEST_F(TForm1Test, ClickEnterAndAltFOpenTheDialogButNotDuringACheck) {
  TDialogBlocker blocker;
  const std::wstring path = folder_.WriteZeros(L"zeros.bin", kGiB);
  const struct {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } inputs[] = {
      {"BM_CLICK", BM_CLICK, 0, 0},
      {"Enter", WM_KEYDOWN, VK_RETURN, 1},
      {"Alt+F", WM_SYSCHAR, 'f', static_cast<LPARAM>(1) << 29},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    HWND target = Form1->Button1->Handle();
    SetFocus(target);

    TDialogBlocker::Count() = 0;
    CheckActingMidway(path, [&] { PostMessageW(target, input.message, input.wparam, input.lparam); });
    Application->ProcessMessages();
    EXPECT_EQ(TDialogBlocker::Count(), 0) << "a click during the check started Select File";
    EXPECT_EQ(Form1->CRC32Text->Text(), kOneGiBZerosCRC);

    // The same input when idle does reach Select File (the blocked dialog fails, and so does the
    // box that would report it).
    PostMessageW(target, input.message, input.wparam, input.lparam);
    Application->ProcessMessages();
    EXPECT_GE(TDialogBlocker::Count(), 1);
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
  }
}

TEST_F(TForm1Test, ADpiChangeScalesLayoutAndFont) {
  const auto rectInPanel = [](TWinControl* Control) {
    RECT r;
    GetWindowRect(Control->Handle(), &r);
    MapWindowPoints(nullptr, Form1->Panel1->Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const auto fontHeight = [] {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Form1->Button1->Handle(), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font.lfHeight;
  };
  const auto textWidth = [](TWinControl* Control) {
    TWindowDC dc(Control->Handle());
    TSelectObject font(dc.Get(),
                       reinterpret_cast<HGDIOBJ>(SendMessageW(Control->Handle(), WM_GETFONT, 0, 0)));
    const std::wstring text = Control->Text();
    SIZE size{};
    GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<LONG>(size.cx);
  };
  RECT window;
  GetWindowRect(Form1->Handle(), &window);
  for (const UINT dpi : {192u, 144u, 96u}) {
    SCOPED_TRACE(dpi);
    const int scale = static_cast<int>(dpi);
    RECT suggested{window.left, window.top, window.left + MulDiv(195, scale, 96),
                   window.top + MulDiv(118, scale, 96)};
    SendMessageW(Form1->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(Form1->Dpi(), dpi);
    const RECT button = rectInPanel(Form1->Button1);
    EXPECT_EQ(button.left, MulDiv(56, scale, 96));
    EXPECT_EQ(button.top, MulDiv(56, scale, 96));
    EXPECT_EQ(button.right - button.left, MulDiv(75, scale, 96));
    EXPECT_EQ(button.bottom - button.top, MulDiv(25, scale, 96));
    EXPECT_TRUE(SameRect(Form1->ProgressCRC->Handle(), Form1->CRC32Text->Handle()));
    EXPECT_EQ(fontHeight(), -MulDiv(11, scale, 96));
    // The caption never gets cut, whatever the font's width at this size.
    const RECT label = rectInPanel(Form1->Label1);
    EXPECT_GE(label.right - label.left, MulDiv(37, scale, 96));
    EXPECT_GE(label.right - label.left, textWidth(Form1->Label1));
    RECT client, panel;
    GetClientRect(Form1->Handle(), &client);
    GetWindowRect(Form1->Panel1->Handle(), &panel);
    EXPECT_EQ(panel.right - panel.left, client.right);
    EXPECT_EQ(panel.bottom - panel.top, client.bottom);
  }
}

// Last: it leaves the application terminated.
TEST_F(TForm1Test, ClosingDuringACheckStopsItAndEndsTheProgram) {
  const std::wstring before = folder_.Write(L"before.txt", "123456789");
  const std::wstring zeros = folder_.WriteZeros(L"zeros.bin", kGiB);
  Form1->AnalyzeFile(before);
  CheckActingMidway(zeros, [] { PostMessageW(Form1->Handle(), WM_CLOSE, 0, 0); });
  ExpectShown(before, L"CBF43926", L"CRC32: before.txt");
  EXPECT_FALSE(TTempFolder::HeldOpen(zeros));
  EXPECT_TRUE(IsWindowVisible(Form1->Handle()));
  EXPECT_TRUE(Application->Terminated());
  Application->Run();  // returns at once: the end was asked for during the check
}

// Handles the window's messages until Done holds; false once Ms have passed.
bool PumpUntil(const std::function<bool()>& Done, DWORD Ms) {
  const ULONGLONG end = GetTickCount64() + Ms;
  for (;;) {
    Application->ProcessMessages();
    if (Done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
}

// Shorter than the seconds that a clipboard call waits on an owner that does not answer (about 5
// under Wine): a key handler that waited on it would take longer.
constexpr ULONGLONG kPromptMs = 2500;

// The window's own copy of the digits is on the clipboard.
bool ResultCopied() {
  return GetClipboardOwner() == Form1->Handle() && ClipboardText(64) == Form1->CRC32Text->Text();
}

// Ctrl+C runs where neither a reader that holds the clipboard open nor an owner that hangs can
// hold up the window; the copy still lands, and no box comes up.
TEST_F(TForm1Test, CtrlCNeverWaitsOnTheClipboardAndNoCopyIsLost) {
  TDialogBlocker blocker;
  Form1->AnalyzeFile(folder_.Write(L"nine.txt", "123456789"));
  ASSERT_EQ(Form1->CRC32Text->Text(), L"CBF43926");
  SetFocus(Form1->Button1->Handle());

  // Another program reads the clipboard and holds it open: for a moment the copy waits for, or
  // for longer, and then the failure is reported as a copy made at once would report it.
  const struct {
    const char* name;
    DWORD holdMs;
    bool lands;
  } holds[] = {{"a moment", 300, true}, {"past the copy's wait", 5000, false}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.name);
    TDialogBlocker::Count() = 0;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(opened, nullptr);
    std::thread reader([opened, &hold] {
      const bool open = OpenClipboard(nullptr) != FALSE;
      SetEvent(opened);
      if (!open) return;
      Sleep(hold.holdMs);
      CloseClipboard();
    });
    const bool ready = WaitForSingleObject(opened, 10000) == WAIT_OBJECT_0;
    CloseHandle(opened);
    if (!ready) {
      reader.join();
      FAIL() << "the reader did not open the clipboard within 10 s";
    }
    EXPECT_LT(PressCtrlC(), kPromptMs);
    EXPECT_TRUE(PumpUntil([] { return ResultCopied() || TDialogBlocker::Count() > 0; }, 10000))
        << "the copy neither landed nor was reported within 10 s";
    reader.join();
    Application->ProcessMessages();
    EXPECT_EQ(ResultCopied(), hold.lands);
    EXPECT_EQ(TDialogBlocker::Count(), hold.lands ? 0 : 1);
  }

  // An owner that renders its text on demand and then stops answering. A read of ours that asked
  // it first holds the clipboard open for as long as it hangs; else emptying the clipboard waits
  // on it. Either way the window goes on, and the copy lands late or is reported.
  {
    TDialogBlocker::Count() = 0;
    Driver::TProcess owner =
        Driver::TProcess::Start(L"\"" + Driver::WindowsPath(QM_HUNG_CLIPBOARD_OWNER_EXE) + L"\" 30");
    ASSERT_TRUE(PumpUntil([&] { return Driver::ClipboardOwnerProcess() == owner.Id(); }, 10000))
        << "the helper did not take the clipboard within 10 s";
    EXPECT_LT(PressCtrlC(), kPromptMs);
    EXPECT_TRUE(PumpUntil([] { return ResultCopied() || TDialogBlocker::Count() > 0; }, 20000))
        << "the copy neither landed nor was reported within 20 s";
  }
}

}  // namespace
