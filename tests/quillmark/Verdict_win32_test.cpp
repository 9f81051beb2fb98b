// In-process tests of the verdict on a result, with the real clipboard: each place a value comes
// from, match and mismatch, the clipboard listener, Ctrl+C, and no verdict where nothing is found.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmark/CheckLists_win32.h"
#include "quillmark/Unit1.h"
#include "win32/Application_win32.h"
#include "win32/Clipboard_win32.h"
#include "win32/GdiHandles_win32.h"
#include "testing/TempFolder_win32.h"
#include "tests/quillmark/CtrlC_win32.h"

namespace {

constexpr COLORREF kGreen = RGB(96, 208, 96);
constexpr COLORREF kRed = RGB(240, 96, 96);

// A window of the test's own stands for another program: what it puts on the clipboard is not the
// form's copy.
class TOtherProgram {
 public:
  TOtherProgram()
      : window_(CreateWindowExW(0, L"STATIC", L"other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr)) {}
  ~TOtherProgram() { DestroyWindow(window_); }
  TOtherProgram(const TOtherProgram&) = delete;
  TOtherProgram& operator=(const TOtherProgram&) = delete;

  void Copy(const std::wstring& Text) const { SetClipboardText(window_, Text); }
  // An image, say: no text at all.
  void CopyNoText() const {
    ASSERT_TRUE(OpenClipboard(window_));
    EmptyClipboard();
    CloseClipboard();
  }

 private:
  HWND window_;
};

std::optional<std::wstring> Clipboard() {
  return ClipboardText(1024);
}

// The colour the result field is painted in, right of its digits and left of the mark.
COLORREF FieldPixel() {
  HWND field = Form1->CRC32Text->Handle();
  RedrawWindow(field, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  RECT client;
  GetClientRect(field, &client);
  TWindowDC dc(field);
  return GetPixel(dc.Get(), client.right * 2 / 3, client.bottom - 2);
}

// The mark's background, in its corner, where no stroke passes.
COLORREF MarkPixel() {
  HWND mark = Form1->ResultMark->Handle();
  RedrawWindow(mark, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  TWindowDC dc(mark);
  return GetPixel(dc.Get(), 0, 0);
}

int ToolCount() {
  return static_cast<int>(SendMessageW(Form1->ResultTip->Handle(), TTM_GETTOOLCOUNT, 0, 0));
}

// Handles the window's messages until Done holds or the time is up: the clipboard listener and the
// check-list search answer through messages. The deadline is generous for a busy machine: a wait
// that succeeds ends at once.
template <class F>
testing::AssertionResult PumpUntil(F&& Done, std::chrono::milliseconds Time = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + Time;
  for (;;) {
    Application->ProcessMessages();
    if (Done()) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= end)
      return testing::AssertionFailure() << "not so after " << Time.count() << " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Time for an answer to come, where none is wanted: a list's search of a small folder or the
// listener's message take a few milliseconds.
void Settle() {
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
}

class VerdictTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();
    Application->ProcessMessages();
  }

  void SetUp() override { other_.CopyNoText(); }

  // A folder of its own for each case, so that no other case's check list is beside the file.
  std::wstring Folder(const std::wstring& Name) const {
    const std::wstring path = folder_.PathOf(Name);
    std::filesystem::create_directories(std::filesystem::path(path));
    return Name + L"\\";
  }

  // Checks File, "123456789" (CBF43926), in a folder of its own with List (unless null) written
  // beside it as ListName, after another program copied Clipboard (null: no text).
  void CheckNine(const std::wstring& Case, const std::wstring& File, const wchar_t* Clipboard,
                 const std::wstring& ListName, const char* List) {
    const std::wstring folder = Folder(Case);
    if (Clipboard)
      other_.Copy(Clipboard);
    else
      other_.CopyNoText();
    if (List) folder_.Write(folder + ListName, List);
    Form1->AnalyzeFile(folder_.Write(folder + File, "123456789"));
    ASSERT_EQ(Form1->CRC32Text->Text(), L"CBF43926");
  }

  void ExpectVerdict(bool Match, const std::wstring& Words) {
    EXPECT_EQ(Form1->CRC32Text->Color(), Match ? kGreen : kRed);
    EXPECT_EQ(FieldPixel(), Match ? kGreen : kRed);
    EXPECT_TRUE(Form1->ResultMark->Visible());
    EXPECT_EQ(Form1->ResultMark->Kind(), Match ? TMarkKind::mkCheck : TMarkKind::mkCross);
    EXPECT_EQ(MarkPixel(), Match ? kGreen : kRed);
    EXPECT_EQ(Form1->ResultTip->Tip(*Form1->CRC32Text), Words);
    EXPECT_EQ(Form1->CRC32Text->Text().size(), 8u) << "the field holds the digits alone";
  }

  // The window as it was before there were verdicts.
  void ExpectNoVerdict() {
    EXPECT_EQ(Form1->CRC32Text->Color(), std::nullopt);
    EXPECT_EQ(FieldPixel(), GetSysColor(COLOR_BTNFACE));
    EXPECT_FALSE(Form1->ResultMark->Visible());
    EXPECT_EQ(ToolCount(), 0) << "a tooltip where there is nothing to say";
  }

  TTempFolder folder_;
  TOtherProgram other_;
};

TEST_F(VerdictTest, EachPlaceGivesAMatchOrAMismatchInItsOrder) {
  const struct {
    const char* name;
    const wchar_t* clipboard;  // null: no text
    std::wstring file;
    const char* list = nullptr;  // written as check.sfv beside the file
    bool match = true;
    const wchar_t* words = L"";
  } cases[] = {
      {"clipboard, match", L"CRC32: cbf43926\r\n", L"nine.txt", nullptr, true,
       L"Matches the CRC-32 in the clipboard"},
      {"clipboard, mismatch", L"0x1A2B3C4D", L"nine.txt", nullptr, false,
       L"The CRC-32 in the clipboard is 1A2B3C4D"},
      {"clipboard, the line naming the file", L"a.txt 11111111\r\nnine.txt CBF43926\r\n", L"nine.txt",
       nullptr, true, L"Matches the CRC-32 in the clipboard"},
      {"file name, match", nullptr, L"nine [CBF43926].txt", nullptr, true,
       L"Matches the CRC-32 in the file name"},
      {"file name, mismatch", L"no value here", L"nine (1a2b3c4d).txt", nullptr, false,
       L"The CRC-32 in the file name is 1A2B3C4D"},
      {"check list, match", nullptr, L"nine.txt", "; list\r\nNINE.TXT CBF43926\r\n", true,
       L"Matches the check list check.sfv"},
      {"check list, mismatch", nullptr, L"nine.txt", "nine.txt 1A2B3C4D\n", false,
       L"The check list check.sfv expects 1A2B3C4D"},
      {"the clipboard before the name", L"1A2B3C4D", L"nine [CBF43926].txt", nullptr, false,
       L"The CRC-32 in the clipboard is 1A2B3C4D"},
      {"the name before a list", nullptr, L"nine [CBF43926].txt", "nine [CBF43926].txt 1A2B3C4D\n", true,
       L"Matches the CRC-32 in the file name"},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckNine(L"case" + std::to_wstring(serial++), c.file, c.clipboard, L"check.sfv", c.list);
    // A list's answer comes from a thread of its own, after the check.
    EXPECT_TRUE(PumpUntil([] { return Form1->ResultMark->Visible(); }));
    ExpectVerdict(c.match, c.words);
  }
}

TEST_F(VerdictTest, NothingToCompareWithLeavesTheWindowAsItWas) {
  const struct {
    const char* name;
    const wchar_t* clipboard;
    const char* list;
  } cases[] = {
      {"no text, no list", nullptr, nullptr},
      {"text without a value, a list without the file", L"see the page for the CRC", "other.txt CBF43926\n"},
      {"two values and no line naming the file", L"a.txt CBF43926\nb.txt 11111111", nullptr},
      {"a longer hash", L"da39a3ee5e6b4b0d3255bfef95601890afd80709", nullptr},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckNine(L"none" + std::to_wstring(serial++), L"nine.txt", c.clipboard, L"nine.sfv", c.list);
    Settle();
    ExpectNoVerdict();
  }
}

TEST_F(VerdictTest, ValuesCopiedAfterTheCheckAreJudgedAtOnce) {
  Form1->AnalyzeFile(folder_.Write(L"nine.txt", "123456789"));
  ExpectNoVerdict();
  other_.Copy(L"cbf43926");
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kGreen; }));
  ExpectVerdict(true, L"Matches the CRC-32 in the clipboard");
  other_.Copy(L"11111111");
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kRed; }));
  ExpectVerdict(false, L"The CRC-32 in the clipboard is 11111111");
  other_.Copy(L"nothing to see");
  ASSERT_TRUE(PumpUntil([] { return !Form1->CRC32Text->Color(); }));
  ExpectNoVerdict();

  // "Error" clears the verdict, and a copy after it changes nothing.
  other_.Copy(L"CBF43926");
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kGreen; }));
  Form1->AnalyzeFile(folder_.Write(L"empty.txt", ""));
  EXPECT_EQ(Form1->CRC32Text->Text(), L"Error");
  ExpectNoVerdict();
  other_.Copy(L"00000000");
  Settle();
  ExpectNoVerdict();

  // So does a failed check, which leaves the last digits under another file's name.
  Form1->AnalyzeFile(folder_.Write(L"nine again.txt", "123456789"));
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kRed; }));
  EXPECT_THROW(Form1->AnalyzeFile(folder_.PathOf(L"missing.txt")), EInOutError);
  EXPECT_EQ(Form1->CRC32Text->Text(), L"CBF43926");
  ExpectNoVerdict();
  other_.Copy(L"CBF43926");
  Settle();
  ExpectNoVerdict();
}

