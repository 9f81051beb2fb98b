// End-to-end tests of the Quillmark window, driven from this program through the real dialog.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "base/Utf8.h"
#include "tests/quillmark/KnownFiles.h"
#include "testing/MainWindow_win32.h"
#include "testing/TempFolder_win32.h"
#include "testing/Driver_win32.h"

namespace {

using namespace Driver;

std::wstring ScreenshotPath(const wchar_t* Name) {
  const std::wstring dir = WindowsPath(QM_SCREENSHOT_DIR);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\" + Name;
}

// The running program and its controls, found once for the whole suite.
struct TRunning : TMainWindow {
  TProcess process;
};

class QuillmarkWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Whatever an earlier run left on the clipboard would give these checks a verdict.
    EmptyClipboardOfText();
    TProcess process = TProcess::Start(L"\"" + WindowsPath(QM_QUILLMARK_EXE) + L"\"");
    const TMainWindow window = TMainWindow::Wait(process.Id());
    auto run = std::make_unique<TRunning>(TRunning{window, std::move(process)});
    ASSERT_NE(run->form, nullptr) << "the window did not appear";
    ASSERT_NE(run->panel, nullptr);
    running_ = run.release();
  }

  static void TearDownTestSuite() {
    delete running_;
    running_ = nullptr;
  }

  void SetUp() override {
    if (!running_ || !running_->form) GTEST_SKIP() << "the program did not start";
  }

  static TRunning& R() { return *running_; }

  // Select File, type Path into the real dialog and press Open.
  static void SelectFile(const std::wstring& Path) {
    PostClick(R().button);
    HWND dialog = WaitOpenDialog(R().process.Id());
    ASSERT_NE(dialog, nullptr) << "no file-open dialog";
    TypeFileName(dialog, Path);
    PressOpen(dialog);
    ASSERT_TRUE(WaitGone(dialog)) << "the file-open dialog stayed";
  }

  // The title comes last of what a check shows; the bar hides before it.
  static testing::AssertionResult WaitTitle(const std::wstring& Title) {
    if (WaitFor([&] { return TaskbarTitle(R().form) == Title && !IsShown(R().bar); }))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "after 5 s the title is \"" << ToUtf8(TaskbarTitle(R().form))
                                       << "\", the bar " << (IsShown(R().bar) ? "shown" : "hidden") << "; ";
  }

  // The state every check leaves behind, failed or not.
  static void ExpectIdle(const std::wstring& Name, const std::wstring& File, const std::wstring& Result) {
    EXPECT_EQ(TaskbarTitle(R().form), L"CRC32: " + Name);
    EXPECT_EQ(TextOf(R().form), L"Quillmark");
    EXPECT_FALSE(IsShown(R().bar));
    EXPECT_TRUE(IsWindowEnabled(R().form));
    EXPECT_EQ(TextOf(R().fileEdit), File);
    EXPECT_EQ(TextOf(R().result), Result);
  }

  static inline TRunning* running_ = nullptr;
  TTempFolder folder_;
};

