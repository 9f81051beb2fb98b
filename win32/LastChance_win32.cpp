// The last-chance handler's box and the facts it reports about the running module.
#include "win32/LastChance_win32.h"

#include "base/LastChance.h"
#include "win32/Params_win32.h"
#include "base/Utf8.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>

namespace {

std::wstring ProgramFileName() {
  const std::wstring path = ParamStr(0);
  return path.substr(path.find_last_of(L"\\/") + 1);
}

// The address as an offset into the program file, which holds all of the program's code (it is
// linked statically); an address outside it is shown as it is.
std::uintptr_t ModuleOffset(const void* Address) {
  const auto exe = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  HMODULE owner = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(Address), &owner) &&
      reinterpret_cast<std::uintptr_t>(owner) == exe) {
    return reinterpret_cast<std::uintptr_t>(Address) - exe;
  }
  return reinterpret_cast<std::uintptr_t>(Address);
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
      message = L"Unknown exception";
    }
    const auto text = LastChanceText(className, ProgramFileName(), ModuleOffset(at), message);
    MessageBoxW(nullptr, text.c_str(), L"Application Error", style);
  } catch (...) {
    // Out of memory while building the text: the fixed words still tell the user what happened.
    MessageBoxW(nullptr, L"Exception EOutOfMemory.", L"Application Error", style);
  }
  return 1;
}
