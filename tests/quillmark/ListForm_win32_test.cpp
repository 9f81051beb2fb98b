// In-process tests of TListForm, the list window: what only the program's own thread sees.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmark/ListForm_win32.h"
#include "win32/Application_win32.h"
#include "testing/TempFolder_win32.h"

namespace {

std::wstring WindowText(HWND Window) {
  wchar_t text[512] = {};
  GetWindowTextW(Window, text, 512);
  return text;
}

RECT ClientRectIn(HWND Window, HWND Parent) {
  RECT r;
  GetWindowRect(Window, &r);
  MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

class TListFormTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (ListForm) return;
    Application->Initialize();
    Application->CreateForm(ListForm);
    ListForm->Show();
    Application->ProcessMessages();
  }

  TTempFolder folder_;
};

TEST_F(TListFormTest, RowsResultsEmphasisAndTheEnd) {
  folder_.Write(L"hello.txt", "hello");
  folder_.Write(L"empty.bin", "");
  folder_.Write(L"bad.bin", "y");
  const std::wstring list = folder_.Write(L"release.sfv",
                                          "hello.txt 3610A686\r\nempty.bin 00000000\r\nbad.bin 00000001\r\n"
                                          "none.bin 12345678\r\n\\\\server\\share\\x.bin 11111111\r\n");
  ListForm->VerifyList(list);
  const std::vector<std::vector<std::wstring>> rows = {
      {L"hello.txt", L"3610A686", L"3610A686", L"OK"},
      {L"empty.bin", L"00000000", L"00000000", L"OK"},
      {L"bad.bin", L"00000001", L"FBDB2615", L"Bad"},
      {L"none.bin", L"12345678", L"", L"Missing"},
      {L"\\\\server\\share\\x.bin", L"11111111", L"", L"Outside the list's folder"},
  };
  ASSERT_EQ(ListForm->ListView1->RowCount(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(ListForm->ListView1->Cell(r, c), rows[r][static_cast<std::size_t>(c)]);
    // More than colour: bold on a tint, for every row but OK.
    EXPECT_EQ(ListForm->ListView1->Emphasis(r), rows[r][3] != L"OK");
  }
  const std::wstring summary = L"release.sfv: 2 OK, 1 bad, 1 missing, 1 outside the folder";
  EXPECT_EQ(ListForm->StatusText->Text(), summary);
  EXPECT_EQ(WindowText(Application->Handle()), summary);
  EXPECT_EQ(ListForm->ProgressList->Position(), TListForm::kProgressSteps);
  EXPECT_EQ(ListForm->ExitCode(), 1);
}

TEST_F(TListFormTest, TheListGrowsWithTheWindowAndScalesWithTheDpi) {
  RECT window;
  GetWindowRect(ListForm->Handle(), &window);
  for (const UINT dpi : {192u, 96u}) {
    SCOPED_TRACE(dpi);
    const int scale = static_cast<int>(dpi);
    RECT suggested{window.left, window.top, window.left + MulDiv(560, scale, 96),
                   window.top + MulDiv(380, scale, 96)};
    SendMessageW(ListForm->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(ListForm->ListView1->ColumnWidth(TListForm::colFile), MulDiv(230, scale, 96));
    const RECT list = ClientRectIn(ListForm->ListView1->Handle(), ListForm->Handle());
    EXPECT_EQ(list.left, MulDiv(8, scale, 96));
  }
  // Wider and taller: the list takes all of it but the margins, the bar and the status line.
  for (const int grow : {0, 200}) {
    SCOPED_TRACE(grow);
    SetWindowPos(ListForm->Handle(), nullptr, 0, 0, 560 + grow, 380 + grow, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(ListForm->Handle(), &client);
    const RECT list = ClientRectIn(ListForm->ListView1->Handle(), ListForm->Handle());
    const RECT bar = ClientRectIn(ListForm->ProgressList->Handle(), ListForm->Handle());
    const RECT status = ClientRectIn(ListForm->StatusText->Handle(), ListForm->Handle());
    EXPECT_EQ(list.right, client.right - 8);
    EXPECT_EQ(bar.right, client.right - 8);
    EXPECT_LT(list.bottom, bar.top);
    EXPECT_LT(bar.bottom, status.top);
    EXPECT_EQ(status.bottom, client.bottom - 8);
  }
}

// WM_NOTIFY carries a pointer that only the control's own send makes good. One posted (as any
// program can) is never read: here it points at a block that a reading handler would write into.
TEST_F(TListFormTest, ANotificationPostedFromOutsideIsNeverRead) {
  ASSERT_TRUE(ListForm->ListView1->Emphasis(2)) << "runs after the rows test";
  NMLVCUSTOMDRAW draw{};
  draw.nmcd.hdr.hwndFrom = ListForm->ListView1->Handle();
  draw.nmcd.hdr.code = static_cast<UINT>(NM_CUSTOMDRAW);
  draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
  draw.nmcd.dwItemSpec = 2;
  draw.clrTextBk = RGB(1, 2, 3);
  PostMessageW(ListForm->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
  Application->ProcessMessages();
  EXPECT_EQ(draw.clrTextBk, RGB(1, 2, 3));
  // The same block sent from this thread is the control's own way: it is drawn as a bad row.
  SendMessageW(ListForm->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
  EXPECT_NE(draw.clrTextBk, RGB(1, 2, 3));
}

// Last: it leaves the application terminated.
TEST_F(TListFormTest, ClosingStopsTheCheckAtOnce) {
  std::string list;
  std::vector<std::wstring> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(folder_.WriteZeros(L"big" + std::to_wstring(i) + L".bin", 1LL << 30));
    list += "big" + std::to_string(i) + ".bin 00000000\r\n";
  }
  const std::wstring path = folder_.Write(L"big.sfv", list);
  // Handled at the first round of messages, while the first file is read.
  PostMessageW(ListForm->Handle(), WM_CLOSE, 0, 0);
  ListForm->VerifyList(path);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(ListForm->ListView1->Cell(7, TListForm::colResult), L"Not checked");
  EXPECT_NE(ListForm->StatusText->Text().find(L"not checked"), std::wstring::npos);
  for (const std::wstring& file : files) EXPECT_FALSE(TTempFolder::HeldOpen(file));
  EXPECT_EQ(ListForm->ExitCode(), 1);
  Application->Run();  // returns at once: the end was asked for during the check
}

}  // namespace
