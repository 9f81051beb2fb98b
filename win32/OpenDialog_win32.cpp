// The file-open dialog: the system's own, with no filter, caption or folder of its own.
#include "win32/OpenDialog_win32.h"

#include <windows.h>

#include <commdlg.h>

#include <vector>

#include "base/Exceptions.h"

bool TOpenDialog::Execute() {
  // Room for the longest path the system allows, so long paths come back whole.
  std::vector<wchar_t> buffer(32768, L'\0');
  fileName_.copy(buffer.data(), std::min(fileName_.size(), buffer.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_ ? owner_->Handle() : nullptr;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  // No OFN_FILEMUSTEXIST / OFN_PATHMUSTEXIST: a typed name of a missing file comes back as it is.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (GetOpenFileNameW(&ofn)) {
    fileName_ = buffer.data();
    return true;
  }
  // Zero means the user cancelled; anything else is the dialog failing, which must not look
  // like a cancel.
  if (const DWORD error = CommDlgExtendedError())
    throw Exception(L"The file-open dialog failed with error " + std::to_wstring(error));
  return false;
}
