// TForm1, the main window: shows the last checked file and its CRC-32, and runs each check.
#pragma once

#include <cstdint>
#include <string>

#include "win32/Button_win32.h"
#include "win32/DropFiles_win32.h"
#include "win32/Edit_win32.h"
#include "win32/Forms_win32.h"
#include "win32/Label_win32.h"
#include "win32/OpenDialog_win32.h"
#include "win32/Panel_win32.h"
#include "win32/ProgressBar_win32.h"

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

  // Checks one file and shows the outcome. The file is read on a thread of its own while this
  // one keeps the window painting and answering. The window is restored on every path; an I/O
  // failure then leaves here as EInOutError with the result field unchanged. A check stopped
  // with Esc, or by closing the window, leaves the window as it was before and returns.
  void AnalyzeFile(const std::wstring& FileName);
  // Select File: the dialog opens on the last checked file; a confirmed file is checked.
  void Button1Click(TObject* Sender);
  // Esc stops a running check; otherwise the key goes on as usual.
  void FormKeyDown(TObject* Sender, WORD& Key);
  // A file dropped on the window is checked as if chosen with Select File: the first dropped
  // name that is a file. Folders and drops during a check are ignored.
  void WMDropFiles(HDROP Drop);

 protected:
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;

 private:
  // Message handling during a check can deliver a click or a drop; a second check never starts
  // inside one.
  bool checking_ = false;
};

extern TForm1* Form1;

// The progress callback of the file pass, called on the reading thread: hands the percent to the
// window's thread, which moves the bar when it changes (at most once a frame), and ends the pass
// once a stop has been asked for. Outside a check it does nothing.
void ShowProgress(std::int32_t Value);
