// Work run away from the window's thread on threads nobody waits for, and the table of tickets
// through which a window collects what that work answers.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/KernelHandle_win32.h"

// Runs Work on a thread of its own, which owns Work; the thread's handle, or an empty one (with
// GetLastError set) when the system gives no thread. What Work raises is dropped: let Work catch
// what it means to keep. The layer's one CreateThread, for TWorkerThread and RunInBackground.
TKernelHandle StartThread(std::function<void()> Work) noexcept;

// Runs Work on a thread of its own that nobody waits for and nobody ends: for work that calls
// into another program's hands (a clipboard owner, a stalled drive), which may never return.
// Such a thread must hold nothing of its starter's but what Work owns; the process ends without
// it. What Work raises is dropped. False when the system gives no thread.
bool RunInBackground(std::function<void()> Work) noexcept;

// A window's answers from work run in the background. Start hands out a ticket and posts Message
// to the window with that ticket as its wParam once the answer is in this table; the window then
// takes it out by the ticket. A message of the same number that any other program posts carries
// nothing but a number: the window looks it up here and finds nothing it did not ask for, so
// neither wParam nor lParam is ever taken as a pointer.
template <class T>
class TAnswers {
 public:
  using TTicket = WPARAM;

  TAnswers() : state_(std::make_shared<TState>()) {}
  TAnswers(const TAnswers&) = delete;
  TAnswers& operator=(const TAnswers&) = delete;

  // Starts Work in the background; 0 (never a ticket) when no thread could be had, and then no
  // answer comes; nor does one for work that raises. A post that fails (the window is gone)
  // leaves the answer to this table, which the work keeps alive as long as it runs.
  TTicket Start(HWND Window, UINT Message, std::function<T()> Work) {
    const std::shared_ptr<TState> state = state_;
    TTicket ticket = 0;
    {
      const std::lock_guard<std::mutex> lock(state->Mutex);
      ticket = ++state->LastTicket;
      state->Waiting.emplace(ticket, std::nullopt);
    }
    ++state->Running;
    const bool started = RunInBackground([state, ticket, Window, Message, work = std::move(Work)] {
      // Counted down however the work ends, a raise included.
      struct TCountDown {
        std::atomic<std::size_t>& Count;
        ~TCountDown() { --Count; }
      } countDown{state->Running};
      std::optional<T> answer;
      try {
        answer.emplace(work());
      } catch (...) {
        // No answer will come for this ticket.
      }
      {
        const std::lock_guard<std::mutex> lock(state->Mutex);
        const auto waiting = state->Waiting.find(ticket);
        // Forgotten meanwhile: nobody will take it.
        if (waiting == state->Waiting.end()) return;
        if (!answer) {
          state->Waiting.erase(waiting);
          return;
        }
        waiting->second = std::move(answer);
      }
      PostMessageW(Window, Message, ticket, 0);
    });
    if (started) return ticket;
    --state->Running;
    Forget(ticket);
    return 0;
  }

  // The answer for Ticket, taken out of the table; nothing for a ticket never handed out, one
  // whose work still runs, one forgotten or one already taken.
  std::optional<T> Take(TTicket Ticket) {
    const std::lock_guard<std::mutex> lock(state_->Mutex);
    const auto waiting = state_->Waiting.find(Ticket);
    if (waiting == state_->Waiting.end() || !waiting->second) return std::nullopt;
    std::optional<T> answer = std::move(waiting->second);
    state_->Waiting.erase(waiting);
    return answer;
  }

  // Nobody wants Ticket's answer any more: when it comes it is dropped (0 does nothing).
  void Forget(TTicket Ticket) {
    const std::lock_guard<std::mutex> lock(state_->Mutex);
    state_->Waiting.erase(Ticket);
  }

  // How many of the works started here still run, forgotten ones too: a bound for work that may
  // hang, so that a program that hangs them does not make threads without end.
  std::size_t Running() const noexcept { return state_->Running; }

 private:
  // Shared with the work: a thread that outlives the window (or the process's last moments)
  // writes into this, never into the window.
  struct TState {
    std::mutex Mutex;
    TTicket LastTicket = 0;
    // Tickets handed out and not yet taken or forgotten; the answer once it is in.
    std::map<TTicket, std::optional<T>> Waiting;
    std::atomic<std::size_t> Running{0};
  };
  std::shared_ptr<TState> state_;
};
