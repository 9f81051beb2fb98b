// The last-chance handler's box and the facts it reports about the running module.
#include "win32/LastChance_win32.h"

#include "base/LastChance.h"
#include "base/PathName.h"
#include "win32/Params_win32.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

std::wstring ProgramFileName() {
  const std::wstring path = ParamStr(0);
  return path.substr(WindowsNameStart(path));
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
    std::wstring text;
    WithCurrentException(CatchSite, [&](const Exception& e) {
      text = LastChanceText(e.ClassName(), ProgramFileName(), ModuleOffset(e.Address()), e.Message());
    });
    MessageBoxW(nullptr, text.c_str(), L"Application Error", style);
  } catch (...) {
    // Out of memory while building the text: the fixed words still tell the user what happened.
    MessageBoxW(nullptr, L"Exception EOutOfMemory.", L"Application Error", style);
  }
  return 1;
}
