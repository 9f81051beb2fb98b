// The clipboard: opened briefly and retried, since any program may hold it open for a moment.
#include "win32/Clipboard_win32.h"

#include <algorithm>
#include <cstring>

#include "win32/Win32Error_win32.h"

namespace {

bool OpenClipboardRetrying(HWND Owner, DWORD BusyMs) {
  const ULONGLONG end = GetTickCount64() + BusyMs;
  for (;;) {
    if (OpenClipboard(Owner)) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
}

// Open for one scope.
class TOpenClipboard {
 public:
  explicit TOpenClipboard(HWND Owner, DWORD BusyMs = kClipboardBusyMs)
      : open_(OpenClipboardRetrying(Owner, BusyMs)) {}
  ~TOpenClipboard() {
    if (open_) CloseClipboard();
  }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  bool open_;
};

// Locked for one scope.
class TGlobalLock {
 public:
  explicit TGlobalLock(HGLOBAL Memory) : memory_(Memory), data_(Memory ? GlobalLock(Memory) : nullptr) {}
  ~TGlobalLock() {
    if (data_) GlobalUnlock(memory_);
  }
  TGlobalLock(const TGlobalLock&) = delete;
  TGlobalLock& operator=(const TGlobalLock&) = delete;
  void* Data() const noexcept { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

}  // namespace

std::optional<std::wstring> ClipboardText(std::size_t MaxChars) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  TOpenClipboard open(nullptr);
  if (!open) return std::nullopt;
  auto* memory = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT));
  TGlobalLock lock(memory);
  if (!lock.Data()) return std::nullopt;
  // The text ends at its first NUL or at the end of the block, whichever comes first: a program
  // may hand over a block without one.
  const auto* text = static_cast<const wchar_t*>(lock.Data());
  const std::size_t room = std::min<std::size_t>(GlobalSize(memory) / sizeof(wchar_t), MaxChars);
  return std::wstring(text, std::find(text, text + room, L'\0'));
}

bool ClipboardOwnedBy(HWND Window) {
  HWND owner = GetClipboardOwner();
  return owner && (owner == Window || IsChild(Window, owner));
}

void SetClipboardText(HWND Owner, const std::wstring& Text, DWORD BusyMs) {
  TOpenClipboard open(Owner, BusyMs);
  if (!open) RaiseLastWin32Error(L"OpenClipboard");
  // EmptyClipboard makes Owner the owner: the mark by which this process knows its own copy.
  if (!EmptyClipboard()) RaiseLastWin32Error(L"EmptyClipboard");
  const std::size_t bytes = (Text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) RaiseLastWin32Error(L"GlobalAlloc");
  // Once taken, the block belongs to the clipboard; until then it is ours to free.
  const auto fail = [memory](const wchar_t* Call) {
    const DWORD error = GetLastError();
    GlobalFree(memory);
    RaiseWin32Error(Call, error);
  };
  {
    TGlobalLock lock(memory);
    if (!lock.Data()) fail(L"GlobalLock");
    std::memcpy(lock.Data(), Text.c_str(), bytes);
  }
  if (!SetClipboardData(CF_UNICODETEXT, memory)) fail(L"SetClipboardData");
}
