// End-to-end tests of Quillmark's start-up, on the real program driven from this one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Utf8.h"
#include "testing/MainWindow_win32.h"
#include "testing/TempFolder_win32.h"
#include "testing/Driver_win32.h"

namespace {

using namespace Driver;

// Below HKEY_LOCAL_MACHINE, as the test reads and prepares them.
constexpr wchar_t kVerbKey[] = L"SOFTWARE\\Classes\\*\\shell\\CRC32";
constexpr wchar_t kCommandKey[] = L"SOFTWARE\\Classes\\*\\shell\\CRC32\\command";
constexpr wchar_t kListVerbKey[] = L"SOFTWARE\\Classes\\SystemFileAssociations\\.sfv\\shell\\Verify CRC32";
constexpr wchar_t kListCommandKey[] =
    L"SOFTWARE\\Classes\\SystemFileAssociations\\.sfv\\shell\\Verify CRC32\\command";
constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark";

// View: 0 for this program's own registry view, or KEY_WOW64_32KEY / KEY_WOW64_64KEY.
bool KeyExists(const wchar_t* Key, REGSAM View = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_READ | View, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

struct TRegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const TRegValue&) const = default;
};

std::optional<TRegValue> ReadValue(const wchar_t* Key, const wchar_t* Name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  TRegValue v;
  DWORD size = 0;
  LONG status = RegQueryValueExW(key, Name, nullptr, &v.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    v.data.resize(size);
    status = RegQueryValueExW(key, Name, nullptr, &v.type, v.data.data(), &size);
    v.data.resize(size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return v;
}

// What REG_SZ data holding Text must be, byte for byte: UTF-16 and one terminating NUL.
TRegValue Sz(const std::wstring& Text) {
  const auto* p = reinterpret_cast<const BYTE*>(Text.c_str());
  return {REG_SZ, {p, p + (Text.size() + 1) * sizeof(wchar_t)}};
}

void WriteValue(const wchar_t* Key, const wchar_t* Name, const std::wstring& Text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                 static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void RemoveEntries() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVerbKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kListVerbKey);
}

std::wstring Quoted(const std::wstring& Text) {
  return L"\"" + Text + L"\"";
}

std::wstring ScreenshotPath(const wchar_t* Name) {
  const std::wstring dir = WindowsPath(QM_SCREENSHOT_DIR);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\" + Name;
}

struct TClassSearch {
  DWORD processId;
  const wchar_t* className;
  bool found;
};

BOOL CALLBACK MatchClass(HWND Window, LPARAM Param) {
  auto* s = reinterpret_cast<TClassSearch*>(Param);
  DWORD owner = 0;
  GetWindowThreadProcessId(Window, &owner);
  if (owner == s->processId && ClassOf(Window) == s->className) s->found = true;
  return !s->found;
}

// Any window of the process's with that class, shown or hidden.
bool HasWindowOfClass(DWORD ProcessId, const wchar_t* ClassName) {
  TClassSearch s{ProcessId, ClassName, false};
  EnumWindows(&MatchClass, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The virtual-address range of the file's code section, read from its PE headers.
std::optional<std::pair<std::uint32_t, std::uint32_t>> CodeSection(const std::wstring& Exe) {
  std::ifstream in(Exe.c_str(), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  const auto peAt = static_cast<std::size_t>(dos->e_lfanew);
  if (peAt + sizeof(IMAGE_NT_HEADERS) > file.size()) return std::nullopt;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(file.data() + peAt);
  const auto* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::string(reinterpret_cast<const char*>(section->Name), 5) == ".text")
      return std::make_pair(section->VirtualAddress, section->VirtualAddress + section->Misc.VirtualSize);
  }
  return std::nullopt;
}

class Startup : public testing::Test {
 protected:
  // The program runs from a copy in a folder whose name holds spaces and characters outside
  // any code page, as "Program Files" and localised folders do.
  static void SetUpTestSuite() {
    folder_ = new TTempFolder;
    const std::wstring dir = folder_->PathOf(L"Tools \u00fc \u2603");
    CreateDirectoryW(dir.c_str(), nullptr);
    exe_ = dir + L"\\Quillmark.exe";
    if (!CopyFileW(WindowsPath(QM_QUILLMARK_EXE).c_str(), exe_.c_str(), FALSE)) exe_.clear();
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(exe_.empty()) << "could not copy the program";
    RemoveEntries();
  }
  void TearDown() override { RemoveEntries(); }

  static TProcess Start(const std::wstring& Arguments) {
    return TProcess::Start(Quoted(exe_) + (Arguments.empty() ? L"" : L" " + Arguments));
  }

  struct TRun {
    TProcess process;
    TMainWindow w;
  };
  // Starts the program and waits until its window is up and has nothing left to do; w.form is
  // null when no window came.
  static TRun StartIdle(TProcess Process) {
    TRun run{std::move(Process), {}};
    run.w = TMainWindow::Wait(run.process.Id());
    if (run.w.form) {
      EXPECT_TRUE(run.process.WaitIdle()) << "not idle within 5 s";
    }
    return run;
  }

  // The three values exactly as every ordinary start must leave them.
  static void ExpectRegistered(const std::wstring& Exe) {
    EXPECT_EQ(ReadValue(kCommandKey, L""), Sz(Quoted(Exe) + L" \"%1\""));
    EXPECT_EQ(ReadValue(kUninstallKey, L"DisplayName"), Sz(L"CRC32 Calculator - Quillmark"));
    EXPECT_EQ(ReadValue(kUninstallKey, L"UninstallString"), Sz(Quoted(Exe) + L" /uninstall"));
    EXPECT_EQ(ReadValue(kListCommandKey, L""), Sz(Quoted(Exe) + L" /verify \"%1\""));
  }

  static void ExpectIdle(const TMainWindow& W, DWORD ProcessId) {
    EXPECT_EQ(TextOf(W.fileEdit), L"No File Selected");
    EXPECT_EQ(TextOf(W.result), L"--not calculated--");
    EXPECT_FALSE(IsShown(W.bar));
    EXPECT_EQ(TaskbarTitle(W.form), L"Quillmark");
    EXPECT_EQ(FindTopWindow(ProcessId, L"#32770"), nullptr) << "a box is up";
  }

  static void CloseAndExpectStatus0(TProcess& P, const TMainWindow& W) {
    PostClose(W.form);
    EXPECT_EQ(P.WaitExit(10000), std::optional<DWORD>(0));
  }

  static TTempFolder* folder_;
  static std::wstring exe_;
};

TTempFolder* Startup::folder_ = nullptr;
std::wstring Startup::exe_;

TEST_F(Startup, EveryStartWritesTheThreeValuesAndShowsTheIdleWindow) {
  {
    auto [p, w] = StartIdle(Start(L""));
    ASSERT_NE(w.form, nullptr);
    ExpectRegistered(exe_);
    // The verb key carries the verb's name only: no value of its own, one subkey.
    HKEY verb = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVerbKey, 0, KEY_READ, &verb), ERROR_SUCCESS);
    DWORD subkeys = 0, values = 0;
    RegQueryInfoKeyW(verb, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(verb);
    EXPECT_EQ(subkeys, 1u);
    EXPECT_EQ(values, 0u);
    ExpectIdle(w, p.Id());
    CloseAndExpectStatus0(p, w);
  }

  // The next start puts back whatever was changed, and takes its own path from the system even
  // when the command line spells it another way.
  WriteValue(kCommandKey, L"", L"stale");
  WriteValue(kUninstallKey, L"DisplayName", L"stale");
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString");
  std::wstring slashed = exe_;
  for (auto& c : slashed)
    if (c == L'\\') c = L'/';
  auto [p, w] = StartIdle(TProcess::Start(Quoted(slashed)));
  ASSERT_NE(w.form, nullptr);
  ExpectRegistered(exe_);
  CloseAndExpectStatus0(p, w);
}

// The uninstall entry lands in the registry view of the program's own width, as Windows keeps
// it on 64-bit systems: a 32-bit one below WOW6432Node, where the 64-bit view does not see it
// under its own name.
// This driver is built at the program's width, so its default view is the program's.
TEST_F(Startup, TheUninstallEntryLandsInTheViewOfTheProgramsWidth) {
  const bool is32 = sizeof(void*) == 4;
  const REGSAM own = is32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const REGSAM other = is32 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  // The other build's tests share this registry: start from a clean other view too.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, other, 0);

  auto [p, w] = StartIdle(Start(L""));
  ASSERT_NE(w.form, nullptr);
  EXPECT_TRUE(KeyExists(kUninstallKey, own));
  EXPECT_FALSE(KeyExists(kUninstallKey, other));
  EXPECT_EQ(KeyExists(L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark",
                      KEY_WOW64_64KEY),
            is32);
  CloseAndExpectStatus0(p, w);
}

// The removal word in other letter case is an ordinary start: it registers and names no file.
TEST_F(Startup, UninstallInCapitalsIsAnOrdinaryStart) {
  auto [p, w] = StartIdle(Start(L"/UNINSTALL"));
  ASSERT_NE(w.form, nullptr);
  ExpectRegistered(exe_);
  ExpectIdle(w, p.Id());
  CloseAndExpectStatus0(p, w);
}

// Without the right to create a key (here: a volatile parent, below which no lasting key may be
// made) that key's value is skipped without a word and the rest goes on.
TEST_F(Startup, AKeyThatCannotBeCreatedIsSkippedSilently) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\*\\shell", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVerbKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  auto [p, w] = StartIdle(Start(L""));
  ASSERT_NE(w.form, nullptr);
  EXPECT_FALSE(KeyExists(kCommandKey));
  EXPECT_EQ(ReadValue(kUninstallKey, L"DisplayName"), Sz(L"CRC32 Calculator - Quillmark"));
  EXPECT_EQ(ReadValue(kUninstallKey, L"UninstallString"), Sz(Quoted(exe_) + L" /uninstall"));
  ExpectIdle(w, p.Id());
  CloseAndExpectStatus0(p, w);
}

