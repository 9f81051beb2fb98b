// TForm1, the main window: shows the last checked file and its CRC-32, and runs each check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "quillmark/CheckReader_win32.h"
#include "quillmark/ExpectedCRC.h"

#include "win32/Background_win32.h"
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

  // Answers from the background: each carries only its ticket in wParam, which the window looks
  // up in its own tables; one that carries anything else is ignored.
  static constexpr UINT WM_CHECKLISTFOUND = WM_APP + 1;
  static constexpr UINT WM_CLIPBOARDREAD = WM_APP + 2;
  static constexpr UINT WM_CLIPBOARDCOPIED = WM_APP + 3;

 protected:
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;

 private:
  // A result and what it is compared with.
  struct TJudged {
    std::uint32_t CRC;
    // The checked file's name, without folder: what a line of copied text or a check list names.
    std::wstring Name;
    TExpectations Expected;
    // The search of the lists beside the file whose answer belongs to this result (0: none).
    WPARAM ListSearch = 0;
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
  // The digits, or "Error" for an empty file (CRCError); true for digits.
  bool ShowResult(std::uint32_t CRC);
  // Takes CRC as the result judged now: the value in FileName's name at once, its check lists'
  // and the clipboard's from the background, each shown as it comes.
  void StartJudging(std::uint32_t CRC, const std::wstring& FileName);
  // Back to idle: the bar hidden, Shown in the file field and the title, the verdict on what is
  // judged now, the cursor normal.
  void ShowIdle(const TShown& Shown);
  // A result that will not be shown again: its lists' answer is no longer wanted.
  void Discard(std::optional<TJudged>& Judged);
  // Starts a read of the clipboard for the result shown, in the background; until it answers,
  // the clipboard gives no value. One that does not answer within kClipboardWaitMs gives none.
  void ReadClipboardLater();
  // No clipboard read is awaited any more.
  void ForgetClipboardRead();
  void ShowVerdict();
  void WMClipboardUpdate();
  void WMClipboardRead(WPARAM Ticket);
  void WMClipboardTimeout();
  // A check-list search's answer: applied to the result it was started for, where that result is
  // still shown or waits to come back after a running check.
  void WMCheckListFound(WPARAM Ticket);
  // Puts the eight digits shown on the clipboard, in the background: the clipboard's last owner,
  // or another reader that holds it open, never holds up the window. A copy that fails is
  // reported when its answer comes.
  void CopyResult();
  void WMClipboardCopied(WPARAM Ticket);

  std::optional<TJudged> judged_;
  // The result a running check took the place of: shown again when the check is stopped, and
  // meanwhile still given its lists' answer.
  std::optional<TJudged> replaced_;
  // What the background work answers, looked up by the ticket that each answer's message carries.
  TAnswers<std::optional<TExpectedCRC>> listSearches_;
  TAnswers<std::optional<std::wstring>> clipboardReads_;
  // Each copy's failure, or null for one that landed.
  TAnswers<std::exception_ptr> clipboardCopies_;
  // The clipboard read whose answer counts (0: none awaited).
  WPARAM clipboardRead_ = 0;
};

extern TForm1* Form1;

// The progress callback of the file pass, called on the reading thread: hands the percent to the
// window's thread, which moves the bar when it changes (at most once a frame), and ends the pass
// once a stop has been asked for. Outside a check it does nothing.
void ShowProgress(std::int32_t Value);
