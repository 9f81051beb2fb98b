// TForm1, the main window: shows the last checked file and its CRC-32, and runs each check.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/KernelHandle_win32.h"
#include "quillmark/ExpectedCRC.h"

#include "win32/Button_win32.h"
#include "win32/DropFiles_win32.h"
#include "win32/Edit_win32.h"
#include "win32/Forms_win32.h"
#include "win32/Label_win32.h"
#include "win32/Mark_win32.h"
#include "win32/OpenDialog_win32.h"
#include "win32/Panel_win32.h"
#include "win32/ProgressBar_win32.h"
#include "win32/ToolTip_win32.h"
#include "win32/WorkerThread_win32.h"

// One check's file pass on a thread of its own, with what it shares with the window's thread: the
// percent last reported, an event set when that changes, and the stop. One runs at a time.
class TCheckReader {
 public:
  // Starts Pass, which runs the file pass with ShowProgress as its callback.
  explicit TCheckReader(std::function<std::uint32_t()> Pass);
  // Stops the pass and waits for its thread: the pass uses what the starter holds.
  ~TCheckReader();
  TCheckReader(const TCheckReader&) = delete;
  TCheckReader& operator=(const TCheckReader&) = delete;

  // The reader whose pass runs now, or null.
  static TCheckReader* Running() noexcept;

  // Asks the pass to end: its next progress report raises, and a read that blocks meanwhile (a
  // stalled network drive) is cancelled. Each call cancels again, for a read begun since the last.
  void Stop() noexcept;
  bool StopAsked() const noexcept { return stopAsked_; }
  // Signalled once the pass has ended.
  HANDLE Finished() const noexcept { return thread_->Handle(); }
  // Set when the percent changes (auto-reset).
  HANDLE Moved() const noexcept { return moved_.Get(); }
  std::int32_t Percent() const noexcept { return percent_; }
  // Waits for the end. The CRC, or nothing when the pass was stopped (at a report, or in a read
  // that Stop cancelled); what the pass raised otherwise is raised again here.
  std::optional<std::uint32_t> Result();

 private:
  friend void ShowProgress(std::int32_t Value);
  // On the reading thread, from ShowProgress.
  void Report(std::int32_t Value);
  void Run();

  std::function<std::uint32_t()> pass_;
  std::atomic<std::int32_t> percent_{0};
  std::atomic<bool> stopAsked_{false};
  TKernelHandle moved_;
  // Written by the reading thread, read once it has ended.
  std::uint32_t crc_ = 0;
  bool stopped_ = false;
  std::optional<TWorkerThread> thread_;
};

class TForm1 : public TForm {
 public:
  TForm1();

  TPanel* Panel1;
  TLabel* Label1;
  TButton* Button1;
  TEdit* FileEdit;
  TEdit* CRC32Text;
  TProgressBar* ProgressCRC;
  TOpenDialog* OpenDialog1;
  // The verdict on the result, where a value to compare with was found: the result field's
  // colour, this mark in the field's free space, and the words in the field's tooltip.
  TMark* ResultMark;
  TToolTip* ResultTip;

  // Checks one file and shows the outcome. The file is read on a thread of its own while this
  // one keeps the window painting and answering. The window is restored on every path; an I/O
  // failure then leaves here as EInOutError with the result field unchanged. A check stopped
  // with Esc, or by closing the window, leaves the window as it was before and returns, even
  // when a read was blocked.
  void AnalyzeFile(const std::wstring& FileName);
  // Select File: the dialog opens on the last checked file; a confirmed file is checked. Message
  // handling during a check can deliver a click; a second check never starts inside one.
  void Button1Click(TObject* Sender);
  // Esc stops a running check; Ctrl+C copies the result's eight digits; other keys go on as usual.
  void FormKeyDown(TObject* Sender, WORD& Key);
  // A file dropped on the window is checked as if chosen with Select File: the first dropped
  // name that is a file. Folders and drops during a check are ignored.
  void WMDropFiles(HDROP Drop);

 protected:
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;

 private:
  // A result and what it is compared with.
  struct TJudged {
    std::uint32_t CRC;
    // The checked file's name, without folder: what a line of copied text or a check list names.
    std::wstring Name;
    TExpectations Expected;
  };
  // What the window shows of a check: the file field and the application title.
  struct TShown {
    std::wstring File;
    std::wstring Title;
  };
  // The busy state: the file named, the hourglass, "Analyzing", the bar over the result, no
  // verdict. Returns what was shown before.
  TShown ShowChecking(const std::wstring& FileName);
  // Runs the file pass on a reader while this thread handles the window's messages and moves the
  // bar. Nothing when the check was stopped.
  std::optional<std::uint32_t> RunPass(const std::wstring& FileName);
  // The digits, or "Error"; a result of digits is then judged.
  void ShowResult(std::uint32_t CRC, const std::wstring& FileName);
  // Back to idle: the bar hidden, Shown in the file field and the title, the verdict on what is
  // judged now, the cursor normal.
  void ShowIdle(const TShown& Shown);
  // What the clipboard gives the result now; never the window's own copy.
  std::optional<std::uint32_t> ClipboardExpected() const;
  void ShowVerdict();
  void WMClipboardUpdate();
  // A check-list search's answer: applied when it belongs to the result still shown.
  void WMCheckListFound(WPARAM Ticket, TExpectedCRC* Found);
  // The eight digits shown, on the clipboard.
  void CopyResult();

  std::optional<TJudged> judged_;
  // Counts the results judged, so that a search's late answer for an earlier one is dropped.
  WPARAM ticket_ = 0;
};

extern TForm1* Form1;

// The progress callback of the file pass, called on the reading thread: hands the percent to the
// window's thread, which moves the bar when it changes (at most once a frame), and ends the pass
// once a stop has been asked for. Outside a check it does nothing.
void ShowProgress(std::int32_t Value);
