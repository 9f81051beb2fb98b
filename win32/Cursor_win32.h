// The screen cursor: one application-wide cursor that wins over every window's own.
#pragma once

#include <windows.h>

enum TCursor : int { crDefault = 0, crHourGlass = -11 };

// The application-wide cursor: anything but crDefault wins over every window's own cursor.
class TScreen {
 public:
  TCursor Cursor() const noexcept { return cursor_; }
  void SetCursor(TCursor Value);
  static HCURSOR CursorHandle(TCursor Value) noexcept;

 private:
  TCursor cursor_ = crDefault;
};

extern TScreen* Screen;