// Runs first: the window as it is before any check.
TEST_F(QuillmarkWindow, IdleWindowMatchesTheDesign) {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  const struct {
    const char* name;
    HWND window;
    HWND parent;
    const wchar_t* className;
    RECT rect;  // left, top, right, bottom in the parent's client area
    const wchar_t* text;
    bool visible;
    DWORD styles;    // all of these set
    DWORD exStyles;  // all of these set
    DWORD noStyles;  // none of these set
    bool grows;      // may be larger than designed, where the font needs more room
  } controls[] = {
      // clang-format off
      {"Label1", R().label, R().panel, L"Static", {8, 12, 45, 25}, L"CRC32:", true,
       child, 0, WS_TABSTOP, true},
      {"Button1", R().button, R().panel, L"Button", {56, 56, 131, 81}, L"Select &File", true,
       child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, false},
      {"FileEdit", R().fileEdit, R().panel, L"Edit", {8, 34, 177, 51}, L"No File Selected", true,
       child | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, 0, WS_BORDER, false},
      {"CRC32Text", R().result, R().panel, L"Edit", {56, 8, 177, 29}, L"--not calculated--", true,
       child | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, WS_BORDER, false},
      {"ProgressCRC", R().bar, R().panel, PROGRESS_CLASSW, {56, 8, 177, 29}, L"", false,
       WS_CHILD | PBS_SMOOTH, 0, WS_TABSTOP, false},
      // clang-format on
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.window, nullptr);
    EXPECT_EQ(ClassOf(c.window), c.className);
    EXPECT_EQ(GetParent(c.window), c.parent);
    const RECT r = RectIn(c.window, c.parent);
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    if (c.grows) {
      EXPECT_GE(r.right, c.rect.right);
      EXPECT_GE(r.bottom, c.rect.bottom);
      EXPECT_LE(r.right, R().result ? RectIn(R().result, c.parent).left : 0) << "runs into the result field";
    } else {
      EXPECT_EQ(r.right, c.rect.right);
      EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    EXPECT_EQ(TextOf(c.window), c.text);
    EXPECT_EQ(IsShown(c.window), c.visible);
    EXPECT_EQ(StyleOf(c.window) & c.styles, c.styles);
    EXPECT_EQ(ExStyleOf(c.window) & c.exStyles, c.exStyles);
    EXPECT_EQ(StyleOf(c.window) & c.noStyles, 0u);
  }
  // The edit without a border must not have the sunken edge either.
  EXPECT_EQ(ExStyleOf(R().fileEdit) & WS_EX_CLIENTEDGE, 0u);
  EXPECT_EQ(ProgressRange(R().bar), std::make_pair(0, 100));

  // The form: designed place and outer size, sizeable, minimise but no maximise; the panel
  // fills its client area.
  const RECT form = RectIn(R().form, nullptr);
  EXPECT_EQ(form.left, 292);
  EXPECT_EQ(form.top, 174);
  EXPECT_EQ(form.right - form.left, 195);
  EXPECT_EQ(form.bottom - form.top, 118);
  const DWORD formStyle = StyleOf(R().form);
  EXPECT_EQ(formStyle & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX),
            DWORD{WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX});
  EXPECT_EQ(formStyle & WS_MAXIMIZEBOX, 0u);
  EXPECT_NE(ExStyleOf(R().form) & WS_EX_ACCEPTFILES, 0u) << "files cannot be dropped on the window";
  const RECT client = ClientRectOf(R().form);
  const RECT panel = RectIn(R().panel, R().form);
  EXPECT_EQ(panel.left, 0);
  EXPECT_EQ(panel.top, 0);
  EXPECT_EQ(panel.right, client.right);
  EXPECT_EQ(panel.bottom, client.bottom);
  EXPECT_TRUE(IsShown(R().panel));

  // Tab order: Button1, FileEdit, CRC32Text (the hidden bar is skipped), and Button1 has the focus.
  EXPECT_EQ(FocusOf(R().form), R().button);
  EXPECT_EQ(GetNextDlgTabItem(R().form, R().button, FALSE), R().fileEdit);
  EXPECT_EQ(GetNextDlgTabItem(R().form, R().fileEdit, FALSE), R().result);
  EXPECT_EQ(GetNextDlgTabItem(R().form, R().result, FALSE), R().button);
  // The bar is stacked above the result field it covers.
  EXPECT_EQ(GetWindow(R().bar, GW_HWNDNEXT), R().fileEdit);

  EXPECT_EQ(TaskbarTitle(R().form), L"Quillmark");
  EXPECT_TRUE(R().process.WaitIdle()) << "not idle within 5 s";
  EXPECT_NO_THROW(SaveScreenshot(R().form, ScreenshotPath(L"idle.png")));
}

TEST_F(QuillmarkWindow, SelectFileChecksTheTypedFile) {
  for (const auto& f : kKnownFiles) {
    SCOPED_TRACE(ToUtf8(f.Name));
    const std::wstring path = folder_.Write(f.Name, std::string(f.Content));
    SelectFile(path);
    ASSERT_TRUE(WaitTitle(L"CRC32: " + std::wstring(f.Name))) << ToUtf8(TaskbarTitle(R().form));
    ExpectIdle(f.Name, path, f.Shown);
  }
  EXPECT_TRUE(R().process.WaitIdle()) << "not idle within 5 s";
  EXPECT_NO_THROW(SaveScreenshot(R().form, ScreenshotPath(L"after-check.png")));
}

