// The check's threads: the worker's end, waiting with messages handled, and a reader's stop
// during a read that blocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/Exceptions.h"
#include "base/FileIO.h"
#include "base/KernelHandle_win32.h"
#include "quillmark/Unit1.h"
#include "win32/MessageWait_win32.h"
#include "win32/WorkerThread_win32.h"

namespace {

TKernelHandle ManualEvent() {
  return TKernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// Statics, not captures: should the destructor not wait, the work goes on after its closure and
// the test's frame are gone.
std::atomic<bool> workEnded{false};
HANDLE workStarted = nullptr;

TEST(WorkerThread, DestroyingARunningWorkerWaitsForTheWorkToEnd) {
  const TKernelHandle started = ManualEvent();
  workStarted = started.Get();
  workEnded = false;
  {
    TWorkerThread worker([] {
      SetEvent(workStarted);
      Sleep(300);
      workEnded = true;
    });
    ASSERT_EQ(WaitForSingleObject(started.Get(), 5000), WAIT_OBJECT_0);
  }
  EXPECT_TRUE(workEnded) << "the destructor returned while the work still ran";
}

// The thread waited for sends to a window of the waiting thread and cannot end before the send is
// answered: a wait that handled no messages would hold both until the send gives up.
TEST(WaitPumpingMessages, AnswersTheThreadItWaitsFor) {
  HWND window =
      CreateWindowExW(0, L"STATIC", L"answered", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  DWORD_PTR length = 0;
  LRESULT sent = 0;
  TWorkerThread sender(
      [&] { sent = SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length); });
  int rounds = 0;
  WaitPumpingMessages(sender.Handle(), PumpMessages, nullptr, [&] {
    ++rounds;
    return TNextWait{};
  });
  sender.WaitFor();
  EXPECT_NE(sent, 0) << "the send was never answered";
  EXPECT_EQ(length, 8u);
  EXPECT_GE(rounds, 1);
  DestroyWindow(window);
}

// A named pipe whose server never writes: a read from it blocks, as one from a stalled network
// drive does, until it is cancelled or the server goes away.
class TSilentPipe {
 public:
  TSilentPipe()
      : name_(L"\\\\.\\pipe\\qm-silent-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(serial_++)),
        server_(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                 0, nullptr)) {}
  bool Made() const { return static_cast<bool>(server_); }
  const std::wstring& Name() const { return name_; }
  // Ends any read from the pipe (ERROR_BROKEN_PIPE).
  void Close() { server_.Reset(); }

 private:
  static inline int serial_ = 0;
  std::wstring name_;
  TFileHandle server_;
};

// Reads one byte from Pipe through the file pass's own reader, once Go is set.
std::uint32_t ReadOneByte(const TSilentPipe& Pipe, HANDLE Go, HANDLE Reading) {
  if (WaitForSingleObject(Go, 10000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "not told to read within 10 s";
    return 0;
  }
  TFileReader file(Pipe.Name());
  SetEvent(Reading);
  char byte = 0;
  file.Read(&byte, 1);
  return 1;
}

// A read that Stop cancels counts as a stop; one that fails otherwise stays a failure.
TEST(CheckReader, AReadThatBlocksEndsWithTheStopOrFailsOnItsOwn) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "the pipe closed");
    TSilentPipe pipe;
    ASSERT_TRUE(pipe.Made());
    const TKernelHandle go = ManualEvent(), reading = ManualEvent();
    SetEvent(go.Get());
    TCheckReader reader([&] { return ReadOneByte(pipe, go.Get(), reading.Get()); });
    ASSERT_EQ(WaitForSingleObject(reading.Get(), 5000), WAIT_OBJECT_0);
    // Time for the read to begin; until it is cancelled or fails, it holds the reader.
    EXPECT_EQ(WaitForSingleObject(reader.Finished(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(TCheckReader::Running(), &reader);
    if (stop) {
      reader.Stop();
    } else {
      pipe.Close();
    }
    if (WaitForSingleObject(reader.Finished(), 10000) != WAIT_OBJECT_0) {
      pipe.Close();  // so that the reader's destructor can end
      FAIL() << "the read was not cancelled";
    }
    if (stop) {
      EXPECT_EQ(reader.Result(), std::nullopt);
    } else {
      try {
        reader.Result();
        ADD_FAILURE() << "no exception";
      } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ERROR_BROKEN_PIPE);
      }
    }
  }
  EXPECT_EQ(TCheckReader::Running(), nullptr);
}

// The stop can come between the pass's last look at it and the start of a read, when there is
// nothing yet to cancel: the read that begins after it is cancelled all the same.
TEST(CheckReader, DestroyingTheReaderCancelsAReadBegunAfterTheStop) {
  TSilentPipe pipe;
  ASSERT_TRUE(pipe.Made());
  const TKernelHandle go = ManualEvent(), reading = ManualEvent();
  auto reader = std::make_unique<TCheckReader>([&] { return ReadOneByte(pipe, go.Get(), reading.Get()); });
  TWorkerThread destroying([&] { reader.reset(); });
  Sleep(200);  // the destructor has stopped the reader, with no read yet to cancel
  SetEvent(go.Get());
  ASSERT_EQ(WaitForSingleObject(reading.Get(), 5000), WAIT_OBJECT_0);
  const bool ended = WaitForSingleObject(destroying.Handle(), 10000) == WAIT_OBJECT_0;
  if (!ended) pipe.Close();  // so that the test ends either way
  EXPECT_TRUE(ended) << "the reader's destructor waited on a read that nothing cancelled";
}

}  // namespace
