// Elevation: whether this process holds full administrator rights, and running a program with them.
#pragma once

#include <windows.h>

#include <string>

// Whether the process's token is elevated. False also when that cannot be found out: the caller
// then offers the elevation prompt, which a process that already has the rights passes at once.
bool IsElevated();

struct TElevatedRun {
  // ERROR_SUCCESS when the program ran to its end; ERROR_CANCELLED when the user refused the
  // prompt; another system error code when it could not be started.
  DWORD Error = ERROR_SUCCESS;
  DWORD ExitCode = 0;
};

// Starts File with Parameters through the shell's "runas" verb, which asks for administrator
// rights, waits until it ends and returns its exit status. This thread's messages are handled
// while it waits, so that a window it owns never blocks a sender.
TElevatedRun RunElevated(const std::wstring& File, const std::wstring& Parameters);
