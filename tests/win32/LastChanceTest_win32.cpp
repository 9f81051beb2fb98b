// The last-chance handler in this process: what its box shows for each kind of exception.
#include "win32/LastChance_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct TBoxSeen {
  std::wstring text;
  bool hasIcon = false;
  bool hasOwner = true;
};

// Waits for this process's "Application Error" box, notes what it shows and presses OK.
TBoxSeen ReadAndCloseBox() {
  TBoxSeen seen;
  for (int i = 0; i < 500; ++i) {
    HWND box = FindWindowW(L"#32770", L"Application Error");
    DWORD process = 0;
    if (box) GetWindowThreadProcessId(box, &process);
    if (box && process == GetCurrentProcessId() && GetDlgItem(box, 0xFFFF)) {
      wchar_t text[1024] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      seen.text = text;
      seen.hasIcon = GetDlgItem(box, 1088) != nullptr;
      seen.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
      PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      return seen;
    }
    Sleep(20);
  }
  return seen;
}

// Throws through Raise, reports through the handler and returns what the box showed.
template <class F>
TBoxSeen Report(F Raise, int& Status) {
  TBoxSeen seen;
  std::thread reader([&] { seen = ReadAndCloseBox(); });
  try {
    Raise();
    Status = -1;
  } catch (...) {
    Status = HandleLastChance();
  }
  reader.join();
  return seen;
}

std::wstring ModuleName() {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  const std::wstring full = path;
  return full.substr(full.find_last_of(L'\\') + 1);
}

std::wstring Hex8(std::uintptr_t Value) {
  wchar_t digits[32];
  swprintf(digits, 32, L"%08llX", static_cast<unsigned long long>(Value));
  return digits;
}

// An address inside this program file: the handler must show it relative to the file's base.
void MarkerFunction() {}

TEST(HandleLastChance, ReportsEachKindOfException) {
  const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  const auto marker = reinterpret_cast<const void*>(&MarkerFunction);
  const std::wstring head = L"Exception ";
  const std::wstring module = L" in module " + ModuleName() + L" at ";
  const struct {
    const char* name;
    void (*raise)();
    std::wstring className;
    std::wstring offset;  // empty: the handler's own call site, which the test cannot know
    std::wstring message;
  } cases[] = {
      {"I/O error raised at a known address",
       [] { throw EInOutError(32, reinterpret_cast<const void*>(&MarkerFunction)); }, L"EInOutError",
       Hex8(reinterpret_cast<std::uintptr_t>(marker) - base), L"I/O error 32."},
      {"registry error with its quotes",
       [] { throw ERegistryException(L"Failed to set data for 'DisplayName'"); }, L"ERegistryException", L"",
       L"Failed to set data for 'DisplayName'."},
      {"address outside every module shown as it is",
       [] { throw Exception(L"Done.", reinterpret_cast<const void*>(std::uintptr_t{0x10})); }, L"Exception",
       L"00000010", L"Done."},
      {"std::bad_alloc counts as EOutOfMemory", [] { throw std::bad_alloc(); }, L"EOutOfMemory", L"",
       L"Out of memory."},
      {"standard exception keeps its text", [] { throw std::runtime_error("disk on fire"); }, L"Exception",
       L"", L"disk on fire."},
      {"anything else", [] { throw 42; }, L"Exception", L"", L"Unknown exception."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    const TBoxSeen seen = Report(c.raise, status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(seen.hasIcon);
    EXPECT_FALSE(seen.hasOwner);
    const std::wstring start = head + c.className + module;
    ASSERT_EQ(seen.text.size(), start.size() + 8 + 2 + c.message.size()) << ToUtf8(seen.text);
    EXPECT_EQ(seen.text.substr(0, start.size()), start);
    EXPECT_EQ(seen.text.substr(start.size() + 8), L".\n" + c.message);
    const std::wstring offset = seen.text.substr(start.size(), 8);
    if (!c.offset.empty()) {
      EXPECT_EQ(offset, c.offset);
    } else {
      // The handler's call site lies in this program file.
      const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
          base + static_cast<std::uintptr_t>(reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew));
      EXPECT_LT(std::wcstoull(offset.c_str(), nullptr, 16), nt->OptionalHeader.SizeOfImage) << ToUtf8(offset);
    }
  }
}

}  // namespace
