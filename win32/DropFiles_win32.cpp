// DroppedFiles over the shell's DragQueryFileW.
#include "win32/DropFiles_win32.h"

std::vector<std::wstring> DroppedFiles(HDROP Drop) {
  // Released on every path, a failed allocation included: nobody else will.
  struct TFinish {
    HDROP drop;
    ~TFinish() { DragFinish(drop); }
  } finish{Drop};
  std::vector<std::wstring> names;
  const UINT count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length leaves out the terminating NUL; the copy needs room for it.
    const UINT length = DragQueryFileW(Drop, i, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    name.resize(DragQueryFileW(Drop, i, name.data(), length + 1));
    names.push_back(std::move(name));
  }
  return names;
}
