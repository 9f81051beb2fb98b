// The removal mode's verdict on its deletes, and running a program through the elevation verb.
#include <windows.h>

#include <gtest/gtest.h>

#include "quillmark/Uninstall_win32.h"
#include "quillmark/kit/Elevation_win32.h"

namespace {

TEST(JudgeRemoval, AbsentCountsAsRemovedAndOnlyMissingRightsAskForThem) {
  const struct {
    const char* name;
    LONG verb, entry;
    bool canElevate;
    TRemoval expected;
  } cases[] = {
      {"both deleted", ERROR_SUCCESS, ERROR_SUCCESS, true, TRemoval::Removed},
      {"nothing was registered", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, true, TRemoval::Removed},
      {"one deleted, one absent", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, false, TRemoval::Removed},
      {"denied, not elevated", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, true, TRemoval::Elevate},
      {"second denied, not elevated", ERROR_SUCCESS, ERROR_ACCESS_DENIED, true, TRemoval::Elevate},
      {"denied though elevated", ERROR_ACCESS_DENIED, ERROR_SUCCESS, false, TRemoval::Failed},
      {"another error: rights would not help", ERROR_SUCCESS, ERROR_KEY_DELETED, true, TRemoval::Failed},
      {"denied and another error", ERROR_ACCESS_DENIED, ERROR_KEY_DELETED, true, TRemoval::Elevate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeRemoval({c.verb, c.entry}, c.canElevate), c.expected);
  }
}

TEST(RemovalTexts, NameTheProgramAndTheWayOut) {
  const std::wstring exe = L"C:\\Program Files\\Quillmark\\Quillmark.exe";
  EXPECT_EQ(RemovedText(exe),
            L"You must manually delete C:\\Program Files\\Quillmark\\Quillmark.exe to remove "
            L"Quillmark completely from your system.");
  // Quoted: the command must work when copied as it stands, spaces and all.
  EXPECT_NE(RemovalFailedText(exe).find(L"run \"" + exe + L"\" /uninstall as administrator."),
            std::wstring::npos);
}

std::wstring CmdPath() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\cmd.exe";
}

TEST(RunElevated, WaitsForTheProgramAndReturnsItsExitStatus) {
  for (const DWORD status : {0ul, 1ul, 7ul}) {
    const TElevatedRun run = RunElevated(CmdPath(), L"/c exit " + std::to_wstring(status));
    EXPECT_EQ(run.Error, static_cast<DWORD>(ERROR_SUCCESS)) << status;
    EXPECT_EQ(run.ExitCode, status);
  }
}

TEST(RunElevated, AProgramThatCannotStartIsAnErrorNotAnExitStatus) {
  const TElevatedRun run = RunElevated(L"Z:\\no such folder\\Quillmark.exe", L"/uninstall");
  EXPECT_NE(run.Error, static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
