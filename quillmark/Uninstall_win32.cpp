// JudgeRemoval and the removal mode's texts.
#include "quillmark/Uninstall_win32.h"

TRemoval JudgeRemoval(std::initializer_list<LONG> Results, bool CanElevate) {
  bool denied = false;
  bool failed = false;
  for (const LONG status : Results) {
    // A tree that is not there needs no removing.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) continue;
    // A key with a subkey left behind also answers ERROR_ACCESS_DENIED.
    if (status == ERROR_ACCESS_DENIED) {
      denied = true;
    } else {
      failed = true;
    }
  }
  if (!denied && !failed) return TRemoval::Removed;
  return denied && CanElevate ? TRemoval::Elevate : TRemoval::Failed;
}

std::wstring RemovedText(const std::wstring& Exe) {
  return L"You must manually delete " + Exe + L" to remove Quillmark completely from your system.";
}

std::wstring RemovalFailedText(const std::wstring& Exe) {
  return L"Quillmark could not remove its registry entries (the \"CRC32\" command and the entry in the list "
         L"of installed programs).\n\nTo remove them, run \"" +
         Exe + L"\" /uninstall as administrator.";
}
