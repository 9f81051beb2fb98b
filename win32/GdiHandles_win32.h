// Move-only owners of GDI objects and device contexts, one type per handle kind.
#pragma once

#include <windows.h>

#include <utility>

// Owns one handle: Traits gives its type, its invalid value and how to release it.
template <class Traits>
class TUniqueGdi {
 public:
  using Handle = typename Traits::Handle;

  TUniqueGdi() noexcept = default;
  explicit TUniqueGdi(Handle Value) noexcept : handle_(Value) {}
  TUniqueGdi(TUniqueGdi&& Other) noexcept : handle_(std::exchange(Other.handle_, Handle{})) {}
  TUniqueGdi& operator=(TUniqueGdi&& Other) noexcept {
    if (this != &Other) Reset(std::exchange(Other.handle_, Handle{}));
    return *this;
  }
  TUniqueGdi(const TUniqueGdi&) = delete;
  TUniqueGdi& operator=(const TUniqueGdi&) = delete;
  ~TUniqueGdi() { Reset(); }

  Handle Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Handle{}; }
  void Reset(Handle Value = Handle{}) noexcept {
    if (handle_ != Handle{}) Traits::Release(handle_);
    handle_ = Value;
  }

 private:
  Handle handle_{};
};

template <class T>
struct TGdiObjectTraits {
  using Handle = T;
  static void Release(T Value) noexcept { DeleteObject(Value); }
};

struct TMemoryDCTraits {
  using Handle = HDC;
  static void Release(HDC Value) noexcept { DeleteDC(Value); }
};

using TFontHandle = TUniqueGdi<TGdiObjectTraits<HFONT>>;
using TBitmapHandle = TUniqueGdi<TGdiObjectTraits<HBITMAP>>;
// A DC from CreateCompatibleDC.
using TMemoryDC = TUniqueGdi<TMemoryDCTraits>;

// A DC from GetDC, which must go back to the window it came from.
class TWindowDC {
 public:
  explicit TWindowDC(HWND Window) noexcept : window_(Window), dc_(GetDC(Window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC Get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects an object into a DC for one scope and puts the previous one back.
class TSelectObject {
 public:
  TSelectObject(HDC DC, HGDIOBJ Object) noexcept : dc_(DC), previous_(SelectObject(DC, Object)) {}
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;
  ~TSelectObject() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};
