// The list view: the common controls' report view, its columns scaled for the DPI, and bold rows
// through custom drawing.
#include "win32/ListView_win32.h"

#include <commctrl.h>

#include "win32/CommonControls_win32.h"
#include "win32/Win32Error_win32.h"

namespace {

// The tint behind a row that stands out: light enough for black text on it.
constexpr COLORREF kEmphasisColor = RGB(255, 214, 214);

}  // namespace

// columns_ keeps the unscaled widths: ApplyDpi computes from them again, so rounding does not add
// up over several DPI changes.
TListView::TListView(TWinControl* Parent, const TBounds& Bounds, TListViewOptions Options)
    : TWinControl(Parent, Bounds), columns_(std::move(Options.Columns)) {
  InitCommonControlClasses();
  CreateHandle(WC_LISTVIEWW, L"",
               WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, 0);
  SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = columns_[i].Caption.data();
    column.cx = Scale(columns_[i].Width);
    column.iSubItem = static_cast<int>(i);
    if (SendMessageW(Handle(), LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column)) < 0)
      RaiseLastWin32Error(L"LVM_INSERTCOLUMN");
  }
  MakeBoldFont();
}

// Copies the list's font with only the weight changed, so it has to run again whenever that font
// changes. If the font cannot be read, the previous bold one stays.
void TListView::MakeBoldFont() {
  LOGFONTW font{};
  if (!GetObjectW(Font(), sizeof font, &font)) return;
  font.lfWeight = FW_BOLD;
  bold_.Reset(CreateFontIndirectW(&font));
}

void TListView::ApplyDpi() {
  TWinControl::ApplyDpi();
  // A column designed 120 wide becomes 180 at 144 DPI.
  for (std::size_t i = 0; i < columns_.size(); ++i)
    SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, i, MAKELPARAM(Scale(columns_[i].Width), 0));
  MakeBoldFont();
}

// emphasis_ holds one flag per row, so it is emptied together with the rows.
void TListView::Clear() {
  SendMessageW(Handle(), LVM_DELETEALLITEMS, 0, 0);
  emphasis_.clear();
}

void TListView::AddRow(const std::vector<std::wstring>& Texts) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  // The number of flags is the number of rows, hence the index of the next one: with three rows
  // the new one gets 3.
  item.iItem = static_cast<int>(emphasis_.size());
  // An empty Texts still adds a row, with a blank first cell.
  std::wstring first = Texts.empty() ? std::wstring() : Texts[0];
  item.pszText = first.data();
  if (SendMessageW(Handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) < 0)
    RaiseLastWin32Error(L"LVM_INSERTITEM");
  // Comes before the other cells are set, since they find their row as the last flag's index.
  emphasis_.push_back(false);
  for (std::size_t c = 1; c < Texts.size(); ++c) SetCell(emphasis_.size() - 1, static_cast<int>(c), Texts[c]);
}

void TListView::BeginUpdate() {
  SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TListView::EndUpdate() {
  SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while redrawing was off, so the whole list is asked to paint now.
  InvalidateRect(Handle(), nullptr, FALSE);
}

void TListView::AddRows(const std::vector<std::vector<std::wstring>>& Rows) {
  BeginUpdate();
  // Announces the total, old rows included, so that the control can reserve memory once: 2 present
  // and 500 new give 502.
  SendMessageW(Handle(), LVM_SETITEMCOUNT, emphasis_.size() + Rows.size(), 0);
  try {
    for (const auto& row : Rows) AddRow(row);
  } catch (...) {
    // Without this a failed row would leave the list frozen. Rows added before the failure stay.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TListView::SetCell(std::size_t Row, int Column, const std::wstring& Text) {
  // The message takes a writable pointer, so it gets a copy.
  std::wstring text = Text;
  LVITEMW item{};
  item.iSubItem = Column;
  item.pszText = text.data();
  SendMessageW(Handle(), LVM_SETITEMTEXTW, Row, reinterpret_cast<LPARAM>(&item));
}

std::wstring TListView::Cell(std::size_t Row, int Column) const {
  // The terminating NUL takes one place, so a longer text comes back cut to 1023 characters.
  std::wstring text(1024, L'\0');
  LVITEMW item{};
  item.iSubItem = Column;
  item.pszText = text.data();
  item.cchTextMax = static_cast<int>(text.size());
  text.resize(static_cast<std::size_t>(
      SendMessageW(Handle(), LVM_GETITEMTEXTW, Row, reinterpret_cast<LPARAM>(&item))));
  return text;
}

void TListView::SetEmphasis(std::size_t Row, bool Value) {
  // An unknown row is ignored, and an unchanged flag costs no redraw.
  if (Row >= emphasis_.size() || emphasis_[Row] == Value) return;
  emphasis_[Row] = Value;
  SendMessageW(Handle(), LVM_REDRAWITEMS, Row, static_cast<LPARAM>(Row));
}

int TListView::ColumnWidth(int Column) const {
  return static_cast<int>(SendMessageW(Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(Column), 0));
}

void TListView::EnsureVisible(std::size_t Row) {
  SendMessageW(Handle(), LVM_ENSUREVISIBLE, Row, FALSE);
}

// Custom drawing goes in two steps: the answer to the first stage asks for a notification per row,
// and the second sets that row's colours and font. Result is set only when this returns true.
bool TListView::Notify(const NMHDR& Header, LRESULT& Result) {
  if (Header.code != static_cast<UINT>(NM_CUSTOMDRAW)) return false;
  // The header is the structure's first part; const is cast away because the control reads the
  // colours back from it.
  auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(Header));
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      Result = CDRF_NOTIFYITEMDRAW;
      return true;
    case CDDS_ITEMPREPAINT: {
      const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
      Result = CDRF_DODEFAULT;
      if (row < emphasis_.size() && emphasis_[row]) {
        draw.clrTextBk = kEmphasisColor;
        draw.clrText = RGB(0, 0, 0);
        if (bold_) {
          SelectObject(draw.nmcd.hdc, bold_.Get());
          // Tells the control that the DC's font changed. With no bold font the row is still
          // tinted.
          Result = CDRF_NEWFONT;
        }
      }
      return true;
    }
    default:
      return false;
  }
}
