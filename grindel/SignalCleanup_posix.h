// Grindel's files on POSIX systems: what signals do to a run while its output is being written.
#pragma once

#include <csignal>

// A write to a pipe whose reader is gone, or past the file-size limit, fails instead of ending the
// process.
void ignore_write_signals();

// Has every signal that would end the process remove the named temporary file first (installed once).
void watch_interrupts();
// The named temporary file that such a signal removes; null for none. Set and cleared with the signals
// held, so that the handler never sees a name that is not yet, or no longer, the run's file.
void remove_on_interrupt(const char* path);

// Holds the ending signals back while the temporary file changes its name or goes away: a signal
// between the two steps would remove a file that is no longer ours, or none at all.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t saved_;
};
