// TFileHandle: the one owner of a Win32 HANDLE that CloseHandle closes: files, pipes, processes
// and threads (INVALID_HANDLE_VALUE when empty).
#pragma once

#include <windows.h>

#include <utility>

class TFileHandle {
 public:
  TFileHandle() noexcept = default;
  explicit TFileHandle(HANDLE Handle) noexcept : handle_(Handle) {}
  TFileHandle(TFileHandle&& Other) noexcept : handle_(Other.Release()) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept {
    if (this != &Other) {
      Reset();
      handle_ = Other.Release();
    }
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() { Reset(); }

  HANDLE Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

  HANDLE Release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  // Closes quietly: for paths where a failure has nowhere to go.
  void Reset() noexcept {
    if (*this) ::CloseHandle(Release());
  }

  // Closes and tells whether the system agreed; the handle is gone either way.
  bool Close() noexcept { return *this && ::CloseHandle(Release()) != FALSE; }

 private:
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
