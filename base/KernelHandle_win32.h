// The owners of what CloseHandle closes: files and pipes, and the kernel objects made with a null
// failure value (events, threads, processes, access tokens); and of a folder's listing.
#pragma once

#include <windows.h>

#include "base/UniqueHandle.h"

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
using TFileHandle = TUniqueHandle<HANDLE, &::CloseHandle, -1>;

// Kernel objects whose creators report failure with null: events, threads, access tokens.
using TKernelHandle = TUniqueHandle<HANDLE, &::CloseHandle>;

// Names for what a TKernelHandle holds, where the kind helps the reader.
using TProcessHandle = TKernelHandle;  // CreateProcessW's and ShellExecuteExW's, null when absent
using TTokenHandle = TKernelHandle;    // OpenProcessToken's

// A folder's listing, from FindFirstFileExW, which reports failure with INVALID_HANDLE_VALUE.
using TFindHandle = TUniqueHandle<HANDLE, &::FindClose, -1>;
