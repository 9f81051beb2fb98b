// The running Quillmark's main window and its controls, found from another process.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "testing/Driver_win32.h"

struct TMainWindow {
  HWND form = nullptr, panel = nullptr, label = nullptr, button = nullptr, fileEdit = nullptr,
       result = nullptr, bar = nullptr;

  // Waits for the process's window; every handle is null when none came within TimeoutMs.
  static TMainWindow Wait(DWORD ProcessId, DWORD TimeoutMs = 10000) {
    using namespace Driver;
    TMainWindow w;
    w.form = WaitTopWindow(ProcessId, L"TForm1", L"Quillmark", TimeoutMs);
    if (!w.form) return w;
    w.panel = FindChild(w.form, L"TPanel");
    w.label = FindChild(w.panel, L"Static");
    w.button = FindChild(w.panel, L"Button");
    w.bar = FindChild(w.panel, PROGRESS_CLASSW);
    // Two edits: the stacking order (tab order) puts FileEdit first, the result field next.
    w.fileEdit = FindChild(w.panel, L"Edit");
    w.result = w.fileEdit ? GetWindow(w.fileEdit, GW_HWNDNEXT) : nullptr;
    return w;
  }
};
