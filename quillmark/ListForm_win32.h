// TListForm, the list window: every file a check list names, checked one after another.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "quillmark/VerifyList.h"
#include "win32/Forms_win32.h"
#include "win32/Label_win32.h"
#include "win32/ListView_win32.h"
#include "win32/ProgressBar_win32.h"

class TCheckReader;

class TListForm : public TForm {
 public:
  TListForm();

  // The columns of ListView1, in order.
  enum TColumn { colFile, colExpected, colCRC32, colResult };

  TListView* ListView1;
  TProgressBar* ProgressList;
  TLabel* StatusText;

  // Reads the list and checks its entries in list order on a thread of their own, while this one
  // keeps the window answering and fills the rows in. Returns once every entry is checked, or
  // at once after Esc or a close, even when a read is blocked; the rows not reached then say
  // "Not checked". A list that cannot be read leaves the window without rows, saying why.
  void VerifyList(const std::wstring& ListPath);
  // Esc stops a running check.
  void FormKeyDown(TObject* Sender, WORD& Key);
  // What the program ends with once the window is closed: 0 when every entry is OK, 1 otherwise.
  int ExitCode() const noexcept { return ListExitCode(results_); }

  // The bar's range: fine enough for a smooth bar over lists of any size.
  static constexpr int kProgressSteps = 10000;

 protected:
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;
  void ApplyDpi() override;

 private:
  // Places the controls for the client area's size: the list takes what the bar and the status
  // line below it leave.
  void Layout();
  void ShowEnd(const std::wstring& Text);

  std::vector<TEntryResult> results_;
  TCheckReader* reader_ = nullptr;
};

extern TListForm* ListForm;
