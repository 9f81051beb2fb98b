// IsElevated and RunElevated over the token and the shell's "runas" verb.
#include "win32/Elevation_win32.h"

#include <shellapi.h>

#include "base/KernelHandle_win32.h"
#include "win32/MessageWait_win32.h"

bool IsElevated() {
  TTokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

TElevatedRun RunElevated(const std::wstring& File, const std::wstring& Parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS: the handle to wait on. NO_UI: a failure is this program's to report, not a
  // second box from the shell. NOASYNC: no thread of ours is left to finish the start.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = File.c_str();
  info.lpParameters = Parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  TElevatedRun run;
  if (!ShellExecuteExW(&info)) {
    run.Error = GetLastError();
    if (run.Error == ERROR_SUCCESS) run.Error = ERROR_GEN_FAILURE;
    return run;
  }
  if (info.hProcess == nullptr) {
    // The shell handed the start to a process that was already running; nothing to wait for.
    run.Error = ERROR_INVALID_HANDLE;
    return run;
  }
  const TProcessHandle process(info.hProcess);
  WaitPumpingMessages(process.Get());
  if (!GetExitCodeProcess(process.Get(), &run.ExitCode)) run.Error = GetLastError();
  return run;
}
