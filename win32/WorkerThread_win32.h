// TWorkerThread: one piece of work on a thread of its own, whose end a message loop can wait for.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

#include "base/KernelHandle_win32.h"

class TWorkerThread {
 public:
  // Starts Work at once; raises Exception when the system gives no thread.
  explicit TWorkerThread(std::function<void()> Work);
  // Waits for the work to end, because it may use what its starter holds.
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Signalled once the work has ended, for a wait beside the messages; also the thread whose
  // synchronous I/O CancelSynchronousIo cancels.
  HANDLE Handle() const noexcept { return thread_.Get(); }
  bool Finished() const noexcept;
  // Waits for the end, then raises again on this thread what the work raised, if anything.
  void WaitFor();

 private:
  void Run() noexcept;

  std::function<void()> work_;
  std::exception_ptr failure_;
  TKernelHandle thread_;
};
