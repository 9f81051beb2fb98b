// TCheckReader: the reading thread of one check, its progress event, and a stop that also ends a
// read that blocks.
#include "quillmark/CheckReader_win32.h"

#include "base/Exceptions.h"
#include "win32/Win32Error_win32.h"

namespace {

// The link from ShowProgress to its check. The callback takes the percent and nothing else, so it
// cannot be handed the reader; there is one reader at a time, and it sets this before its thread
// starts and clears it after that thread has ended.
TCheckReader* running = nullptr;

// Raised from ShowProgress through the file pass to end it early; caught by the reader, so nothing
// outside ever sees it.
struct TCheckStopped {};

}  // namespace

TCheckReader::TCheckReader(std::function<std::uint32_t()> Pass)
    : pass_(std::move(Pass)), moved_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (!moved_) RaiseLastWin32Error(L"CreateEvent");
  running = this;
  try {
    thread_.emplace([this] { Run(); });
  } catch (...) {
    running = nullptr;
    throw;
  }
}

TCheckReader::~TCheckReader() {
  if (thread_) {
    // Stopped again until the thread has ended: a read begun after one cancel meets the next.
    for (DWORD wait = 0; WaitForSingleObject(thread_->Handle(), wait) == WAIT_TIMEOUT; wait = kCancelRetryMs)
      Stop();
  }
  running = nullptr;
}

TCheckReader* TCheckReader::Running() noexcept {
  return running;
}

void TCheckReader::Stop() noexcept {
  stopAsked_ = true;
  // A read that does not return (a network drive that stalls) would hold the stop until it does:
  // cancelled, it fails with ERROR_OPERATION_ABORTED. With no I/O under way this does nothing,
  // and the flag ends the pass at its next report.
  CancelSynchronousIo(thread_->Handle());
}

std::optional<std::uint32_t> TCheckReader::Result() {
  thread_->WaitFor();
  if (stopped_) return std::nullopt;
  return crc_;
}

void TCheckReader::Report(std::int32_t Value) {
  if (stopAsked_) throw TCheckStopped();
  if (percent_.exchange(Value) != Value) SetEvent(moved_.Get());
}

void TCheckReader::Run() {
  try {
    crc_ = pass_();
  } catch (const TCheckStopped&) {
    stopped_ = true;
  } catch (const EInOutError& e) {
    // The read that Stop cancelled: a stop like any other, not a failure to report.
    if (!stopAsked_ || e.ErrorCode != ERROR_OPERATION_ABORTED) throw;
    stopped_ = true;
  }
}
