// The removal mode on a system of the test's making, and running a program through the elevation verb.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Params.h"
#include "base/Utf8.h"
#include "quillmark/Uninstall_win32.h"
#include "win32/Elevation_win32.h"

// Test output names the mode.
void PrintTo(TStartMode Mode, std::ostream* Out) {
  const char* const names[] = {"Normal", "Remove", "RemoveElevated"};
  *Out << names[static_cast<int>(Mode)];
}

namespace {

// The command line as the system hands it over, split as the program splits its own. Argument 2 is
// what keeps the elevated copy from asking again: read from anywhere else, a prompt that grants no
// rights would start copy after copy.
TEST(StartMode, TheArgumentsSelectTheMode) {
  // Matching is exact in case and in position. "/UNINSTALL" and a switch behind a file name both
  // start the program normally, while "/uninstall /ELEVATED" still removes, just without being
  // taken for the elevated copy. "/uninstall/elevated" is one argument to the splitter and so
  // equals neither switch.
  const struct {
    const wchar_t* arguments;
    TStartMode mode;
  } cases[] = {
      {L"", TStartMode::Normal},
      {L"\"C:\\Downloads\\disk image.iso\"", TStartMode::Normal},
      {L"C:\\x.txt /uninstall", TStartMode::Normal},
      {L"/uninstall", TStartMode::Remove},
      {L"/uninstall ignored", TStartMode::Remove},
      {L"/uninstall /elevated", TStartMode::RemoveElevated},
      {L"\"/uninstall\" \"/elevated\"", TStartMode::RemoveElevated},
      {L"/uninstall /elevated more", TStartMode::RemoveElevated},
      {L"/uninstall more /elevated", TStartMode::Remove},
      {L"/elevated", TStartMode::Normal},
      {L"/elevated /uninstall", TStartMode::Normal},
      {L"/elevated /elevated", TStartMode::Normal},
      {L"/UNINSTALL", TStartMode::Normal},
      {L"/Uninstall /elevated", TStartMode::Normal},
      {L"/uninstall /ELEVATED", TStartMode::Remove},
      {L"/uninstall/elevated", TStartMode::Normal},
      {L"/verify C:\\x.sfv", TStartMode::Verify},
      {L"\"/verify\" \"C:\\a b.sfv\" more", TStartMode::Verify},
      {L"/VERIFY C:\\x.sfv", TStartMode::Normal},
      {L"C:\\x.sfv /verify", TStartMode::Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments));
    // The quoted program path goes in front because SplitParams receives a whole command line,
    // with the program as argument 0. The text of a row therefore starts at argument 1; for the
    // empty row nothing but the program is left.
    EXPECT_EQ(StartMode(SplitParams(std::wstring(L"\"C:\\Tools\\Quillmark.exe\" ") + c.arguments)), c.mode);
  }
}