TEST_F(QuillmarkWindow, TheDialogOpensOnTheLastFileAndCancelChangesNothing) {
  const std::wstring path = folder_.Write(L"last one.txt", "123456789");
  SelectFile(path);
  ASSERT_TRUE(WaitTitle(L"CRC32: last one.txt"));

  PostClick(R().button);
  HWND dialog = WaitOpenDialog(R().process.Id());
  ASSERT_NE(dialog, nullptr);
  const std::wstring offered = TextOf(OpenDialogNameEdit(dialog));
  EXPECT_NE(offered.find(L"last one.txt"), std::wstring::npos) << ToUtf8(offered);
  PressCancel(dialog);
  ASSERT_TRUE(WaitGone(dialog)) << "the file-open dialog stayed";
  ExpectIdle(L"last one.txt", path, L"CBF43926");
}

TEST_F(QuillmarkWindow, AnUnreadableFileGivesTheBoxAndLeavesTheResult) {
  const std::wstring good = folder_.Write(L"good.txt", "123456789");
  const std::wstring locked = folder_.Write(L"locked.bin", "abc");
  const TFileHandle lock = TTempFolder::Lock(locked);
  const struct {
    std::wstring path;
    const wchar_t* name;
    const wchar_t* text;
    const wchar_t* screenshot;
  } cases[] = {
      {folder_.PathOf(L"missing.bin"), L"missing.bin", L"File not found.", L"failure-box.png"},
      {locked, L"locked.bin", L"I/O error 32.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    SelectFile(good);
    ASSERT_TRUE(WaitTitle(L"CRC32: good.txt"));

    SelectFile(c.path);
    const std::wstring caption = L"CRC32: " + std::wstring(c.name);
    HWND box = WaitMessageBox(R().process.Id(), caption);
    ASSERT_NE(box, nullptr) << "no box captioned " << ToUtf8(caption);
    EXPECT_EQ(MessageBoxText(box), c.text);
    // The box may be found before it has drawn its icon.
    EXPECT_TRUE(WaitFor([&] { return MessageBoxIconIs(box, IDI_HAND); })) << "no error icon within 5 s";
    EXPECT_FALSE(MessageBoxIconIs(box, IDI_EXCLAMATION));
    EXPECT_FALSE(IsWindowEnabled(R().form)) << "the window takes input while the box is up";
    // Behind the box the window is already restored.
    EXPECT_FALSE(IsShown(R().bar));
    EXPECT_EQ(TaskbarTitle(R().form), caption);
    if (c.screenshot) {
      EXPECT_NO_THROW(SaveScreenshot(box, ScreenshotPath(c.screenshot)));
    }
    PressOk(box);
    ASSERT_TRUE(WaitGone(box)) << "the box stayed after OK";
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(R().form) != FALSE; }))
        << "the window still disabled 5 s after the box";
    ExpectIdle(c.name, c.path, L"CBF43926");
  }
}

TEST_F(QuillmarkWindow, MinimisingHidesTheFormBehindTheTaskbarButton) {
  HWND app = GetWindow(R().form, GW_OWNER);
  ASSERT_NE(app, nullptr);
  PostMessageW(R().form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(R().form); }))
      << "not minimised within 5 s";
  PostMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(R().form); }))
      << "not restored within 5 s";
  const RECT form = RectIn(R().form, nullptr);
  EXPECT_EQ(form.right - form.left, 195);
  EXPECT_EQ(form.bottom - form.top, 118);
}

// The check is quick now, but still seen: the title, the bar over the result, and the bar moving.
TEST_F(QuillmarkWindow, TheCheckOfALargeFileShowsAnalyzingAndTheBar) {
  const std::wstring path = folder_.WriteZeros(L"four gib.bin", 4 * kGiB);
  SelectFile(path);
  bool analyzing = false, between = false;
  const bool ended = WaitFor(
      [&] {
        const std::wstring title = TaskbarTitle(R().form);
        if (title == L"Analyzing" && IsShown(R().bar)) {
          analyzing = true;
          const int position = ProgressPosition(R().bar);
          between = between || (position > 0 && position < 100);
        }
        return title == L"CRC32: four gib.bin" && !IsShown(R().bar);
      },
      120000);
  ASSERT_TRUE(ended) << "after 120 s the title is " << ToUtf8(TaskbarTitle(R().form));
  EXPECT_TRUE(analyzing) << "\"Analyzing\" and the bar never seen";
  EXPECT_TRUE(between) << "the bar never seen between 0 and 100";
  ExpectIdle(L"four gib.bin", path, kFourGiBZerosCRC);
}