TEST_F(VerdictTest, CtrlCCopiesTheDigitsAndTheCopyIsNeverAnExpectedValue) {
  const std::wstring nine = folder_.Write(L"nine.txt", "123456789");
  Form1->AnalyzeFile(nine);
  SetFocus(Form1->Button1->Handle());
  PressCtrlC();
  // The copy is made in the background.
  ASSERT_TRUE(PumpUntil([] { return Clipboard() == L"CBF43926"; }));
  Settle();
  ExpectNoVerdict();
  // Nor at the end of the next check of the same bytes.
  Form1->AnalyzeFile(folder_.Write(L"nine too.txt", "123456789"));
  Settle();
  ExpectNoVerdict();
  // The same digits copied elsewhere are a value like any other.
  other_.Copy(L"CBF43926");
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kGreen; }));

  // From the result field too, and with a part of the path selected the file field copies that.
  SetFocus(Form1->CRC32Text->Handle());
  PressCtrlC();
  ASSERT_TRUE(PumpUntil([] { return Clipboard() == L"CBF43926" && !Form1->CRC32Text->Color(); }));
  SetFocus(Form1->FileEdit->Handle());
  SendMessageW(Form1->FileEdit->Handle(), EM_SETSEL, 0, 2);
  PressCtrlC();
  EXPECT_EQ(Clipboard(), Form1->FileEdit->Text().substr(0, 2));
  ExpectNoVerdict();
  SetFocus(Form1->Button1->Handle());
}

