// Owners of GDI objects and device contexts, one type per handle kind, and a scope for a selection.
#pragma once

#include <windows.h>

#include "base/UniqueHandle.h"

using TFontHandle = TUniqueHandle<HFONT, &::DeleteObject>;
using TBitmapHandle = TUniqueHandle<HBITMAP, &::DeleteObject>;
using TBrushHandle = TUniqueHandle<HBRUSH, &::DeleteObject>;
using TPenHandle = TUniqueHandle<HPEN, &::DeleteObject>;
// A DC from CreateCompatibleDC.
using TMemoryDC = TUniqueHandle<HDC, &::DeleteDC>;

// The two below are scopes over a pair of values rather than owners of one handle, so they are
// not made from TUniqueHandle.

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