TEST_F(QuillmarkWindow, EscStopsACheckAndTheWindowShowsWhatItShowedBefore) {
  const std::wstring good = folder_.Write(L"good.txt", "123456789");
  SelectFile(good);
  ASSERT_TRUE(WaitTitle(L"CRC32: good.txt"));
  // Far more than can be read before the Esc arrives.
  const std::wstring huge = folder_.WriteZeros(L"huge.bin", 64 * kGiB);
  SelectFile(huge);
  // A bar past 0 shows the file open and being read. Probing with an exclusive open instead could
  // itself make the program's open fail, with a box for "I/O error 32".
  ASSERT_TRUE(WaitFor([&] {
    return TaskbarTitle(R().form) == L"Analyzing" && ProgressPosition(R().bar) > 0;
  })) << "the check of huge.bin not seen within 5 s; the title is "
      << ToUtf8(TaskbarTitle(R().form))
      << (FindTopWindow(R().process.Id(), L"#32770") ? ", a box is up" : "");
  PostEsc(R().button);
  ASSERT_TRUE(WaitTitle(L"CRC32: good.txt")) << ToUtf8(TaskbarTitle(R().form));
  ExpectIdle(L"good.txt", good, L"CBF43926");
  EXPECT_FALSE(TTempFolder::HeldOpen(huge));
  EXPECT_EQ(FindTopWindow(R().process.Id(), L"#32770"), nullptr) << "a box came up";
  // Esc again, with no check: nothing happens.
  PostEsc(R().button);
  EXPECT_TRUE(R().process.WaitIdle()) << "not idle within 5 s";
  ExpectIdle(L"good.txt", good, L"CBF43926");
}

TEST_F(QuillmarkWindow, ADroppedFileIsChecked) {
  const std::wstring good = folder_.Write(L"good.txt", "123456789");
  const std::wstring dropped = folder_.Write(L"dropped \u00e4.txt", "a");
  SelectFile(good);
  ASSERT_TRUE(WaitTitle(L"CRC32: good.txt"));
  // A folder first: the first dropped name that is a file is checked.
  PostDrop(R().form, {folder_.Path(), dropped});
  ASSERT_TRUE(WaitTitle(L"CRC32: dropped \u00e4.txt")) << ToUtf8(TaskbarTitle(R().form));
  ExpectIdle(L"dropped \u00e4.txt", dropped, L"E8B7BE43");
}

// Past MAX_PATH, which a Windows with its default settings takes only in the "\\?\" form: a drop.
// The window shows the path as given. (Not through the dialog: Wine 8's own dialog overruns a
// MAX_PATH buffer of its own on such a name and takes the program down.)
TEST_F(QuillmarkWindow, ADroppedPathLongerThanMaxPathIsChecked) {
  const std::wstring deep = std::wstring(150, L'd') + L"\\" + std::wstring(120, L'\u00e9');
  std::filesystem::create_directories(std::filesystem::path(folder_.PathOf(deep)));
  const std::wstring path = folder_.Write(deep + L"\\long name.txt", "123456789");
  ASSERT_GT(path.size(), std::size_t{300});
  const std::wstring good = folder_.Write(L"good.txt", "a");
  SelectFile(good);
  ASSERT_TRUE(WaitTitle(L"CRC32: good.txt"));
  PostDrop(R().form, {path});
  ASSERT_TRUE(WaitTitle(L"CRC32: long name.txt")) << ToUtf8(TaskbarTitle(R().form));
  ExpectIdle(L"long name.txt", path, L"CBF43926");
}

// The colours and words of the verdict come from the program; here they are seen from outside, on
// the screen, with this program in the place of the one the user copies from.
constexpr COLORREF kGreen = RGB(96, 208, 96);
constexpr COLORREF kRed = RGB(240, 96, 96);

