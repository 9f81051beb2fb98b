// Program entry of Quillmark: shell registration or its removal, the window, the file to check.
#include <windows.h>

#include <string>
#include <vector>

#include "quillmark/ListForm_win32.h"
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
const wchar_t kListVerbKey[] = L"\\SOFTWARE\\Classes\\SystemFileAssociations\\.sfv\\shell\\Verify CRC32";
const wchar_t kListVerbCommandKey[] =
    L"\\SOFTWARE\\Classes\\SystemFileAssociations\\.sfv\\shell\\Verify CRC32\\command";
const wchar_t kUninstallKey[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark";

// The removal mode on the real registry, token, shell and message box.
int RemoveEntries(TRegistry& Reg, const std::wstring& Exe, bool ElevatedCopy) {
  const TRemovalSystem system{
      [&Reg](const std::wstring& Key) {
        Reg.DeleteKey(Key);
        return Reg.LastError();
      },
      IsElevated,
      RunElevated,
      MessageDlg,
  };
  return RemoveRegistration({kVerbKey, kUninstallKey, kListVerbKey}, Exe, ElevatedCopy, system);
}

int RunQuillmark() {
  Application->Initialize();
  const std::wstring exe = Application->ExeName();
  std::vector<std::wstring> args;
  for (int i = 1; i <= ParamCount(); ++i) args.push_back(ParamStr(i));
  const TStartMode mode = StartMode(args);
  {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (mode == TStartMode::Remove || mode == TStartMode::RemoveElevated)
      return RemoveEntries(Reg, exe, mode == TStartMode::RemoveElevated);
    // A key that cannot be opened (no write access to HKEY_LOCAL_MACHINE) is skipped: the program
    // works the same without its entries. Every start rewrites them, so a moved copy re-registers.
    if (Reg.OpenKey(kVerbCommandKey, true)) Reg.WriteString(L"", L"\"" + exe + L"\" \"%1\"");
    if (Reg.OpenKey(kUninstallKey, true)) {
      Reg.WriteString(L"DisplayName", L"CRC32 Calculator - Quillmark");
      // Quoted: unquoted, a path with spaces lets the system try "C:\Program.exe" and the like.
      Reg.WriteString(L"UninstallString", L"\"" + exe + L"\" /uninstall");
    }
    if (Reg.OpenKey(kListVerbCommandKey, true)) Reg.WriteString(L"", L"\"" + exe + L"\" /verify \"%1\"");
  }
  if (mode == TStartMode::Verify) {
    Application->CreateForm(ListForm);
    ListForm->Show();
    ListForm->VerifyList(args.size() > 1 ? args[1] : std::wstring());
    Application->Run();
    return ListForm->ExitCode();
  }
  Application->CreateForm(Form1);
  Form1->Show();
  // A missing file or a folder is ignored without a word. A failed check leaves here, before
  // the loop, for the last-chance handler.
  if (!args.empty() && FileExists(args[0])) Form1->AnalyzeFile(args[0]);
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
