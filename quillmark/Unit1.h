// TForm1, the main window: shows the last checked file and its CRC-32, and runs each check.
#pragma once

#include <cstdint>
#include <string>

#include "win32/Forms_win32.h"
#include "win32/OpenDialog_win32.h"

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

  // Checks one file and shows the outcome. The window is restored on every path; an I/O
  // failure then leaves here as EInOutError with the result field unchanged.
  void AnalyzeFile(const std::wstring& FileName);
  // Select File: the dialog opens on the last checked file; a confirmed file is checked.
  void Button1Click(TObject* Sender);

 private:
  // Message pumping during a check can deliver a click; a second check never starts inside one.
  bool checking_ = false;
};

extern TForm1* Form1;

// The progress callback of the file pass: moves the bar, repaints, handles pending messages.
void ShowProgress(std::int32_t Value);
