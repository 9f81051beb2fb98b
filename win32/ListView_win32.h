// The list view: a report of rows and columns, some rows standing out in bold.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "win32/GdiHandles_win32.h"
#include "win32/WinControl_win32.h"

struct TListColumn {
  std::wstring Caption;
  int Width = 0;  // at 96 DPI
};

struct TListViewOptions {
  std::vector<TListColumn> Columns;
};

class TListView : public TWinControl {
 public:
  TListView(TWinControl* Parent, const TBounds& Bounds, TListViewOptions Options);

  void Clear();
  // Rows are added at the end with one text per column (missing ones empty).
  void AddRow(const std::vector<std::wstring>& Texts);
  // Between the two, changes are not drawn; the end draws them all at once. Under Wine each
  // change to a shown view redraws it at once: 13 ms for each row added.
  void BeginUpdate();
  void EndUpdate();
  // Many rows at once, drawn once at the end.
  void AddRows(const std::vector<std::vector<std::wstring>>& Rows);
  void SetCell(std::size_t Row, int Column, const std::wstring& Text);
  std::wstring Cell(std::size_t Row, int Column) const;
  std::size_t RowCount() const noexcept { return emphasis_.size(); }
  // A row that stands out is drawn in bold on a tinted background: the tint alone would not do
  // for a reader who cannot tell the colour.
  void SetEmphasis(std::size_t Row, bool Value);
  bool Emphasis(std::size_t Row) const noexcept { return Row < emphasis_.size() && emphasis_[Row]; }
  int ColumnWidth(int Column) const;
  void EnsureVisible(std::size_t Row);

  void ApplyDpi() override;
  // The parent hands on the notifications the control sends it (custom drawing).
  bool Notify(const NMHDR& Header, LRESULT& Result);

 private:
  void MakeBoldFont();

  std::vector<TListColumn> columns_;
  std::vector<bool> emphasis_;
  TFontHandle bold_;
};
