// TWorkerThread over StartThread: the work's exception is carried back to the thread that waits.
#include "win32/WorkerThread_win32.h"

#include <utility>

#include "win32/Background_win32.h"
#include "win32/Win32Error_win32.h"

// thread_ is the last member: the work and the slot for its failure exist before the thread does.
TWorkerThread::TWorkerThread(std::function<void()> Work)
    : work_(std::move(Work)), thread_(StartThread([this] { Run(); })) {
  if (!thread_) RaiseLastWin32Error(L"CreateThread");
}

TWorkerThread::~TWorkerThread() {
  WaitForSingleObject(thread_.Get(), INFINITE);
}

void TWorkerThread::Run() noexcept {
  try {
    work_();
  } catch (...) {
    failure_ = std::current_exception();
  }
}

bool TWorkerThread::Finished() const noexcept {
  return WaitForSingleObject(thread_.Get(), 0) == WAIT_OBJECT_0;
}

void TWorkerThread::WaitFor() {
  WaitForSingleObject(thread_.Get(), INFINITE);
  // The thread's end orders its writes before this read.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}