// The order of the tests decides mixed results. Success and "not found" count alike as gone; a
// denial leads to Elevate if elevation is still open, even when the other delete failed for
// another reason; what remains is Failed. So denied plus ERROR_KEY_DELETED gives Elevate, but
// ERROR_KEY_DELETED plus success gives Failed.
TEST(JudgeRemoval, AbsentCountsAsRemovedAndOnlyMissingRightsAskForThem) {
  const struct {
    const char* name;
    LONG verb, entry;
    // Matters just when a delete was denied: "one deleted, one absent" is Removed with false here,
    // and a denial with false is Failed, which keeps an elevated copy from asking for rights once
    // more.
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
  // Compared as a whole, with the path unquoted, since this text is a sentence to read. The
  // failure text below is searched for its command alone, so its other wording may change without
  // breaking the test.
  EXPECT_EQ(RemovedText(exe),
            L"You must manually delete C:\\Program Files\\Quillmark\\Quillmark.exe to remove "
            L"Quillmark completely from your system.");
  // Quoted: the command must work when copied as it stands, spaces and all.
  EXPECT_NE(RemovalFailedText(exe).find(L"run \"" + exe + L"\" /uninstall as administrator."),
            std::wstring::npos);
}

// A system whose deletes answer as told, and which records what the removal mode asked of it.
struct TFakeSystem {
  // Looked up with at(), so a delete of a key the test did not list throws and fails the test
  // instead of passing as a success.
  std::map<std::wstring, LONG> deleteResults;
  bool elevated = false;
  std::optional<TElevatedRun> elevatedRun;  // none: a start must not happen

  // The three records keep the order of the calls, which lets a test compare both what was asked
  // and in which sequence.
  std::vector<std::wstring> deleted;
  std::vector<std::pair<std::wstring, std::wstring>> started;
  std::vector<std::pair<std::wstring, TMsgDlgType>> shown;

  // The returned functions hold a pointer to this object. It must outlive them and stay where it
  // is; a copy of the fake would not receive their records.
  TRemovalSystem Get() {
    return {
        [this](const std::wstring& Key) {
          deleted.push_back(Key);
          return deleteResults.at(Key);
        },
        [this] { return elevated; },
        [this](const std::wstring& File, const std::wstring& Parameters) {
          // Recorded before answering, so a start that must not happen still shows up in the
          // comparison. The answer is then an error, which keeps the code under test from taking
          // it for a finished removal.
          started.emplace_back(File, Parameters);
          return elevatedRun.value_or(TElevatedRun{ERROR_GEN_FAILURE, 0});
        },
        [this](const std::wstring& Text, TMsgDlgType Type) { shown.emplace_back(Text, Type); },
    };
  }
};

TEST(RemoveRegistration, EachOutcomeShowsOneBoxOrLeavesItToTheElevatedCopy) {
  const std::wstring exe = L"C:\\Program Files\\Quillmark\\Quillmark.exe";
  // The same program is started again with both switches, in the order that the StartMode table
  // maps to RemoveElevated.
  const std::pair<std::wstring, std::wstring> elevatedStart{exe, L"/uninstall /elevated"};
  using TStarts = std::vector<std::pair<std::wstring, std::wstring>>;
  using TShown = std::vector<std::pair<std::wstring, TMsgDlgType>>;
  const TShown warning{{RemovedText(exe), mtWarning}};
  const TShown error{{RemovalFailedText(exe), mtError}};
  const struct {
    const char* name;
    LONG verb, entry;
    // Two separate reasons not to ask again: the process already has the rights, or it was started
    // as the elevated copy. The second must hold even where the first is false, as in "denied in
    // the elevated copy itself".
    bool elevated, elevatedCopy;
    // The exit code counts when the start itself succeeded. {ERROR_SUCCESS, 1} passes 1 on without
    // a box, while {ERROR_CANCELLED, 0} ends with 1 and the error box although its exit code is 0.
    std::optional<TElevatedRun> run;
    int status;
    TStarts starts;
    TShown shown;
    // The third tree, the list verb's.
    LONG list = ERROR_SUCCESS;
  } cases[] = {
      {"removed", ERROR_SUCCESS, ERROR_SUCCESS, false, false, {}, 0, {}, warning},
      {"nothing registered", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, false, false, {}, 0, {}, warning},
      {"denied: the elevated copy's status, no box here",
       ERROR_ACCESS_DENIED,
       ERROR_SUCCESS,
       false,
       false,
       TElevatedRun{ERROR_SUCCESS, 0},
       0,
       {elevatedStart},
       {}},
      {"denied: the elevated copy failed too",
       ERROR_SUCCESS,
       ERROR_ACCESS_DENIED,
       false,
       false,
       TElevatedRun{ERROR_SUCCESS, 1},
       1,
       {elevatedStart},
       {}},
      {"denied: prompt refused",
       ERROR_ACCESS_DENIED,
       ERROR_ACCESS_DENIED,
       false,
       false,
       TElevatedRun{ERROR_CANCELLED, 0},
       1,
       {elevatedStart},
       error},
      {"denied: the copy cannot start",
       ERROR_ACCESS_DENIED,
       ERROR_SUCCESS,
       false,
       false,
       TElevatedRun{ERROR_FILE_NOT_FOUND, 0},
       1,
       {elevatedStart},
       error},
      {"denied though elevated", ERROR_ACCESS_DENIED, ERROR_SUCCESS, true, false, {}, 1, {}, error},
      {"denied in the elevated copy itself",
       ERROR_ACCESS_DENIED,
       ERROR_SUCCESS,
       false,
       true,
       {},
       1,
       {},
       error},
      {"another failure", ERROR_SUCCESS, ERROR_KEY_DELETED, false, false, {}, 1, {}, error},
      {"only the list verb denied",
       ERROR_SUCCESS,
       ERROR_SUCCESS,
       false,
       false,
       TElevatedRun{ERROR_SUCCESS, 0},
       0,
       {elevatedStart},
       {},
       ERROR_ACCESS_DENIED},
      {"only the list verb fails",
       ERROR_SUCCESS,
       ERROR_FILE_NOT_FOUND,
       false,
       false,
       {},
       1,
       {},
       error,
       ERROR_KEY_DELETED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row, or the records of earlier rows would add to this one's.
    TFakeSystem system;
    system.deleteResults = {{L"\\verb", c.verb}, {L"\\entry", c.entry}, {L"\\list", c.list}};
    system.elevated = c.elevated;
    system.elevatedRun = c.run;
    // The fake lives to the end of the loop body, so the functions from Get() stay valid during
    // the call and the records can be read after it.
    EXPECT_EQ(RemoveRegistration({L"\\verb", L"\\entry", L"\\list"}, exe, c.elevatedCopy, system.Get()),
              c.status);
    // Every tree is tried, whatever the others' outcome.
    EXPECT_EQ(system.deleted, (std::vector<std::wstring>{L"\\verb", L"\\entry", L"\\list"}));
    EXPECT_EQ(system.started, c.starts);
    EXPECT_EQ(system.shown, c.shown);
  }
}

// A full path, so the program started does not depend on the current folder or on PATH.
std::wstring CmdPath() {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\cmd.exe";
}

TEST(RunElevated, WaitsForTheProgramAndReturnsItsExitStatus) {
  // "cmd /c exit N" ends with N as its status. The 7 shows that the number is handed through and
  // not reduced to success or failure.
  for (const DWORD status : {0ul, 1ul, 7ul}) {
    const TElevatedRun run = RunElevated(CmdPath(), L"/c exit " + std::to_wstring(status));
    // Error tells whether the program ran, ExitCode how it ended: a program that ends with 7 still
    // leaves Error at ERROR_SUCCESS.
    EXPECT_EQ(run.Error, static_cast<DWORD>(ERROR_SUCCESS)) << status;
    EXPECT_EQ(run.ExitCode, status);
  }
}

TEST(RunElevated, AProgramThatCannotStartIsAnErrorNotAnExitStatus) {
  const TElevatedRun run = RunElevated(L"Z:\\no such folder\\Quillmark.exe", L"/uninstall");
  // Any error will do here; which code the system gives for a missing drive or folder is left
  // open.
  EXPECT_NE(run.Error, static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
