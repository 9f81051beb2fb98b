// Large test files for the Windows benchmarks, made without writing their bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/KernelHandle_win32.h"

// A file of Size zero bytes, sparse where the file system allows it, so that nothing but the
// page cache is read.
inline bool MakeSparseZeros(const std::wstring& Path, std::int64_t Size) {
  TFileHandle file(
      CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER end{};
  end.QuadPart = Size;
  return file && SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get()) &&
         file.Close();
}