// Runs once, on a timer that fires while a check pumps the window's messages.
std::function<void()> midway;
void CALLBACK RunMidway(HWND Window, UINT, UINT_PTR Id, DWORD) {
  KillTimer(Window, Id);
  if (midway) midway();
}

TEST_F(VerdictTest, AStoppedCheckBringsTheVerdictBack) {
  other_.Copy(L"CBF43926");
  Form1->AnalyzeFile(folder_.Write(L"nine.txt", "123456789"));
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kGreen; }));
  ExpectVerdict(true, L"Matches the CRC-32 in the clipboard");
  bool stopped = false, verdictDuringCheck = true;
  midway = [&] {
    stopped = true;
    verdictDuringCheck = Form1->ResultMark->Visible() || Form1->CRC32Text->Color();
    PostMessageW(Form1->Button1->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
  };
  SetTimer(Form1->Handle(), 1, 50, &RunMidway);
  Form1->AnalyzeFile(folder_.WriteZeros(L"zeros.bin", 1LL << 30));
  midway = nullptr;
  ASSERT_TRUE(stopped) << "the check ended before the timer";
  EXPECT_FALSE(verdictDuringCheck) << "a verdict stood during the check";
  EXPECT_EQ(Form1->FileEdit->Text(), folder_.PathOf(L"nine.txt"));
  EXPECT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kGreen; }));
  ExpectVerdict(true, L"Matches the CRC-32 in the clipboard");
}

// Far more than can be read before a stop that comes a few milliseconds into the check.
constexpr long long kLongCheck = 1LL << 34;

