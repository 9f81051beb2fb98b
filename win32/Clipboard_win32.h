// The clipboard's text, read and written.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

// The clipboard's text, at most MaxChars of it; nothing when it holds no text or another program
// keeps it open past a few short tries.
std::optional<std::wstring> ClipboardText(std::size_t MaxChars);

// Whether this process put what the clipboard holds there: a window of this process owns it.
bool ClipboardIsOurs();

// Puts Text on the clipboard with Owner as its owner. Raises Exception when the clipboard stays
// busy or takes nothing.
void SetClipboardText(HWND Owner, const std::wstring& Text);
