// ParamCount and ParamStr over the process's own command line.
#include "win32/Params_win32.h"

#include <windows.h>

#include <string>

#include "base/Params.h"
#include "win32/SysUtils_win32.h"

int ParamCount() {
  // The command line is split afresh on each call; no count is cached.
  return static_cast<int>(SplitParams(GetCommandLineW()).size());
}

std::wstring ParamStr(int Index) {
  if (Index == 0) return ModuleFileName();
  const auto params = SplitParams(GetCommandLineW());
  // Index counts from 1, so one equal to the size is valid: with two arguments, 2 reads params[1]
  // and 3 returns empty.
  if (Index < 0 || static_cast<std::size_t>(Index) > params.size()) return {};
  return params[static_cast<std::size_t>(Index) - 1];
}
