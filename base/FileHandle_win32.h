// The owners of what CloseHandle closes: files and pipes, and the handles a new process comes with.
#pragma once

#include <windows.h>

#include "base/UniqueHandle.h"

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
using TFileHandle = TUniqueHandle<HANDLE, &::CloseHandle, -1>;

// The process and thread handles of CreateProcessW and ShellExecuteExW, which are null when
// absent; access tokens are null-empty kernel handles too.
using TProcessHandle = TUniqueHandle<HANDLE, &::CloseHandle>;
