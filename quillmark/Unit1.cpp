// TForm1, the main window: layout, the check of one file and the Select File command.
#include "quillmark/Unit1.h"

#include <memory>

#include "base/Hex.h"
#include "crc32/crc32.h"
#include "win32/SysUtils_win32.h"

TForm1* Form1 = nullptr;

namespace {

// The text after the last backslash or colon.
std::wstring NamePart(const std::wstring& FileName) {
  const std::size_t cut = FileName.find_last_of(L"\\:");
  return cut == std::wstring::npos ? FileName : FileName.substr(cut + 1);
}

}  // namespace

TForm1::TForm1() : TForm(L"TForm1", L"Quillmark", {292, 174, 195, 118}) {
  Panel1 = Own(std::make_unique<TPanel>(this, TBounds{0, 0, 187, 91}, TAlign::alClient));
  // Creation order is tab order: Button1, ProgressCRC, FileEdit, CRC32Text. It is also the
  // stacking order, which keeps the bar above the result field it covers.
  Button1 = Own(std::make_unique<TButton>(Panel1, TBounds{56, 56, 75, 25}, L"Select &File", true));
  ProgressCRC = Own(std::make_unique<TProgressBar>(Panel1, TBounds{56, 8, 121, 21}, true, 0, 100));
  FileEdit = Own(std::make_unique<TEdit>(Panel1, TBounds{8, 34, 169, 17}, L"No File Selected",
                                         TEditOptions{.Border = false, .ReadOnly = true}));
  CRC32Text = Own(std::make_unique<TEdit>(Panel1, TBounds{56, 8, 121, 21}, L"--not calculated--",
                                          TEditOptions{.Border = true, .ReadOnly = true}));
  Label1 = Own(std::make_unique<TLabel>(Panel1, TBounds{8, 12, 37, 13}, L"CRC32:"));
  OpenDialog1 = Own(std::make_unique<TOpenDialog>(this));
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  DefaultButton = Button1;
  ActiveControl = Button1;
  // WM_SIZE came before the panel existed.
  ApplyDpi();
}

void ShowProgress(std::int32_t Value) {
  Form1->ProgressCRC->SetPosition(Value);
  Form1->Repaint();
  Application->ProcessMessages();
}

void TForm1::AnalyzeFile(const std::wstring& FileName) {
  checking_ = true;
  struct CheckingGuard {
    bool& flag;
    ~CheckingGuard() { flag = false; }
  } guard{checking_};

  FileEdit->SetText(FileName);
  Screen->SetCursor(crHourGlass);
  Application->SetTitle(L"Analyzing");
  ProgressCRC->SetTop(CRC32Text->Top());
  ShowProgress(0);
  ProgressCRC->Show();
  Repaint();

  const auto finish = [&] {
    ProgressCRC->Hide();
    Repaint();
    Application->SetTitle(L"CRC32: " + NamePart(FileName));
    Screen->SetCursor(crDefault);
  };
  try {
    const std::uint32_t crc = FileCRC32(FileName, ShowProgress);
    CRC32Text->SetText(IntToHex(crc, 8));
    if (CRCError) CRC32Text->SetText(L"Error");
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TForm1::Button1Click(TObject* /*Sender*/) {
  if (checking_) return;
  const std::wstring shown = FileEdit->Text();
  if (FileExists(shown)) OpenDialog1->SetFileName(shown);
  if (OpenDialog1->Execute()) AnalyzeFile(OpenDialog1->FileName());
}
