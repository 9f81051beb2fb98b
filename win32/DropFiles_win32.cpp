// Files dropped from the file manager: accepting them, elevated too, and reading the names out.
#include "win32/DropFiles_win32.h"

#include "base/UniqueHandle.h"

namespace {

// The shell's drop, which DragFinish releases.
using TDropHandle = TUniqueHandle<HDROP, &::DragFinish>;

}  // namespace

std::vector<std::wstring> DroppedFiles(HDROP Drop) {
  // Released on every path, a failed allocation included: nobody else will.
  const TDropHandle owner(Drop);
  std::vector<std::wstring> names;
  const UINT count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Sized by the name itself, so names past MAX_PATH come whole. The length leaves out the
    // terminating NUL; the copy needs room for it.
    const UINT length = DragQueryFileW(Drop, i, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    name.resize(DragQueryFileW(Drop, i, name.data(), length + 1));
    names.push_back(std::move(name));
  }
  return names;
}

void AcceptDroppedFiles(HWND Window) {
  DragAcceptFiles(Window, TRUE);
  // The system keeps messages from processes of lower integrity away from an elevated window, and
  // the file manager runs below a program started as administrator: its drops would vanish. A drop
  // takes three messages: WM_COPYGLOBALDATA (0x0049, undocumented) carries the drop's memory
  // across, WM_COPYDATA its data, WM_DROPFILES announces it.
  for (const UINT message : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, UINT{0x0049}}) {
    // A failure costs only drops from below while elevated; the window works on without them.
    ChangeWindowMessageFilterEx(Window, message, MSGFLT_ALLOW, nullptr);
  }
}
