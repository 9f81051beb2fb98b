// The command-line splitter behind ParamCount and ParamStr.
#include "base/Params.h"

namespace {

bool IsSeparator(wchar_t c) {
  return c >= 1 && c <= 32;
}

// Reads the argument that starts at or after Pos; returns false when only separators are left.
bool NextParam(std::wstring_view Line, std::size_t& Pos, std::wstring& Param) {
  Param.clear();
  for (;;) {
    while (Pos < Line.size() && IsSeparator(Line[Pos])) ++Pos;
    // An empty pair of quotes before an argument is dropped together with the separators that
    // follow it, or `a "" b` would hold an empty second argument.
    if (Pos + 1 < Line.size() && Line[Pos] == L'"' && Line[Pos + 1] == L'"') {
      Pos += 2;
      continue;
    }
    break;
  }
  if (Pos >= Line.size()) return false;
  bool quoted = false;
  while (Pos < Line.size() && (quoted || !IsSeparator(Line[Pos]))) {
    if (Line[Pos] == L'"') {
      quoted = !quoted;
    } else {
      Param += Line[Pos];
    }
    ++Pos;
  }
  return true;
}

}  // namespace

std::vector<std::wstring> SplitParams(std::wstring_view CommandLine) {
  CommandLine = CommandLine.substr(0, CommandLine.find(L'\0'));
  std::vector<std::wstring> params;
  std::size_t pos = 0;
  std::wstring param;
  bool programName = true;
  while (NextParam(CommandLine, pos, param)) {
    if (!programName) params.push_back(param);
    programName = false;
  }
  return params;
}
