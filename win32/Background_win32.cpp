// RunInBackground over CreateThread, with the thread's handle closed at once.
#include "win32/Background_win32.h"

#include <memory>
#include <new>
#include <utility>

#include "base/KernelHandle_win32.h"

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

bool RunInBackground(std::function<void()> Work) noexcept {
  std::unique_ptr<std::function<void()>> work(new (std::nothrow) std::function<void()>(std::move(Work)));
  if (!work) return false;
  // Closing the handle does not end the thread; it only says that nobody will wait for it.
  const TKernelHandle thread(CreateThread(nullptr, 0, &RunWork, work.get(), 0, nullptr));
  if (!thread) return false;
  work.release();
  return true;
}