TEST_F(Startup, AFileOnTheCommandLineIsCheckedAtOnce) {
  const std::wstring spaced = folder_->Write(L"nine digits \u00e9\u2603.txt", "123456789");
  const std::wstring plain = folder_->Write(L"plain.txt", "123456789");
  // Past MAX_PATH, which a Windows with its default settings takes only in the "\\?\" form.
  const std::wstring deep = std::wstring(150, L'd') + L"\\" + std::wstring(120, L'\u00e9');
  std::filesystem::create_directories(std::filesystem::path(folder_->PathOf(deep)));
  const std::wstring longPath = folder_->Write(deep + L"\\long name.txt", "123456789");
  const struct {
    const char* name;
    std::wstring arguments;
    std::wstring path;
    std::wstring title;
  } cases[] = {
      {"quoted as the shell passes it", Quoted(spaced), spaced, L"CRC32: nine digits \u00e9\u2603.txt"},
      {"bare path", plain, plain, L"CRC32: plain.txt"},
      {"further arguments ignored", Quoted(spaced) + L" /uninstall more", spaced,
       L"CRC32: nine digits \u00e9\u2603.txt"},
      {"longer than MAX_PATH", Quoted(longPath), longPath, L"CRC32: long name.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arguments == plain && plain.find(L' ') != std::wstring::npos) {
      std::printf("skipped \"%s\": the temporary folder's path has a space\n", c.name);
      continue;
    }
    TProcess p = Start(c.arguments);
    const auto w = TMainWindow::Wait(p.Id());
    ASSERT_NE(w.form, nullptr);
    // The title comes last, after the result and the clipboard's reading: wait for all of it.
    ASSERT_TRUE(WaitFor(
        [&] { return TextOf(w.result) == L"CBF43926" && TaskbarTitle(w.form) == c.title && !IsShown(w.bar); },
        10000))
        << "after 10 s: result " << ToUtf8(TextOf(w.result)) << ", title " << ToUtf8(TaskbarTitle(w.form))
        << ", bar shown " << IsShown(w.bar);
    EXPECT_EQ(TextOf(w.fileEdit), c.path);
    ExpectRegistered(exe_);

    // Select File then offers the file just checked.
    PostClick(w.button);
    HWND dialog = WaitOpenDialog(p.Id());
    ASSERT_NE(dialog, nullptr);
    const std::wstring offered = TextOf(OpenDialogNameEdit(dialog));
    const std::wstring name = c.path.substr(c.path.rfind(L'\\') + 1);
    // Wine's dialog leaves its name box empty when handed a name past MAX_PATH.
    if (c.path.size() < MAX_PATH) {
      EXPECT_NE(offered.find(name), std::wstring::npos) << ToUtf8(offered);
    }
    PressCancel(dialog);
    ASSERT_TRUE(WaitGone(dialog)) << "the file-open dialog stayed";
    EXPECT_EQ(TextOf(w.result), L"CBF43926");
    CloseAndExpectStatus0(p, w);
  }
}

