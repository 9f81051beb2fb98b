// The layer's one thread start, and RunInBackground over it with the thread's handle closed at once.
#include "win32/Background_win32.h"

#include <memory>
#include <new>
#include <utility>

namespace {

DWORD WINAPI RunWork(void* Parameter) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(Parameter));
  // Nothing may leave a thread function: an exception there ends the whole process.
  try {
    (*work)();
  } catch (...) {
  }
  return 0;
}

}  // namespace

TKernelHandle StartThread(std::function<void()> Work) noexcept {
  // The work is handed to the thread on the heap, so that it owns it whoever ends first.
  std::unique_ptr<std::function<void()>> work(new (std::nothrow) std::function<void()>(std::move(Work)));
  if (!work) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TKernelHandle();
  }
  TKernelHandle thread(CreateThread(nullptr, 0, &RunWork, work.get(), 0, nullptr));
  if (thread) work.release();
  return thread;
}

bool RunInBackground(std::function<void()> Work) noexcept {
  // Closing the handle does not end the thread; it only says that nobody will wait for it.
  return static_cast<bool>(StartThread(std::move(Work)));
}
