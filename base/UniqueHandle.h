// TUniqueHandle: the one move-only owner of a system handle, made from three facts: the handle's
// type, the function that closes it, and the value that means "no handle".
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

// Handles are pointers (HANDLE, HKEY) or integers (a POSIX file descriptor).
// Invalid is that value as an integer, because a pointer cannot be a template argument made from
// a number: 0 for handles that are null when empty, -1 for those that use INVALID_HANDLE_VALUE.
// Handles of the two kinds are different types, so a null-empty handle is never checked against
// the other kind's value.
template <class THandle, auto CloseFn, std::intptr_t Invalid = 0>
class TUniqueHandle {
 public:
  static THandle None() noexcept {
    if constexpr (std::is_pointer_v<THandle>)
      return reinterpret_cast<THandle>(Invalid);
    else
      return static_cast<THandle>(Invalid);
  }

  TUniqueHandle() noexcept = default;
  explicit TUniqueHandle(THandle Value) noexcept : handle_(Value) {}
  TUniqueHandle(TUniqueHandle&& Other) noexcept : handle_(Other.Release()) {}
  TUniqueHandle& operator=(TUniqueHandle&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  ~TUniqueHandle() { Reset(); }

  THandle Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != None(); }

  THandle Release() noexcept { return std::exchange(handle_, None()); }

  // Empties the owner and hands out its slot, for the functions that return a handle through a
  // pointer: `OpenProcessToken(process, access, token.Put())`. What they store there is owned.
  THandle* Put() noexcept {
    Reset();
    return &handle_;
  }

  // Closes quietly, then holds Value: for paths where a failure has nowhere to go.
  void Reset(THandle Value = None()) noexcept {
    if (*this) CloseFn(handle_);
    handle_ = Value;
  }

  // Closes and tells whether the close function reported success with a nonzero result, as
  // CloseHandle does; the handle is gone either way. False for an empty handle.
  bool Close() noexcept { return *this && CloseFn(Release()) != 0; }

 private:
  THandle handle_ = None();
};
