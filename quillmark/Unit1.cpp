// TForm1, the main window: layout, the check of one file and the Select File command.
#include "quillmark/Unit1.h"

#include <memory>
#include <utility>

#include "base/Exceptions.h"
#include "base/PathName.h"
#include "crc32/crc32.h"
#include "quillmark/CheckLists_win32.h"
#include "win32/Application_win32.h"
#include "win32/Clipboard_win32.h"
#include "win32/Cursor_win32.h"
#include "win32/MessageWait_win32.h"
#include "win32/SysUtils_win32.h"
#include "win32/Win32Error_win32.h"

TForm1* Form1 = nullptr;

namespace {

// The name the taskbar title shows: the text after the last backslash, slash or colon. The verdict
// splits the path by WindowsNameStart instead, since it needs the real folder to list and the name
// that a list or a copied text gives: there a colon past the drive starts a stream of the file
// before it ("disk.img:part"), which is no folder. For any path that names a plain file the two
// rules agree.
std::wstring TitleName(const std::wstring& FileName) {
  return FileName.substr(TitleNameStart(FileName));
}

// The form's own timer: its number only has to differ from any other timer set on the form.
constexpr UINT_PTR kClipboardTimer = 0x51C0;
// A clipboard read that takes longer than this waits on an owner that does not answer (a busy
// program that renders its text on demand): no value from the clipboard until its next change.
constexpr UINT kClipboardWaitMs = 1000;
// Reads held up by such an owner end only when it answers (Wine gives up after some 5 s): at
// most this many at once, so that a program that keeps changing the clipboard while it hangs
// cannot make threads without end.
constexpr std::size_t kMaxClipboardReads = 4;
// How long a copy waits for a clipboard that another program holds open while it writes or reads
// it. A read held up by an owner that does not answer (this window's own among them) holds it for
// as long as that owner hangs: the copy then fails and says so. One that waited longer could land
// on top of what the user has copied elsewhere since.
constexpr DWORD kCopyWaitMs = 2000;
constexpr std::size_t kMaxClipboardCopies = 4;

// Clear enough to tell at a glance, light enough for black digits on them.
constexpr COLORREF kMatchColor = RGB(96, 208, 96);
constexpr COLORREF kMismatchColor = RGB(240, 96, 96);

}  // namespace

void ShowProgress(std::int32_t Value) {
  if (TCheckReader* reader = TCheckReader::Running()) reader->Report(Value);
}

