// The owners of what CloseHandle closes: files and pipes, and the handles a new process comes with.
#pragma once

#include <windows.h>

#include "base/UniqueHandle.h"

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
using TFileHandle = TUniqueHandle<HANDLE, &::CloseHandle, -1>;

// Kernel objects whose creators report failure with null: events, threads, access tokens.
using TKernelHandle = TUniqueHandle<HANDLE, &::CloseHandle>;

// The process and thread handles of CreateProcessW and ShellExecuteExW, null when absent.
using TProcessHandle = TKernelHandle;
