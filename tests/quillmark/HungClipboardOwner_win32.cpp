// Test helper: takes the clipboard with text it promises to render when asked, then stops handling
// its messages, as a busy program does, for the seconds given (60 by default) before it ends.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const DWORD seconds = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 60;
  // A top-level window, never shown: the clipboard's owner, to whom every reader's request for
  // the text goes.
  HWND window = CreateWindowExW(0, L"STATIC", L"hung clipboard owner", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window) return 2;
  bool open = false;
  for (int attempt = 0; attempt < 100 && !open; ++attempt) {
    open = OpenClipboard(window) != FALSE;
    if (!open) Sleep(20);
  }
  if (!open) return 3;
  EmptyClipboard();
  // Rendered on demand: a reader's GetClipboardData sends WM_RENDERFORMAT here and waits.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  CloseClipboard();
  Sleep(seconds * 1000);
  return 0;
}