// Checks a long file and runs Action once, 50 ms into the check, then stops the check.
bool StopMidway(const std::wstring& Path, const std::function<void()>& Action) {
  bool stopped = false;
  midway = [&] {
    stopped = true;
    Action();
    PostMessageW(Form1->Button1->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
  };
  SetTimer(Form1->Handle(), 1, 50, &RunMidway);
  Form1->AnalyzeFile(Path);
  midway = nullptr;
  return stopped;
}

// Takes the check-list search's answer off the form's queue before the form sees it: the test
// decides when it comes.
std::optional<MSG> TakeListAnswer() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  constexpr UINT kAnswer = TForm1::WM_CHECKLISTFOUND;
  MSG msg;
  while (!PeekMessageW(&msg, Form1->Handle(), kAnswer, kAnswer, PM_REMOVE)) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return msg;
}

TEST_F(VerdictTest, TheRestoredResultIsJudgedAgainstTheClipboardAsItIsNow) {
  CheckNine(L"stale", L"nine.txt", L"1A2B3C4D", L"check.sfv", nullptr);
  ASSERT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kRed; }));
  ASSERT_TRUE(StopMidway(folder_.WriteZeros(L"long.bin", kLongCheck), [&] { other_.Copy(L"CBF43926"); }))
      << "the check ended before the timer";
  EXPECT_EQ(Form1->FileEdit->Text(), folder_.PathOf(L"stale\\nine.txt"));
  EXPECT_TRUE(PumpUntil([] { return Form1->CRC32Text->Color() == kGreen; }));
  ExpectVerdict(true, L"Matches the CRC-32 in the clipboard");
}

TEST_F(VerdictTest, AListAnswerThatComesDuringALaterCheckReachesTheResultItBringsBack) {
  CheckNine(L"restored", L"disk.img", nullptr, L"disk.sfv", "disk.img 1A2B3C4D\r\n");
  std::optional<MSG> answer = TakeListAnswer();
  ASSERT_TRUE(answer) << "the search never answered";
  ASSERT_TRUE(StopMidway(folder_.WriteZeros(L"long.bin", kLongCheck), [&] { DispatchMessageW(&*answer); }))
      << "the check ended before the timer";
  EXPECT_EQ(Form1->FileEdit->Text(), folder_.PathOf(L"restored\\disk.img"));
  EXPECT_TRUE(PumpUntil([] { return Form1->ResultMark->Visible(); }));
  ExpectVerdict(false, L"The check list disk.sfv expects 1A2B3C4D");
}

TEST_F(VerdictTest, ALateListAnswerForAnEarlierCheckNeverLandsOnTheNextResult) {
  CheckNine(L"earlier", L"disk.img", nullptr, L"disk.sfv", "disk.img 1A2B3C4D\r\n");
  std::optional<MSG> answer = TakeListAnswer();
  ASSERT_TRUE(answer) << "the search never answered";
  // The same name and bytes in a folder without lists: the earlier list would name this file too.
  CheckNine(L"next", L"disk.img", nullptr, L"", nullptr);
  // After the next check's own answer, as a slow folder's would come.
  Settle();
  DispatchMessageW(&*answer);
  Settle();
  ExpectNoVerdict();
}

TEST_F(VerdictTest, TheResultFieldsOwnCopyIsNeverAnExpectedValue) {
  CheckNine(L"own copy", L"nine.txt", L"no value here", L"check.sfv", nullptr);
  HWND field = Form1->CRC32Text->Handle();
  // The edit's own Copy, as its context menu gives it: the edit, not the form, owns the clipboard.
  SendMessageW(field, EM_SETSEL, 0, -1);
  SendMessageW(field, WM_COPY, 0, 0);
  ASSERT_EQ(Clipboard(), L"CBF43926");
  Settle();
  ExpectNoVerdict();
}

// The folder's lists in their order and within their bounds, read by the search itself.
TEST(CheckLists, TheOwnListFirstTheOthersByNameAndNoneOverTheBound) {
  TTempFolder folder;
  const std::wstring dir = folder.Path() + L"\\";
  std::filesystem::create_directories(std::filesystem::path(dir + L"a folder.sfv"));
  folder.Write(L"b.sfv", "disk.img 22222222\r\n");
  folder.Write(L"a.sfv", "disk.img 11111111\r\n");
  EXPECT_EQ(FindInCheckLists(dir, L"disk.img", CheckListSystem()),
            (TExpectedCRC{0x11111111, TExpectedSource::CheckList, L"a.sfv"}));
  // Named like the file, but past the bound: passed over.
  std::string big(kMaxCheckListBytes - 10, ';');
  big += "\ndisk.img 33333333\n";
  folder.Write(L"disk.sfv", big);
  EXPECT_EQ(FindInCheckLists(dir, L"disk.img", CheckListSystem()),
            (TExpectedCRC{0x11111111, TExpectedSource::CheckList, L"a.sfv"}));
  folder.Write(L"disk.sfv", big.substr(big.size() - kMaxCheckListBytes));
  EXPECT_EQ(FindInCheckLists(dir, L"disk.img", CheckListSystem()),
            (TExpectedCRC{0x33333333, TExpectedSource::CheckList, L"disk.sfv"}));
  folder.Write(L"DISK.IMG.SFV", "disk.img 44444444\r\n");
  EXPECT_EQ(FindInCheckLists(dir, L"disk.img", CheckListSystem()),
            (TExpectedCRC{0x44444444, TExpectedSource::CheckList, L"DISK.IMG.SFV"}));
  EXPECT_EQ(FindInCheckLists(dir, L"other.img", CheckListSystem()), std::nullopt);
}

