// Program entry of Quillmark: shell registration or its removal, the window, the file to check.
#include <windows.h>

#include <string>

#include "quillmark/Uninstall_win32.h"
#include "quillmark/Unit1.h"
#include "win32/Application_win32.h"
#include "win32/LastChance_win32.h"
#include "win32/MessageDlg_win32.h"
#include "win32/Params_win32.h"
#include "win32/Registry_win32.h"
#include "win32/SysUtils_win32.h"

namespace {

const wchar_t kVerbKey[] = L"\\SOFTWARE\\Classes\\*\\shell\\CRC32";
const wchar_t kVerbCommandKey[] = L"\\SOFTWARE\\Classes\\*\\shell\\CRC32\\command";
const wchar_t kUninstallKey[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark";

// The removal mode on the real registry, token, shell and message box.
int RemoveEntries(TRegistry& Reg, const std::wstring& Exe) {
  const TRemovalSystem system{
      [&Reg](const std::wstring& Key) {
        Reg.DeleteKey(Key);
        return Reg.LastError();
      },
      IsElevated,
      RunElevated,
      MessageDlg,
  };
  return RemoveRegistration({kVerbKey, kUninstallKey}, Exe, ParamStr(2) == kElevatedMark, system);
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
