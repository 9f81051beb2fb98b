// The signal handler that removes a named temporary file of an interrupted run, and the write signals
// turned into failed writes.
#include "grindel/SignalCleanup_posix.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// The temporary file's name while a run may still be interrupted. The handler may only call what is
// safe in a signal handler, so the name is made beforehand and read through a lock-free pointer.
std::atomic<const char*> temp_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Every signal whose default is to end the process and that can be caught: Ctrl+C, kill, a closed
// terminal, Ctrl+\, timers, the user signals, and the crashes (a crash removes the file as well, and
// still dumps its core). SIGPIPE and SIGXFSZ are ignored instead, below.
sigset_t ending_signals() {
  static const int listed[] = {
      SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
      SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPOLL
      SIGPOLL,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  sigset_t set;
  sigemptyset(&set);
  for (int s : listed) sigaddset(&set, s);
#ifdef SIGRTMIN
  // The real-time signals end the process by default too; their range is known only at run time.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  return set;
}

extern "C" void remove_temp_and_end(int signal_number) {
  if (const char* path = temp_to_remove.load()) unlink(path);
  // Ended by the signal itself, so the parent sees what stopped the run. Raised while the handler holds
  // it back, it arrives as the handler returns, also after a crash.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

// A write to a pipe whose reader is gone (messages sent to `head -c 1`, an output FIFO whose reader
// left) raises SIGPIPE, and a write past the file-size limit SIGXFSZ; by default either ends the process
// on the spot, the temporary file left behind. Ignored, they make the write fail with EPIPE or EFBIG,
// and the run ends through the error paths that are there for a full disk.
void ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void watch_interrupts() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  const sigset_t ending = ending_signals();
  struct sigaction action {};
  action.sa_handler = remove_temp_and_end;
  action.sa_mask = ending;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction old {};
    // A signal that was ignored when the run started (nohup, a background job) stays ignored, and one
    // that somebody else handles (a sanitizer's crash report) stays theirs.
    if (sigismember(&ending, s) != 1 || sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
      continue;
    sigaction(s, &action, nullptr);
  }
}

void remove_on_interrupt(const char* path) {
  temp_to_remove.store(path);
}

signals_held::signals_held() {
  const sigset_t set = ending_signals();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

signals_held::~signals_held() {
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}