// Files in the order the folder lists them.
std::vector<std::wstring> Listing(const std::wstring& Folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW((Folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

TEST(CheckLists, AListIsFoundAmongHundredsOfOtherFiles) {
  TTempFolder folder;
  // Lists written before and after the other files, each given late in the name order: whatever
  // order the folder lists its names in (creation, its reverse, by name or by hash), one of them
  // comes past the first thousand. That one is kept, the others deleted.
  const auto candidate = [](int Serial) { return L"zz list " + std::to_wstring(Serial) + L".sfv"; };
  constexpr int kCandidates = 24;
  folder.Write(candidate(0), "disk.img 1A2B3C4D\r\n");
  for (int i = 0; i < 1500; ++i) folder.Write(L"track " + std::to_wstring(i) + L".flac", "");
  for (int i = 1; i < kCandidates; ++i) folder.Write(candidate(i), "disk.img 1A2B3C4D\r\n");
  const std::vector<std::wstring> names = Listing(folder.Path());
  std::wstring list;
  for (int i = 0; i < kCandidates; ++i) {
    const auto at = std::find(names.begin(), names.end(), candidate(i));
    if (list.empty() && at - names.begin() >= 1000)
      list = candidate(i);
    else
      DeleteFileW(folder.PathOf(candidate(i)).c_str());
  }
  ASSERT_FALSE(list.empty()) << "no list came late in the listing";
  EXPECT_EQ(FindInCheckLists(folder.Path() + L"\\", L"disk.img", CheckListSystem()),
            (TExpectedCRC{0x1A2B3C4D, TExpectedSource::CheckList, list}));
}

// A copied name or path of the checked file is what a user searches with, not a value: the verdict
// comes from the name's brackets or the lists, as though nothing had been copied.
TEST_F(VerdictTest, TheFilesOwnNameOrPathOnTheClipboardIsNoExpectedValue) {
  enum class TCopied { Name, Path, SlashedPath };
  const struct {
    const char* name;
    std::wstring file;
    TCopied copied;
    const char* list;      // written as check.sfv beside the file
    const wchar_t* words;  // empty: no verdict
    bool match = false;
  } cases[] = {
      {"the name, nothing else to compare with", L"deadbeef.bin", TCopied::Name, nullptr, L""},
      {"the full path, a list that agrees", L"deadbeef.bin", TCopied::Path, "deadbeef.bin CBF43926\r\n",
       L"Matches the check list check.sfv", true},
      {"the path with forward slashes, a list that differs", L"deadbeef.bin", TCopied::SlashedPath,
       "deadbeef.bin 1A2B3C4D\r\n", L"The check list check.sfv expects 1A2B3C4D"},
      {"a name with a bracketed value", L"Show [1A2B3C4D].mkv", TCopied::Name, nullptr,
       L"The CRC-32 in the file name is 1A2B3C4D"},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring folder = L"own" + std::to_wstring(serial++);
    std::wstring copied = c.copied == TCopied::Name ? c.file : folder_.PathOf(folder + L"\\" + c.file);
    if (c.copied == TCopied::SlashedPath)
      for (auto& ch : copied)
        if (ch == L'\\') ch = L'/';
    CheckNine(folder, c.file, copied.c_str(), L"check.sfv", c.list);
    if (std::wstring(c.words).empty()) {
      Settle();
      ExpectNoVerdict();
    } else {
      EXPECT_TRUE(PumpUntil([] { return Form1->ResultMark->Visible(); })) << "no verdict";
      ExpectVerdict(c.match, c.words);
    }
  }
}

}  // namespace
