// The last-chance handler's box and the facts it reports about the running module.
#include "quillmark/kit/LastChance_win32.h"

#include "quillmark/kit/LastChance.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

namespace {

std::wstring ProgramFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"?";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The address as an offset into the program file, which holds all of the program's code (it is
// linked statically); an address outside it is shown as it is.
std::uintptr_t ModuleOffset(const void* Address) {
  const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  HMODULE owner = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(Address), &owner) &&
      reinterpret_cast<std::uintptr_t>(owner) == exe) {
    return reinterpret_cast<std::uintptr_t>(Address) - exe;
  }
  return reinterpret_cast<std::uintptr_t>(Address);
}

std::wstring FromUtf8(const char* Text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

}  // namespace

int HandleLastChance(const void* CatchSite) noexcept {
  constexpr UINT style = MB_OK | MB_ICONSTOP | MB_TASKMODAL;
  try {
    std::wstring className = L"Exception";
    std::wstring message;
    const void* at = CatchSite;
    try {
      throw;
    } catch (const Exception& e) {
      className = e.ClassName();
      message = e.Message();
      at = e.Address();
    } catch (const std::bad_alloc&) {
      const EOutOfMemory e(CatchSite);
      className = e.ClassName();
      message = e.Message();
    } catch (const std::exception& e) {
      message = FromUtf8(e.what());
    } catch (...) {
    }
    const auto text = LastChanceText(className, ProgramFileName(), ModuleOffset(at), message);
    MessageBoxW(nullptr, text.c_str(), L"Application Error", style);
  } catch (...) {
    // Out of memory while building the text: the fixed words still tell the user what happened.
    MessageBoxW(nullptr, L"Exception EOutOfMemory.", L"Application Error", style);
  }
  return 1;
}
