// ParamCount and ParamStr over the process's own command line.
#include "quillmark/kit/Params.h"

#include <windows.h>

#include <string>

namespace {

std::wstring ModulePath() {
  // The path can be longer than MAX_PATH for a long-path-aware program; the call truncates
  // silently, so grow until the result fits with room to spare.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

int ParamCount() {
  return static_cast<int>(SplitParams(GetCommandLineW()).size());
}

std::wstring ParamStr(int Index) {
  if (Index == 0) return ModulePath();
  const auto params = SplitParams(GetCommandLineW());
  if (Index < 0 || static_cast<std::size_t>(Index) > params.size()) return {};
  return params[static_cast<std::size_t>(Index) - 1];
}