TEST_F(Startup, AnArgumentThatNamesNoFileIsIgnoredWithoutAMessage) {
  const struct {
    const char* name;
    std::wstring arguments;
  } cases[] = {
      {"missing file", Quoted(folder_->PathOf(L"not here.txt"))},
      {"folder", Quoted(folder_->Path())},
      {"empty quotes", L"\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [p, w] = StartIdle(Start(c.arguments));
    ASSERT_NE(w.form, nullptr);
    ExpectIdle(w, p.Id());
    CloseAndExpectStatus0(p, w);
  }
}

// A failed check at start leaves the entry: the window restored behind the last-chance box,
// then exit status 1 and no message loop.
TEST_F(Startup, ALockedFileEndsTheProgramThroughTheApplicationErrorBox) {
  const std::wstring locked = folder_->Write(L"locked \u00fc.bin", "abc");
  const TFileHandle lock = TTempFolder::Lock(locked);
  TProcess p = Start(Quoted(locked));
  HWND box = WaitMessageBox(p.Id(), L"Application Error", 10000);
  ASSERT_NE(box, nullptr);
  const std::wstring text = MessageBoxText(box);

  const std::wstring head = L"Exception EInOutError in module Quillmark.exe at ";
  const std::wstring tail = L".\nI/O error 32.";
  ASSERT_EQ(text.size(), head.size() + 8 + tail.size()) << ToUtf8(text);
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(head.size() + 8), tail);
  const std::wstring digits = text.substr(head.size(), 8);
  for (wchar_t c : digits) EXPECT_TRUE(std::iswdigit(c) || (c >= L'A' && c <= L'F')) << ToUtf8(digits);
  // Relative to the module: the raising code lies in the program file's code section.
  const auto offset = static_cast<std::uint32_t>(std::wcstoul(digits.c_str(), nullptr, 16));
  const auto code = CodeSection(exe_);
  ASSERT_TRUE(code.has_value());
  EXPECT_GE(offset, code->first);
  EXPECT_LT(offset, code->second);

  EXPECT_TRUE(WaitFor([&] { return MessageBoxIconIs(box, IDI_HAND); })) << "no error icon within 5 s";
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the box has an owner";

  // Behind the box: the window shown, restored after the failed check, and waiting for the box.
  const auto w = TMainWindow::Wait(p.Id());
  ASSERT_NE(w.form, nullptr);
  EXPECT_FALSE(IsWindowEnabled(w.form));
  EXPECT_FALSE(IsShown(w.bar));
  EXPECT_EQ(TextOf(w.fileEdit), locked);
  EXPECT_EQ(TextOf(w.result), L"--not calculated--");
  EXPECT_EQ(TaskbarTitle(w.form), L"CRC32: locked \u00fc.bin");
  EXPECT_NO_THROW(SaveScreenshot(box, ScreenshotPath(L"application-error.png")));

  PressOk(box);
  EXPECT_EQ(p.WaitExit(10000), std::optional<DWORD>(1));
}

