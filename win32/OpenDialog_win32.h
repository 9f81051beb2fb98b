// The file-open dialog: the system's own, with no filter, caption or folder of its own.
#pragma once

#include <string>

#include "win32/WinControl_win32.h"

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TWinControl* Owner) : owner_(Owner) {}

  const std::wstring& FileName() const noexcept { return fileName_; }
  void SetFileName(const std::wstring& Value) { fileName_ = Value; }

  // Runs the dialog modally over its owner. True when the user confirmed a file, which is then
  // in FileName (a full path; it need not exist). Cancelling leaves FileName as it was.
  bool Execute();

 private:
  TWinControl* owner_;
  std::wstring fileName_;
};
