// The removal mode: choosing it from the arguments, deleting the registration, asking for rights
// when they are missing, and the verdict and texts behind it.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "win32/Elevation_win32.h"
#include "win32/MessageDlg_win32.h"

// Argument 2 of the copy started elevated: it never asks again, so that a prompt that grants no
// rights (no UAC, or a standard account's own) cannot start copy after copy.
inline constexpr wchar_t kElevatedMark[] = L"/elevated";

// What a start does, as its arguments select it.
enum class TStartMode {
  Normal,          // registers, shows the window, checks argument 1 when it names a file
  Remove,          // "/uninstall": the removal mode, which may ask for rights
  RemoveElevated,  // "/uninstall /elevated": the removal mode in the copy started elevated
  Verify,          // "/verify LIST": registers, then checks every file the list names
};

// Args: the arguments without the program's name. Argument 1 selects the removal mode or the
// list mode, compared exactly, letter case included; argument 2 then marks the elevated copy or
// names the list; the rest are ignored.
TStartMode StartMode(const std::vector<std::wstring>& Args);

enum class TRemoval {
  Removed,  // every entry is gone, or was never there
  Elevate,  // refused for want of rights: ask for them and let an elevated copy do it
  Failed,   // still there, and asking for rights would not help
};

// Results: the system status of each tree's delete. CanElevate: the process is not elevated and
// is not itself the copy that was started elevated, so a prompt could still change the outcome.
TRemoval JudgeRemoval(const std::vector<LONG>& Results, bool CanElevate);

// The warning shown once the entries are gone.
std::wstring RemovedText(const std::wstring& Exe);
// The error shown when they stay: what happened and how to remove them.
std::wstring RemovalFailedText(const std::wstring& Exe);

// What the removal mode asks of the system; the program passes the real calls.
struct TRemovalSystem {
  std::function<LONG(const std::wstring& Key)> DeleteTree;  // the status of deleting Key's tree
  std::function<bool()> IsElevated;
  std::function<TElevatedRun(const std::wstring& File, const std::wstring& Parameters)> RunElevated;
  std::function<void(const std::wstring& Text, TMsgDlgType Type)> Show;
};

// Deletes the Trees. Without the rights to, and unless this is the ElevatedCopy, starts Exe
// elevated to do it and returns that copy's exit status, the copy having told the user.
// Otherwise shows the warning (status 0) or the error (status 1).
int RemoveRegistration(std::initializer_list<std::wstring> Trees, const std::wstring& Exe, bool ElevatedCopy,
                       const TRemovalSystem& System);
