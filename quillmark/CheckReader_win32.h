// TCheckReader: one check's file pass on a thread of its own, and its stop.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/KernelHandle_win32.h"
#include "win32/WorkerThread_win32.h"

// One check's file pass on a thread of its own, with what it shares with the window's thread: the
// percent last reported, an event set when that changes, and the stop. One runs at a time.
class TCheckReader {
 public:
  // Starts Pass, which runs the file pass with ShowProgress as its callback.
  explicit TCheckReader(std::function<std::uint32_t()> Pass);
  // Stops the pass and waits for its thread: the pass uses what the starter holds.
  ~TCheckReader();
  TCheckReader(const TCheckReader&) = delete;
  TCheckReader& operator=(const TCheckReader&) = delete;

  // The reader whose pass runs now, or null.
  static TCheckReader* Running() noexcept;

  // Asks the pass to end: its next progress report raises, and a read that blocks meanwhile (a
  // stalled network drive) is cancelled. Each call cancels again, for a read begun since the last.
  void Stop() noexcept;
  bool StopAsked() const noexcept { return stopAsked_; }
  // Signalled once the pass has ended.
  HANDLE Finished() const noexcept { return thread_->Handle(); }
  // Set when the percent changes (auto-reset).
  HANDLE Moved() const noexcept { return moved_.Get(); }
  std::int32_t Percent() const noexcept { return percent_; }
  // Waits for the end. The CRC, or nothing when the pass was stopped (at a report, or in a read
  // that Stop cancelled); what the pass raised otherwise is raised again here.
  std::optional<std::uint32_t> Result();

  // On the reading thread: the pass's progress callback hands each report here. Raises to end
  // the pass once a stop has been asked for.
  void Report(std::int32_t Value);

  // How often a stop cancels the reader's I/O again, for a read that began after the last cancel.
  static constexpr DWORD kCancelRetryMs = 50;

 private:
  void Run();

  std::function<std::uint32_t()> pass_;
  std::atomic<std::int32_t> percent_{0};
  std::atomic<bool> stopAsked_{false};
  TKernelHandle moved_;
  // Written by the reading thread, read once it has ended.
  std::uint32_t crc_ = 0;
  bool stopped_ = false;
  std::optional<TWorkerThread> thread_;
};
