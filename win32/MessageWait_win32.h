// Waiting on a kernel object from a thread that owns windows, with its messages handled meanwhile.
#pragma once

#include <windows.h>

#include <functional>

// Handles every message waiting for this thread, then returns without waiting.
void PumpMessages();

// What to wait for next, decided after each round of messages.
struct TNextWait {
  // Whether the extra handle (Wake) ends the next wait too.
  bool WithWake = true;
  DWORD TimeoutMs = INFINITE;
};

// Waits until Done is signalled while this thread's messages are handled by Pump, so that its
// windows keep painting and answering, and a window of another thread or process that sends one
// of them a message is never blocked. Each round handles the waiting messages, runs Round (when
// given), then sleeps until Done or Wake is signalled, a message comes, or Round's timeout
// passes. Raises Exception when the system cannot wait.
void WaitPumpingMessages(HANDLE Done, const std::function<void()>& Pump = PumpMessages, HANDLE Wake = nullptr,
                         const std::function<TNextWait()>& Round = {});
