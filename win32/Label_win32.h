// The label: a line of static text that grows where its font needs more room.
#pragma once

#include <string>

#include "win32/WinControl_win32.h"

class TLabel : public TWinControl {
 public:
  TLabel(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Caption);
  void ApplyDpi() override;

 private:
  // Fonts do not scale exactly with the DPI: where the caption needs more room than the scaled
  // design gives it, the label grows to the right and down instead of cutting the text.
  void FitText();
};
