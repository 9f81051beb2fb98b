// The removal mode over the system calls it is given.
#include "quillmark/Uninstall_win32.h"

TStartMode StartMode(const std::vector<std::wstring>& Args) {
  // Exact, case-sensitive: "/UNINSTALL" is an ordinary start.
  if (!Args.empty() && Args[0] == L"/verify") return TStartMode::Verify;
  if (Args.empty() || Args[0] != L"/uninstall") return TStartMode::Normal;
  return Args.size() > 1 && Args[1] == kElevatedMark ? TStartMode::RemoveElevated : TStartMode::Remove;
}

TRemoval JudgeRemoval(const std::vector<LONG>& Results, bool CanElevate) {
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
  return L"Quillmark could not remove its registry entries (the \"CRC32\" and \"Verify CRC32\" commands and "
         L"the entry in the list of installed programs).\n\nTo remove them, run \"" +
         Exe + L"\" /uninstall as administrator.";
}

int RemoveRegistration(std::initializer_list<std::wstring> Trees, const std::wstring& Exe, bool ElevatedCopy,
                       const TRemovalSystem& System) {
  std::vector<LONG> results;
  for (const auto& tree : Trees) results.push_back(System.DeleteTree(tree));
  switch (JudgeRemoval(results, !ElevatedCopy && !System.IsElevated())) {
    case TRemoval::Removed:
      System.Show(RemovedText(Exe), mtWarning);
      return 0;
    case TRemoval::Elevate: {
      const TElevatedRun run = System.RunElevated(Exe, std::wstring(L"/uninstall ") + kElevatedMark);
      // The elevated copy has shown its own box, whatever came of it.
      if (run.Error == ERROR_SUCCESS) return static_cast<int>(run.ExitCode);
      break;  // the prompt was refused, or the copy did not start
    }
    case TRemoval::Failed:
      break;
  }
  System.Show(RemovalFailedText(Exe), mtError);
  return 1;
}