TForm1::TForm1() : TForm(L"TForm1", L"Quillmark", {292, 174, 195, 118}) {
  Panel1 = Own(std::make_unique<TPanel>(this, TBounds{0, 0, 187, 91}, TAlign::alClient));
  // Creation order is tab order: Button1, ProgressCRC, FileEdit, CRC32Text. It is also the
  // stacking order, which keeps the bar above the result field it covers.
  Button1 = Own(std::make_unique<TButton>(Panel1, TBounds{56, 56, 75, 25}, L"Select &File",
                                          TButtonOptions{.Default = true}));
  ProgressCRC = Own(std::make_unique<TProgressBar>(
      Panel1, TBounds{56, 8, 121, 21}, TProgressBarOptions{.Smooth = true, .Min = 0, .Max = 100}));
  FileEdit = Own(std::make_unique<TEdit>(Panel1, TBounds{8, 34, 169, 17}, L"No File Selected",
                                         TEditOptions{.Border = false, .ReadOnly = true}));
  CRC32Text = Own(std::make_unique<TEdit>(Panel1, TBounds{56, 8, 121, 21}, L"--not calculated--",
                                          TEditOptions{.Border = true, .ReadOnly = true}));
  Label1 = Own(std::make_unique<TLabel>(Panel1, TBounds{8, 12, 37, 13}, L"CRC32:"));
  OpenDialog1 = Own(std::make_unique<TOpenDialog>(this));
  // In the field's free space, right of the eight digits, inside its sunken edge. Stacked above
  // every other control, so that nothing covers it; the bar, which could, never shows with it.
  ResultMark = Own(std::make_unique<TMark>(Panel1, TBounds{160, 12, 13, 13}));
  SetWindowPos(ResultMark->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ResultTip = Own(std::make_unique<TToolTip>(this));
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  DefaultButton = Button1;
  ActiveControl = Button1;
  KeyPreview = true;
  OnKeyDown = [this](TObject* Sender, WORD& Key) { FormKeyDown(Sender, Key); };
  AcceptDroppedFiles(Handle());
  // Without the listener a value copied after the check would never be seen. Where it fails the
  // verdict still comes at the end of each check.
  AddClipboardFormatListener(Handle());
  // WM_SIZE came before the panel existed.
  ApplyDpi();
}

void TForm1::AnalyzeFile(const std::wstring& FileName) {
  ForgetClipboardRead();
  replaced_ = std::exchange(judged_, std::nullopt);
  const TShown before = ShowChecking(FileName);
  const TShown after{FileName, L"CRC32: " + TitleName(FileName)};
  std::optional<std::uint32_t> crc;
  try {
    crc = RunPass(FileName);
    if (crc && ShowResult(*crc)) StartJudging(*crc, FileName);
  } catch (...) {
    // The field keeps the last result, under another file's name: no verdict on it.
    Discard(replaced_);
    ShowIdle(after);
    throw;
  }
  if (crc) {
    Discard(replaced_);
    ShowIdle(after);
    return;
  }
  // A stopped check leaves the window as it found it, the verdict too: its lists' answer, which
  // may have come during the check, and the clipboard as it is now, which may have changed.
  judged_ = std::exchange(replaced_, std::nullopt);
  if (judged_) judged_->Expected.Clipboard.reset();
  ShowIdle(before);
  ReadClipboardLater();
}

void TForm1::Discard(std::optional<TJudged>& Judged) {
  if (Judged) listSearches_.Forget(Judged->ListSearch);
  Judged.reset();
}

TForm1::TShown TForm1::ShowChecking(const std::wstring& FileName) {
  TShown before{FileEdit->Text(), Application->Title()};
  ShowVerdict();
  FileEdit->SetText(FileName);
  Screen->SetCursor(crHourGlass);
  Application->SetTitle(L"Analyzing");
  ProgressCRC->SetTop(CRC32Text->Top());
  ProgressCRC->SetPosition(0);
  ProgressCRC->Show();
  Repaint();
  return before;
}

std::optional<std::uint32_t> TForm1::RunPass(const std::wstring& FileName) {
  TCheckReader reader([&FileName] { return FileCRC32(FileName, ShowProgress); });
  // The bar moves only when the percent changes, and at most once a frame: a hundred moves or
  // fewer per check however many blocks there are, each shown within a frame. Messages are
  // handled the moment they come.
  constexpr ULONGLONG kFrameMs = 30;
  std::int32_t shown = 0;
  ULONGLONG lastMove = 0;
  WaitPumpingMessages(
      reader.Finished(), [] { Application->ProcessMessages(); }, reader.Moved(),
      [&]() -> TNextWait {
        // Closing the window asks the application to end: the check ends first, at once.
        if (Application->Terminated()) reader.Stop();
        if (reader.StopAsked()) {
          // Again and again until the reader ends: a read may have begun after the last cancel.
          reader.Stop();
          return {.WithWake = false, .TimeoutMs = TCheckReader::kCancelRetryMs};
        }
        const std::int32_t percent = reader.Percent();
        const ULONGLONG now = GetTickCount64();
        if (percent != shown && now - lastMove >= kFrameMs) {
          shown = percent;
          ProgressCRC->SetPosition(shown);
          lastMove = now;
        }
        if (percent == shown) return {};
        // A move that came too early waits for the end of the frame, not for the next move.
        return {.WithWake = false, .TimeoutMs = static_cast<DWORD>(kFrameMs - (now - lastMove))};
      });
  // The last report shows whatever the frame: the reader has ended, so it is the final one.
  if (reader.Percent() != shown) ProgressCRC->SetPosition(reader.Percent());
  return reader.Result();
}

bool TForm1::ShowResult(std::uint32_t CRC) {
  CRC32Text->SetText(CRCText(CRC));
  if (!CRCError) return true;
  CRC32Text->SetText(L"Error");
  return false;
}

void TForm1::StartJudging(std::uint32_t CRC, const std::wstring& FileName) {
  const std::size_t nameStart = WindowsNameStart(FileName);
  judged_ = TJudged{CRC, FileName.substr(nameStart), {}};
  judged_->Expected.FileName = ExpectedInFileName(judged_->Name);
  // A value in the name comes before any list's, so no list needs reading then. The lists are
  // read after the pass, never beside it, so that they take nothing from the check's reading.
  // Without a thread there is no search: the verdict then comes from the other places alone.
  if (!judged_->Expected.FileName) {
    judged_->ListSearch = listSearches_.Start(
        Handle(), WM_CHECKLISTFOUND,
        [folder = FileName.substr(0, nameStart), name = judged_->Name]() -> std::optional<TExpectedCRC> {
          try {
            return FindInCheckLists(folder, name, CheckListSystem());
          } catch (...) {
            // Out of memory while listing a huge folder: nothing found, like a folder without lists.
            return std::nullopt;
          }
        });
  }
  ReadClipboardLater();
}

void TForm1::ShowIdle(const TShown& Shown) {
  ProgressCRC->Hide();
  Repaint();
  FileEdit->SetText(Shown.File);
  Application->SetTitle(Shown.Title);
  ShowVerdict();
  Screen->SetCursor(crDefault);
}

void TForm1::ReadClipboardLater() {
  ForgetClipboardRead();
  if (!judged_) return;
  const HWND window = Handle();
  if (clipboardReads_.Running() < kMaxClipboardReads) {
    clipboardRead_ =
        clipboardReads_.Start(window, WM_CLIPBOARDREAD, [window]() -> std::optional<std::wstring> {
          // The window's own copy (Ctrl+C, or an edit's Copy) is never a value to compare with.
          if (ClipboardOwnedBy(window)) return std::nullopt;
          // One character past the limit tells ExpectedInText that the text goes on.
          return ClipboardText(kTextReadLimit + 1);
        });
  }
  if (clipboardRead_ && SetTimer(window, kClipboardTimer, kClipboardWaitMs, nullptr)) return;
  // No read, or no bound on it: no value from the clipboard for now.
  ForgetClipboardRead();
  judged_->Expected.Clipboard.reset();
  ShowVerdict();
}

void TForm1::ForgetClipboardRead() {
  KillTimer(Handle(), kClipboardTimer);
  clipboardReads_.Forget(clipboardRead_);
  clipboardRead_ = 0;
}

void TForm1::ShowVerdict() {
  const std::optional<TVerdict> verdict = judged_ ? Judge(judged_->CRC, judged_->Expected) : std::nullopt;
  if (!verdict) {
    CRC32Text->SetColor(std::nullopt);
    ResultMark->SetKind(TMarkKind::mkNone);
    ResultTip->SetTip(*CRC32Text, L"");
    return;
  }
  CRC32Text->SetColor(verdict->Match ? kMatchColor : kMismatchColor);
  ResultMark->SetColor(CRC32Text->Color());
  ResultMark->SetKind(verdict->Match ? TMarkKind::mkCheck : TMarkKind::mkCross);
  ResultTip->SetTip(*CRC32Text, verdict->Words);
}

void TForm1::WMClipboardUpdate() {
  // The verdict stands until the read answers, so that it does not flicker at each copy.
  ReadClipboardLater();
}

void TForm1::WMClipboardRead(WPARAM Ticket) {
  // Only the read awaited is in the table: a forgotten one's answer was never kept.
  std::optional<std::optional<std::wstring>> text = clipboardReads_.Take(Ticket);
  if (!text || Ticket != clipboardRead_) return;
  ForgetClipboardRead();
  if (!judged_) return;
  judged_->Expected.Clipboard = *text ? ExpectedInText(**text, judged_->Name) : std::nullopt;
  ShowVerdict();
}

void TForm1::WMClipboardTimeout() {
  if (!clipboardRead_) return;
  ForgetClipboardRead();
  if (!judged_) return;
  judged_->Expected.Clipboard.reset();
  ShowVerdict();
}

void TForm1::WMCheckListFound(WPARAM Ticket) {
  std::optional<std::optional<TExpectedCRC>> found = listSearches_.Take(Ticket);
  if (!found) return;
  if (replaced_ && replaced_->ListSearch == Ticket) {
    replaced_->Expected.CheckList = std::move(*found);
  } else if (judged_ && judged_->ListSearch == Ticket) {
    judged_->Expected.CheckList = std::move(*found);
    ShowVerdict();
  }
}

void TForm1::CopyResult() {
  // A copy held up by a clipboard owner that does not answer ends only when that owner does: at
  // most a few at once. Past them the clipboard is as busy as one held open, and the copy is
  // refused as it would be then.
  if (clipboardCopies_.Running() >= kMaxClipboardCopies)
    RaiseWin32Error(L"OpenClipboard", ERROR_ACCESS_DENIED);
  const HWND window = Handle();
  const TAnswers<std::exception_ptr>::TTicket copy = clipboardCopies_.Start(
      window, WM_CLIPBOARDCOPIED, [window, text = CRC32Text->Text()]() -> std::exception_ptr {
        try {
          // Opened from this thread with the window as the owner: the copy is still the window's own.
          SetClipboardText(window, text, kCopyWaitMs);
          return nullptr;
        } catch (...) {
          return std::current_exception();
        }
      });
  if (!copy) RaiseLastWin32Error(L"CreateThread");
}

void TForm1::WMClipboardCopied(WPARAM Ticket) {
  const std::optional<std::exception_ptr> failure = clipboardCopies_.Take(Ticket);
  // Raised here, on the window's thread, the failure gets the box a copy made here would get.
  if (failure && *failure) std::rethrow_exception(*failure);
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  if (TCheckReader::Running()) return;
  const std::wstring shown = FileEdit->Text();
  if (FileExists(shown)) OpenDialog1->SetFileName(shown);
  if (OpenDialog1->Execute()) AnalyzeFile(OpenDialog1->FileName());
}

void TForm1::FormKeyDown(TObject* /*Sender*/, WORD& Key) {
  TCheckReader* reader = TCheckReader::Running();
  if (Key == VK_ESCAPE && reader) {
    reader->Stop();
    Key = 0;
    return;
  }
  const bool ctrlOnly =
      GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 && GetKeyState(VK_SHIFT) >= 0;
  if (Key != 'C' || !ctrlOnly || reader || !judged_) return;
  // A part of the path selected in the file field is what the user means to copy there.
  DWORD from = 0, to = 0;
  SendMessageW(FileEdit->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  if (GetFocus() == FileEdit->Handle() && from != to) return;
  CopyResult();
  Key = 0;
}

void TForm1::WMDropFiles(HDROP Drop) {
  const std::vector<std::wstring> names = DroppedFiles(Drop);
  // The window is disabled while a box or the file dialog is up: no check starts under them.
  if (TCheckReader::Running() || !IsWindowEnabled(Handle())) return;
  for (const std::wstring& name : names) {
    if (FileExists(name)) {
      AnalyzeFile(name);
      return;
    }
  }
}

LRESULT TForm1::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_DROPFILES:
      WMDropFiles(reinterpret_cast<HDROP>(WParam));
      return 0;
    case WM_CLIPBOARDUPDATE:
      WMClipboardUpdate();
      return 0;
    case WM_CHECKLISTFOUND:
      WMCheckListFound(WParam);
      return 0;
    case WM_CLIPBOARDREAD:
      WMClipboardRead(WParam);
      return 0;
    case WM_CLIPBOARDCOPIED:
      WMClipboardCopied(WParam);
      return 0;
    case WM_TIMER:
      if (WParam != kClipboardTimer) break;
      WMClipboardTimeout();
      return 0;
    default:
      break;
  }
  return TForm::WndProc(Message, WParam, LParam);
}
