// The removal mode's verdict on its deletes, and the texts it shows.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

enum class TRemoval {
  Removed,  // every entry is gone, or was never there
  Elevate,  // refused for want of rights: ask for them and let an elevated copy do it
  Failed,   // still there, and asking for rights would not help
};

// Results: the system status of each tree's delete. CanElevate: the process is not elevated and
// is not itself the copy that was started elevated, so a prompt could still change the outcome.
TRemoval JudgeRemoval(std::initializer_list<LONG> Results, bool CanElevate);

// The warning shown once the entries are gone.
std::wstring RemovedText(const std::wstring& Exe);
// The error shown when they stay: what happened and how to remove them.
std::wstring RemovalFailedText(const std::wstring& Exe);
