// The edit: one line of text, with or without a border, editable or read-only.
#pragma once

#include <string>

#include "win32/WinControl_win32.h"

struct TEditOptions {
  bool Border = true;  // a sunken client edge
  bool ReadOnly = false;
};

class TEdit : public TWinControl {
 public:
  TEdit(TWinControl* Parent, const TBounds& Bounds, const std::wstring& Text, TEditOptions Options);
};