TEST_F(Startup, UninstallRemovesBothTreesAndShowsTheWarning) {
  // The box closes with its button, Enter or Esc (0: the button).
  const struct {
    const char* name;
    bool registered;
    WPARAM key;
  } cases[] = {{"registered, closed with OK", true, 0},
               {"nothing registered, closed with Esc", false, VK_ESCAPE},
               {"nothing registered, closed with Enter", false, VK_RETURN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.registered) {
      WriteValue(kCommandKey, L"", L"x");
      WriteValue(kCommandKey, L"Extra", L"x");
      WriteValue(kUninstallKey, L"DisplayName", L"x");
      WriteValue((std::wstring(kUninstallKey) + L"\\Deeper\\Still").c_str(), L"v", L"x");
      WriteValue(kListCommandKey, L"", L"x");
    }
    TProcess p = Start(L"/uninstall ignored");
    HWND box = WaitMessageBox(p.Id(), L"Warning", 10000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box),
              L"You must manually delete " + exe_ + L" to remove Quillmark completely from your system.");
    EXPECT_TRUE(WaitFor([&] { return MessageBoxIconIs(box, IDI_EXCLAMATION); }))
        << "no warning icon within 5 s";
    // One button, OK, the default one.
    HWND ok = FindChild(box, L"Button", IDOK);
    ASSERT_NE(ok, nullptr);
    int buttons = 0;
    for (HWND child : Children(box)) buttons += ClassOf(child) == L"Button" && IsShown(child);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(StyleOf(ok) & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    // Centred on the screen, give or take rounding.
    const RECT r = RectIn(box, nullptr);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 2);

    EXPECT_FALSE(HasWindowOfClass(p.Id(), L"TForm1")) << "the main window was created";
    EXPECT_FALSE(KeyExists(kVerbKey));
    EXPECT_FALSE(KeyExists(kCommandKey));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_FALSE(KeyExists(kListVerbKey));
    EXPECT_TRUE(KeyExists(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    if (c.registered) {
      EXPECT_NO_THROW(SaveScreenshot(box, ScreenshotPath(L"uninstall-warning.png")));
    }

    if (c.key == 0) {
      PressOk(box);
    } else {
      // To the button with the focus, as the keyboard would send it.
      PostMessageW(ok, WM_KEYDOWN, c.key, 0);
      PostMessageW(ok, WM_KEYUP, c.key, 0);
    }
    EXPECT_EQ(p.WaitExit(10000), std::optional<DWORD>(0));
  }
}

// Windows takes a forward slash between folders, and people copy a file's path before they search
// for it: the title shows the name alone, and the copied path is no expected value, so the check
// list beside the file gives the verdict (green) and not the name's digits (red).
TEST_F(Startup, APathWithForwardSlashesOnTheCommandLineAndTheClipboard) {
  constexpr COLORREF kGreen = RGB(96, 208, 96);
  CreateDirectoryW(folder_->PathOf(L"slashed").c_str(), nullptr);
  std::wstring path = folder_->Write(L"slashed\\deadbeef.bin", "123456789");
  folder_->Write(L"slashed\\deadbeef.sfv", "deadbeef.bin CBF43926\r\n");
  for (auto& c : path)
    if (c == L'\\') c = L'/';
  CopyText(path);
  TProcess p = Start(Quoted(path));
  const auto w = TMainWindow::Wait(p.Id());
  ASSERT_NE(w.form, nullptr);
  const auto color = [&] {
    const RECT client = ClientRectOf(w.result);
    return ScreenPixel(w.result, client.right * 2 / 3, client.bottom - 2);
  };
  const bool judged =
      WaitFor([&] { return TaskbarTitle(w.form) == L"CRC32: deadbeef.bin" && color() == kGreen; }, 10000);
  EmptyClipboardOfText();
  EXPECT_TRUE(judged) << "after 10 s: title " << ToUtf8(TaskbarTitle(w.form)) << ", result field colour "
                      << std::hex << color();
  EXPECT_EQ(TextOf(w.fileEdit), path);
  EXPECT_EQ(TextOf(w.result), L"CBF43926");
  CloseAndExpectStatus0(p, w);
}

}  // namespace
