// The clipboard's text, read and written.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

// How long a clipboard call retries while another program holds the clipboard open: one that
// writes it holds it for a few milliseconds.
inline constexpr DWORD kClipboardBusyMs = 50;

// The clipboard's text, at most MaxChars of it; nothing when it holds no text or another program
// keeps it open past a few short tries. Text the owner renders on demand is asked of the owner,
// and one that does not answer holds this call for seconds (even the check for text waits on it):
// never called on a window's thread, but in the background.
std::optional<std::wstring> ClipboardText(std::size_t MaxChars);

// Whether Window or a control in it put what the clipboard holds there (it owns the clipboard):
// a copy of its own, by Ctrl+C or an edit's menu.
bool ClipboardOwnedBy(HWND Window);

// Puts Text on the clipboard with Owner as its owner, waiting up to BusyMs for another program
// that holds it open. Raises Exception when the clipboard stays busy or takes nothing. Emptying
// the clipboard asks its last owner first, and one that does not answer holds this call for
// seconds: a window calls this in the background, never on its own thread.
void SetClipboardText(HWND Owner, const std::wstring& Text, DWORD BusyMs = kClipboardBusyMs);
