// Program entry of Quillmark: shell registration or its removal, the window, the file to check.
#include <windows.h>

#include <string>

#include "quillmark/Uninstall_win32.h"
#include "quillmark/Unit1.h"
#include "quillmark/kit/Elevation_win32.h"
#include "quillmark/kit/LastChance_win32.h"
#include "quillmark/kit/MessageDlg_win32.h"
#include "quillmark/kit/Params.h"
#include "quillmark/kit/Registry_win32.h"
#include "quillmark/kit/SysUtils_win32.h"

namespace {

const wchar_t kVerbKey[] = L"\\SOFTWARE\\Classes\\*\\shell\\CRC32";
const wchar_t kVerbCommandKey[] = L"\\SOFTWARE\\Classes\\*\\shell\\CRC32\\command";
const wchar_t kUninstallKey[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark";
// Argument 2 of the copy started elevated: it never asks again, so that a prompt that grants no
// rights (no UAC, or a standard account's own) cannot start copy after copy.
const wchar_t kElevatedMark[] = L"/elevated";

// Deletes both trees. Without the rights to, asks for them and leaves the work and the telling to
// an elevated copy, whose exit status becomes ours. Returns the exit status.
int RemoveEntries(TRegistry& Reg, const std::wstring& Exe) {
  Reg.DeleteKey(kVerbKey);
  const LONG verb = Reg.LastError();
  Reg.DeleteKey(kUninstallKey);
  const LONG entry = Reg.LastError();
  switch (JudgeRemoval({verb, entry}, !IsElevated() && ParamStr(2) != kElevatedMark)) {
    case TRemoval::Removed:
      MessageDlg(RemovedText(Exe), mtWarning);
      return 0;
    case TRemoval::Elevate: {
      const TElevatedRun run = RunElevated(Exe, std::wstring(L"/uninstall ") + kElevatedMark);
      // The elevated copy has shown its own box, whatever came of it.
      if (run.Error == ERROR_SUCCESS) return static_cast<int>(run.ExitCode);
      break;  // the prompt was refused, or the copy did not start
    }
    case TRemoval::Failed:
      break;
  }
  MessageDlg(RemovalFailedText(Exe), mtError);
  return 1;
}

int RunQuillmark() {
  Application->Initialize();
  const std::wstring exe = Application->ExeName();
  // Empty when absent, and then neither the removal word nor a file.
  const std::wstring arg1 = ParamStr(1);
  {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Exact, case-sensitive: "/UNINSTALL" is an ordinary start.
    if (arg1 == L"/uninstall") return RemoveEntries(Reg, exe);
    // A key that cannot be opened (no write access to HKEY_LOCAL_MACHINE) is skipped: the program
    // works the same without its entries. Every start rewrites them, so a moved copy re-registers.
    if (Reg.OpenKey(kVerbCommandKey, true)) Reg.WriteString(L"", L"\"" + exe + L"\" \"%1\"");
    if (Reg.OpenKey(kUninstallKey, true)) {
      Reg.WriteString(L"DisplayName", L"CRC32 Calculator - Quillmark");
      // Quoted: unquoted, a path with spaces lets the system try "C:\Program.exe" and the like.
      Reg.WriteString(L"UninstallString", L"\"" + exe + L"\" /uninstall");
    }
  }
  Application->CreateForm(Form1);
  Form1->Show();
  // A missing file or a folder is ignored without a word. A failed check leaves here, before
  // the loop, for the last-chance handler.
  if (FileExists(arg1)) Form1->AnalyzeFile(arg1);
  Application->Run();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL (the open dialog loads many): from System32 only, never from
  // the program's folder or the working one, where whoever can drop a file would have it run.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  try {
    return RunQuillmark();
  } catch (...) {
    return HandleLastChance();
  }
}
