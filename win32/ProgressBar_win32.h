// The progress bar: a position within a range, shown as a filled bar.
#pragma once

#include <cstdint>

#include "win32/WinControl_win32.h"

struct TProgressBarOptions {
  bool Smooth = false;  // one continuous bar rather than blocks
  int Min = 0;
  int Max = 100;
};

class TProgressBar : public TWinControl {
 public:
  TProgressBar(TWinControl* Parent, const TBounds& Bounds, TProgressBarOptions Options);
  // Passed on unchecked: the bar itself clamps what it shows to its range.
  void SetPosition(std::int32_t Value);
  std::int32_t Position() const;
};