TEST_F(QuillmarkWindow, TheVerdictWithTheRealClipboardFileNamesAndCheckLists) {
  // The result field's colour right of its digits, once the program has painted.
  const auto ResultColor = [] {
    R().process.WaitIdle();
    const RECT client = ClientRectOf(R().result);
    return ScreenPixel(R().result, client.right * 2 / 3, client.bottom - 2);
  };
  const auto check = [&](const std::wstring& Folder, const std::wstring& Name) {
    std::filesystem::create_directories(std::filesystem::path(folder_.PathOf(Folder)));
    const std::wstring path = folder_.Write(Folder + L"\\" + Name, "123456789");
    SelectFile(path);
    ASSERT_TRUE(WaitTitle(L"CRC32: " + Name));
    EXPECT_EQ(TextOf(R().result), L"CBF43926");
  };
  const COLORREF face = GetSysColor(COLOR_BTNFACE);

  EmptyClipboardOfText();
  check(L"none", L"nine.txt");
  EXPECT_EQ(ResultColor(), face);
  EXPECT_NO_THROW(SaveScreenshot(R().form, ScreenshotPath(L"verdict-none.png")));

  CopyText(L"CRC32: CBF43926\r\n");
  check(L"clipboard", L"nine.txt");
  EXPECT_TRUE(WaitFor([&] { return ResultColor() == kGreen; })) << std::hex << ResultColor();
  EXPECT_NO_THROW(SaveScreenshot(R().form, ScreenshotPath(L"verdict-match.png")));

  EmptyClipboardOfText();
  std::filesystem::create_directories(std::filesystem::path(folder_.PathOf(L"list")));
  folder_.Write(L"list\\disk.sfv", "; made elsewhere\r\ndisk.img 1A2B3C4D\r\n");
  check(L"list", L"disk.img");
  EXPECT_TRUE(WaitFor([&] { return ResultColor() == kRed; })) << std::hex << ResultColor();
  EXPECT_NO_THROW(SaveScreenshot(R().form, ScreenshotPath(L"verdict-mismatch.png")));
  // Copied after the check, a value is judged at once, and comes before the list's.
  CopyText(L"cbf43926");
  EXPECT_TRUE(WaitFor([&] { return ResultColor() == kGreen; })) << std::hex << ResultColor();

  EmptyClipboardOfText();
  check(L"name", L"nine [1A2B3C4D].txt");
  EXPECT_TRUE(WaitFor([&] { return ResultColor() == kRed; })) << std::hex << ResultColor();
  // The next check clears the verdict.
  check(L"name", L"nine.txt");
  EXPECT_EQ(ResultColor(), face);
}

// Last: closing ends the program, with status 0.
TEST_F(QuillmarkWindow, ClosingTheWindowEndsTheProgram) {
  PostClose(R().form);
  EXPECT_EQ(R().process.WaitExit(10000), std::optional<DWORD>(0));
}

TEST(QuillmarkClosing, ClosingDuringACheckEndsTheProgramWithinASecond) {
  TTempFolder folder;
  const std::wstring huge = folder.WriteZeros(L"huge.bin", 64 * kGiB);
  TProcess process = TProcess::Start(L"\"" + WindowsPath(QM_QUILLMARK_EXE) + L"\" \"" + huge + L"\"");
  const TMainWindow w = TMainWindow::Wait(process.Id());
  ASSERT_NE(w.form, nullptr);
  ASSERT_TRUE(WaitFor([&] { return TaskbarTitle(w.form) == L"Analyzing" && IsShown(w.bar); }))
      << "the check not seen within 5 s; the title is " << ToUtf8(TaskbarTitle(w.form));
  PostClose(w.form);
  EXPECT_EQ(process.WaitExit(1000), std::optional<DWORD>(0));
}

// The program on the command line's file, its window found.
struct TStarted {
  TProcess process;
  TMainWindow window;
};
TStarted StartQuillmark(const std::wstring& File) {
  TProcess process = TProcess::Start(L"\"" + WindowsPath(QM_QUILLMARK_EXE) + L"\" \"" + File + L"\"");
  const TMainWindow window = TMainWindow::Wait(process.Id());
  return {std::move(process), window};
}

// The result field's colour right of its digits, once the program has painted.
COLORREF ResultColor(TStarted& Started) {
  Started.process.WaitIdle();
  const RECT client = ClientRectOf(Started.window.result);
  return ScreenPixel(Started.window.result, client.right * 2 / 3, client.bottom - 2);
}

