// TFileReader over Win32 file handles.
#include "base/FileIO.h"

#include <windows.h>

#include <algorithm>

#include "base/Exceptions.h"
#include "base/KernelHandle_win32.h"
#include "base/LongPath_win32.h"

namespace {

[[noreturn]] void RaiseLastError() {
  throw EInOutError(static_cast<int>(::GetLastError()));
}

}  // namespace

struct TFileReader::TImpl {
  TFileHandle File;
};

TFileReader::TFileReader(const std::wstring& FileName) : impl_(std::make_unique<TImpl>()) {
  // Sharing read and write but not delete: another program may keep writing the file (a
  // download, a log), but it cannot vanish under the pass. A handle that someone else holds
  // without sharing makes this fail with ERROR_SHARING_VIOLATION (32).
  // A long name goes in its "\\?\" form, which the system takes past MAX_PATH.
  impl_->File = TFileHandle(::CreateFileW(SystemPath(FileName).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!impl_->File) RaiseLastError();
}

TFileReader::TFileReader(TFileReader&&) noexcept = default;
TFileReader& TFileReader::operator=(TFileReader&&) noexcept = default;
TFileReader::~TFileReader() = default;

std::int64_t TFileReader::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(impl_->File.Get(), &size)) RaiseLastError();
  return size.QuadPart;
}

std::int64_t TFileReader::Position() const {
  LARGE_INTEGER pos{};
  if (!::SetFilePointerEx(impl_->File.Get(), LARGE_INTEGER{}, &pos, FILE_CURRENT)) RaiseLastError();
  return pos.QuadPart;
}

std::size_t TFileReader::Read(void* Buffer, std::size_t Count) {
  // ReadFile takes a DWORD count. Blocks are far below this cap; a larger request would come
  // back short, which callers already handle.
  const auto ask = static_cast<DWORD>(std::min<std::size_t>(Count, 0x7FFFFFFF));
  DWORD got = 0;
  if (!::ReadFile(impl_->File.Get(), Buffer, ask, &got, nullptr)) RaiseLastError();
  return got;
}

void TFileReader::Close() {
  if (!impl_->File.Close()) throw EInOutError(1);
}
