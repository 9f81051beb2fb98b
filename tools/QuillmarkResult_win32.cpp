// quillmark_result: runs Quillmark on a file, prints what it shows, screenshots and closes it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "base/LongPath_win32.h"
#include "base/Utf8.h"
#include "testing/MainWindow_win32.h"
#include "testing/Driver_win32.h"

namespace {

using namespace Driver;

void Print(const std::wstring& Label, const std::wstring& Text) {
  std::printf("%-12s%s\n", ToUtf8(Label).c_str(), ToUtf8(Text).c_str());
}

// A check at start ends in one of three ways: the result in the window, the "Application Error"
// box, or (only if something went badly wrong) the end of the process.
int Run(const std::wstring& Screenshot, const std::wstring& Exe, const std::wstring* File) {
  std::wstring line = L"\"" + Exe + L"\"";
  if (File) line += L" \"" + *File + L"\"";
  TProcess program = TProcess::Start(line);
  const TMainWindow w = TMainWindow::Wait(program.Id(), 30000);
  if (!w.form) {
    std::fprintf(stderr, "quillmark_result: the Quillmark window did not appear\n");
    return 2;
  }

  const DWORD attributes = File ? GetFileAttributesW(SystemPath(*File).c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool checks = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  HWND box = nullptr;
  if (checks) {
    // No time limit: a large file takes as long as it takes.
    for (;;) {
      if ((box = FindTopWindow(program.Id(), L"#32770", L"Application Error"))) break;
      if (TaskbarTitle(w.form).rfind(L"CRC32: ", 0) == 0 && !IsShown(w.bar)) break;
      if (program.WaitExit(100)) break;
    }
  }
  program.WaitIdle(5000);

  Print(L"File:", TextOf(w.fileEdit));
  Print(L"CRC32:", TextOf(w.result));
  Print(L"Title:", TaskbarTitle(w.form));
  if (box) Print(L"Box:", MessageBoxText(box));
  SaveScreenshot(box ? box : w.form, Screenshot);

  if (box) {
    PressOk(box);
  } else {
    PostClose(w.form);
  }
  const auto status = program.WaitExit(10000);
  if (!status) {
    std::fprintf(stderr, "quillmark_result: Quillmark did not end\n");
    return 2;
  }
  return static_cast<int>(*status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Plain "\n" line ends: in text mode each would become "\r\n", and a result piped into grep
  // on Linux would end in a carriage return.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: quillmark_result SCREENSHOT.png QUILLMARK.exe [FILE]\n");
    return 2;
  }
  try {
    const std::wstring file = argc == 4 ? argv[3] : L"";
    return Run(argv[1], argv[2], argc == 4 ? &file : nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmark_result: %s\n", e.what());
    return 2;
  }
}