// Another program posts what it likes to the window: no message it sends may end the program or
// make it use memory it never handed out. The answers the window waits for keep coming.
TEST(QuillmarkMessages, MessagesTheWindowNeverAskedForAreIgnored) {
  TTempFolder folder;
  folder.Write(L"disk.sfv", "disk.img 1A2B3C4D\r\nsecond.img 1A2B3C4D\r\n");
  const std::wstring disk = folder.Write(L"disk.img", "123456789");
  const std::wstring second = folder.Write(L"second.img", "123456789");
  EmptyClipboardOfText();
  TStarted q = StartQuillmark(disk);
  ASSERT_NE(q.window.form, nullptr) << "the window did not appear";
  ASSERT_TRUE(WaitFor([&] { return ResultColor(q) == kRed; })) << "no verdict from the check list";

  // The application's own range, where its answers come, with small numbers and pointers that
  // point nowhere.
  const WPARAM wparams[] = {0, 1, 2, 3, 0x12345678};
  const LPARAM lparams[] = {0, 0x12345678, -1};
  for (UINT message = WM_APP; message < WM_APP + 16; ++message)
    for (const WPARAM w : wparams)
      for (const LPARAM l : lparams) ASSERT_TRUE(PostMessageW(q.window.form, message, w, l));
  // Idle once every posted message has been handled.
  EXPECT_TRUE(q.process.WaitIdle());
  const std::optional<DWORD> ended = q.process.WaitExit(0);
  ASSERT_EQ(ended, std::nullopt) << "the program ended with status 0x" << std::hex << ended.value_or(0);
  EXPECT_TRUE(Answers(q.window.form, 2000));
  EXPECT_EQ(TextOf(q.window.result), L"CBF43926");
  EXPECT_EQ(ResultColor(q), kRed);

  PostDrop(q.window.form, {second});
  EXPECT_TRUE(WaitFor([&] { return TaskbarTitle(q.window.form) == L"CRC32: second.img"; }));
  EXPECT_TRUE(WaitFor([&] { return ResultColor(q) == kRed; })) << "no verdict from the check list";
  PostClose(q.window.form);
  EXPECT_EQ(q.process.WaitExit(10000), std::optional<DWORD>(0));
}

// A program that took the clipboard with text it renders on demand and then hangs; nothing when it
// did not get the clipboard within 5 s.
std::optional<TProcess> StartHungClipboardOwner() {
  TProcess owner = TProcess::Start(L"\"" + WindowsPath(QM_HUNG_CLIPBOARD_OWNER_EXE) + L"\"");
  const bool owns = WaitFor([&] {
    // The owner that goes empties the clipboard and sends its window a message: handled here.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    return ClipboardOwnerProcess() == owner.Id();
  });
  if (!owns) return std::nullopt;
  return owner;
}

// Shorter than the seconds that a read waits on such an owner under Wine: a window that waited on
// it would miss these.
constexpr DWORD kPromptMs = 3000;

TEST(QuillmarkClipboard, AnOwnerThatDoesNotAnswerNeverHoldsUpTheWindow) {
  TTempFolder folder;
  const std::wstring nine = folder.Write(L"nine.txt", "123456789");
  const std::wstring again = folder.Write(L"again.txt", "123456789");
  const std::wstring huge = folder.WriteZeros(L"huge.bin", 64 * kGiB);
  CopyText(L"1A2B3C4D");
  TStarted q = StartQuillmark(nine);
  ASSERT_NE(q.window.form, nullptr) << "the window did not appear";
  ASSERT_TRUE(WaitFor([&] { return ResultColor(q) == kRed; })) << "no verdict from the clipboard";
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  {
    std::optional<TProcess> owner = StartHungClipboardOwner();
    ASSERT_TRUE(owner) << "the helper did not take the clipboard";
    // The change is read at once; after about a second the value the clipboard no longer gives is
    // gone, and the window has painted it.
    EXPECT_TRUE(WaitFor([&] { return ResultColor(q) == face; }, kPromptMs)) << std::hex << ResultColor(q);

    // The end of a check reads it too, and Esc brings the result back, both at once.
    PostDrop(q.window.form, {again});
    EXPECT_TRUE(WaitFor([&] { return TaskbarTitle(q.window.form) == L"CRC32: again.txt"; }, kPromptMs));
    EXPECT_EQ(TextOf(q.window.result), L"CBF43926");
    PostDrop(q.window.form, {huge});
    ASSERT_TRUE(WaitFor([&] { return TaskbarTitle(q.window.form) == L"Analyzing"; }, kPromptMs));
    PostEsc(q.window.button);
    EXPECT_TRUE(WaitFor([&] { return TaskbarTitle(q.window.form) == L"CRC32: again.txt"; }, kPromptMs));
    EXPECT_TRUE(Answers(q.window.form, 500));
  }
  // With the owner gone, the next change is read as any other.
  CopyText(L"CBF43926");
  EXPECT_TRUE(WaitFor([&] { return ResultColor(q) == kGreen; })) << std::hex << ResultColor(q);

  // Closed while a read waits on such an owner, the program ends at once all the same.
  std::optional<TProcess> owner = StartHungClipboardOwner();
  ASSERT_TRUE(owner) << "the helper did not take the clipboard";
  EXPECT_TRUE(WaitFor([&] { return ResultColor(q) == face; }, kPromptMs)) << std::hex << ResultColor(q);
  PostClose(q.window.form);
  EXPECT_EQ(q.process.WaitExit(kPromptMs), std::optional<DWORD>(0));
  owner.reset();
  EmptyClipboardOfText();
}

