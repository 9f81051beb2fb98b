// TForm1, the main window: layout, the check of one file and the Select File command.
#include "quillmark/Unit1.h"

#include <atomic>
#include <memory>

#include "base/KernelHandle_win32.h"
#include "base/Hex.h"
#include "crc32/crc32.h"
#include "win32/Application_win32.h"
#include "win32/Cursor_win32.h"
#include "win32/SysUtils_win32.h"
#include "win32/Win32Error_win32.h"
#include "win32/WorkerThread_win32.h"

TForm1* Form1 = nullptr;

namespace {

// The text after the last backslash or colon.
std::wstring NamePart(const std::wstring& FileName) {
  const std::size_t cut = FileName.find_last_of(L"\\:");
  return cut == std::wstring::npos ? FileName : FileName.substr(cut + 1);
}

// What the reading thread and the window's thread share during one check. The callback has no
// context argument, so it finds this through a module variable; there is one check at a time.
struct TRunningCheck {
  std::atomic<std::int32_t> Percent{0};
  std::atomic<bool> StopAsked{false};
  // Set when Percent changes, so the window's thread wakes for the bar and for nothing else.
  TKernelHandle Moved;
};
TRunningCheck* runningCheck = nullptr;

// Raised through the file pass to end it early; its own type, so nothing reports it as a failure.
struct TCheckStopped {};

}  // namespace

TForm1::TForm1() : TForm(L"TForm1", L"Quillmark", {292, 174, 195, 118}) {
  Panel1 = Own(std::make_unique<TPanel>(this, TBounds{0, 0, 187, 91}, TAlign::alClient));
  // Creation order is tab order: Button1, ProgressCRC, FileEdit, CRC32Text. It is also the
  // stacking order, which keeps the bar above the result field it covers.
  Button1 = Own(std::make_unique<TButton>(Panel1, TBounds{56, 56, 75, 25}, L"Select &File", true));
  ProgressCRC = Own(std::make_unique<TProgressBar>(Panel1, TBounds{56, 8, 121, 21}, true, 0, 100));
  FileEdit = Own(std::make_unique<TEdit>(Panel1, TBounds{8, 34, 169, 17}, L"No File Selected",
                                         TEditOptions{.Border = false, .ReadOnly = true}));
  CRC32Text = Own(std::make_unique<TEdit>(Panel1, TBounds{56, 8, 121, 21}, L"--not calculated--",
                                          TEditOptions{.Border = true, .ReadOnly = true}));
  Label1 = Own(std::make_unique<TLabel>(Panel1, TBounds{8, 12, 37, 13}, L"CRC32:"));
  OpenDialog1 = Own(std::make_unique<TOpenDialog>(this));
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  DefaultButton = Button1;
  ActiveControl = Button1;
  KeyPreview = true;
  OnKeyDown = [this](TObject* Sender, WORD& Key) { FormKeyDown(Sender, Key); };
  // Drops anywhere on the window reach the form: the shell looks up the parent chain.
  DragAcceptFiles(Handle(), TRUE);
  // WM_SIZE came before the panel existed.
  ApplyDpi();
}

void ShowProgress(std::int32_t Value) {
  TRunningCheck* check = runningCheck;
  if (!check) return;
  if (check->StopAsked.load()) throw TCheckStopped();
  if (check->Percent.exchange(Value) != Value) SetEvent(check->Moved.Get());
}

void TForm1::AnalyzeFile(const std::wstring& FileName) {
  checking_ = true;
  struct CheckingGuard {
    bool& flag;
    ~CheckingGuard() { flag = false; }
  } guard{checking_};
  // A stopped check puts these back.
  const std::wstring shownFile = FileEdit->Text();
  const std::wstring shownTitle = Application->Title();

  FileEdit->SetText(FileName);
  Screen->SetCursor(crHourGlass);
  Application->SetTitle(L"Analyzing");
  ProgressCRC->SetTop(CRC32Text->Top());
  std::int32_t shown = 0;
  ProgressCRC->SetPosition(shown);
  ProgressCRC->Show();
  Repaint();

  bool stopped = false;
  const auto finish = [&] {
    ProgressCRC->Hide();
    Repaint();
    if (stopped) FileEdit->SetText(shownFile);
    Application->SetTitle(stopped ? shownTitle : L"CRC32: " + NamePart(FileName));
    Screen->SetCursor(crDefault);
  };
  try {
    TRunningCheck check;
    HANDLE moved = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!moved) RaiseLastWin32Error(L"CreateEvent");
    check.Moved = TKernelHandle(moved);
    runningCheck = &check;
    struct TClear {
      ~TClear() { runningCheck = nullptr; }
    } clear;

    std::uint32_t crc = 0;
    TWorkerThread reader([&] { crc = FileCRC32(FileName, ShowProgress); });
    // Should anything leave this block early, the reader is told to stop before it is waited for.
    struct TStopOnExit {
      TRunningCheck& check;
      ~TStopOnExit() { check.StopAsked = true; }
    } stopOnExit{check};
    // The bar moves only when the percent changes, and at most once a frame: a hundred moves or
    // fewer per check however many blocks there are, each shown within a frame. Messages are
    // handled the moment they come.
    constexpr ULONGLONG kFrameMs = 30;
    ULONGLONG lastMove = 0;
    const HANDLE events[] = {reader.Handle(), moved};
    for (;;) {
      Application->ProcessMessages();
      // Closing the window asks the application to end: the check ends first, at once.
      if (Application->Terminated()) check.StopAsked = true;
      // Read before the percent, so that the last value is shown once the reader is done.
      const bool done = reader.Finished();
      const std::int32_t percent = check.Percent.load();
      const ULONGLONG now = GetTickCount64();
      if (percent != shown && (done || now - lastMove >= kFrameMs)) {
        shown = percent;
        ProgressCRC->SetPosition(shown);
        lastMove = now;
      }
      if (done) break;
      // A move that came too early waits for the end of the frame, not for the next move.
      const bool pending = percent != shown;
      MsgWaitForMultipleObjectsEx(pending ? 1 : 2, events,
                                  pending ? static_cast<DWORD>(kFrameMs - (now - lastMove)) : INFINITE,
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    reader.WaitFor();
    CRC32Text->SetText(IntToHex(crc, 8));
    if (CRCError) CRC32Text->SetText(L"Error");
  } catch (const TCheckStopped&) {
    stopped = true;
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  if (checking_) return;
  const std::wstring shown = FileEdit->Text();
  if (FileExists(shown)) OpenDialog1->SetFileName(shown);
  if (OpenDialog1->Execute()) AnalyzeFile(OpenDialog1->FileName());
}

void TForm1::FormKeyDown(TObject* /*Sender*/, WORD& Key) {
  if (Key != VK_ESCAPE || !runningCheck) return;
  runningCheck->StopAsked = true;
  Key = 0;
}

void TForm1::WMDropFiles(HDROP Drop) {
  const std::vector<std::wstring> names = DroppedFiles(Drop);
  // The window is disabled while a box or the file dialog is up: no check starts under them.
  if (checking_ || !IsWindowEnabled(Handle())) return;
  for (const std::wstring& name : names) {
    if (FileExists(name)) {
      AnalyzeFile(name);
      return;
    }
  }
}

LRESULT TForm1::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_DROPFILES) {
    WMDropFiles(reinterpret_cast<HDROP>(WParam));
    return 0;
  }
  return TForm::WndProc(Message, WParam, LParam);
}