// Wine takes the system DPI from this value when a program starts; the guard puts back what was
// there, so a failing test does not leave the prefix scaled.
class TSystemDpi {
 public:
  explicit TSystemDpi(DWORD Dpi) {
    DWORD size = sizeof previous_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &previous_,
                        &size) == ERROR_SUCCESS;
    set_ =
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &Dpi, sizeof Dpi) == ERROR_SUCCESS;
  }
  ~TSystemDpi() {
    if (had_)
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &previous_, sizeof previous_);
    else
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
  }
  TSystemDpi(const TSystemDpi&) = delete;
  TSystemDpi& operator=(const TSystemDpi&) = delete;
  bool Set() const { return set_; }

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  DWORD previous_ = 0;
  bool had_ = false;
  bool set_ = false;
};

class QuillmarkHighDpi : public testing::TestWithParam<int> {};

TEST_P(QuillmarkHighDpi, LayoutAndFontScaleWithTheSystemDpi) {
  const int dpi = GetParam();
  const auto scaled = [dpi](int Value) { return MulDiv(Value, dpi, 96); };
  TMainWindow w;
  TProcess process = [&] {
    TSystemDpi setting(static_cast<DWORD>(dpi));
    EXPECT_TRUE(setting.Set());
    TProcess started = TProcess::Start(L"\"" + WindowsPath(QM_QUILLMARK_EXE) + L"\"");
    // The value is read at start-up: wait for the window before putting it back.
    w = TMainWindow::Wait(started.Id());
    return started;
  }();
  ASSERT_NE(w.form, nullptr);
  ASSERT_TRUE(w.panel && w.button && w.fileEdit);

  const RECT r = RectIn(w.form, nullptr);
  EXPECT_EQ(r.left, scaled(292));
  EXPECT_EQ(r.top, scaled(174));
  EXPECT_EQ(r.right - r.left, scaled(195));
  EXPECT_EQ(r.bottom - r.top, scaled(118));
  const RECT b = RectIn(w.button, w.panel);
  EXPECT_EQ(b.left, scaled(56));
  EXPECT_EQ(b.top, scaled(56));
  EXPECT_EQ(b.right - b.left, scaled(75));
  EXPECT_EQ(b.bottom - b.top, scaled(25));
  const RECT e = RectIn(w.fileEdit, w.panel);
  EXPECT_EQ(e.left, scaled(8));
  EXPECT_EQ(e.top, scaled(34));
  EXPECT_EQ(e.right - e.left, scaled(169));
  EXPECT_EQ(e.bottom - e.top, scaled(17));

  EXPECT_TRUE(process.WaitIdle()) << "not idle within 5 s";
  const std::wstring name = L"idle-" + std::to_wstring(dpi * 100 / 96) + L"-percent.png";
  EXPECT_NO_THROW(SaveScreenshot(w.form, ScreenshotPath(name.c_str())));
  PostClose(w.form);
  EXPECT_EQ(process.WaitExit(10000), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Scales, QuillmarkHighDpi, testing::Values(144, 192),
                         [](const testing::TestParamInfo<int>& Info) {
                           return "Dpi" + std::to_string(Info.param);
                         });

}  // namespace
