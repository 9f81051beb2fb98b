// Starts a program with its standard output sent to a file, waits for it, and gives its exit status.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

struct spawn_result {
  bool started;
  int status;  // as the system reports it: 255 for exit(-1) on POSIX, -1 on Windows
};

// How the system reports a program that ended with exit(-1).
#ifdef _WIN32
constexpr int exit_status_minus_one = -1;
#else
constexpr int exit_status_minus_one = 255;
// How spawn_result reports a program ended by a signal: kept apart from every status a program returns.
constexpr int ended_by_signal(int signal_number) {
  return 1000 + signal_number;
}
#endif

// How long a run of the small cases may take before it counts as hung: far beyond what one takes on a
// busy machine, far below the test runner's own limit.
constexpr std::chrono::seconds run_limit{60};

// A program still running at `limit` is killed, and the test fails with a message saying so; the
// result then shows as not started.
spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file, std::chrono::seconds limit = run_limit);

// How a case starts the program beyond its arguments, for the cases where the caller's descriptors meet
// the output, and the runs ended from outside. POSIX only.
struct start_way {
  bool in_group = false;  // as `{ echo BEGIN; program ...; echo END; } > printed` runs it
  int closed = 0;         // bit n: descriptor n closed at start (0, 1, 2)
  int signal = 0;         // sent once the program has its output open and waits on its input FIFO "in"
  std::vector<unsigned char> fed;  // what the FIFO "in" gets before the signal, at most what a pipe holds
  std::vector<unsigned char> fed_after;  // what it gets after the signal, before the FIFO is closed: for
                                         // a signal the run must survive
  bool no_unnamed_files = false;  // run where unnamed files (O_TMPFILE) are refused, as on a file system
                                  // without them
  bool fsync_fails = false;       // run where every fsync fails with EIO, as on a failing disk
  int ignored = 0;                // a signal ignored at start, as nohup leaves SIGHUP
  int user = -1;                  // run as this user and group (the test runs as root), with
  int group = -1;                 // `extra_group` as its one supplementary group where not -1
  int extra_group = -1;
  std::string stdout_to;  // standard output appended to this file in the working folder instead
  bool plain() const {
    return !in_group && closed == 0 && signal == 0 && !no_unnamed_files && !fsync_fails && ignored == 0 &&
           user < 0 && stdout_to.empty();
  }
};

inline start_way run_in_group() {
  start_way way;
  way.in_group = true;
  return way;
}
inline start_way run_with_closed(int descriptors) {
  start_way way;
  way.closed = descriptors;
  return way;
}
inline start_way run_ended_by(int signal_number, std::vector<unsigned char> fed, bool unnamed_files) {
  start_way way;
  way.signal = signal_number;
  way.fed = std::move(fed);
  way.no_unnamed_files = !unnamed_files;
  return way;
}
inline start_way run_as(int user, int group, int extra_group = -1) {
  start_way way;
  way.user = user;
  way.group = group;
  way.extra_group = extra_group;
  return way;
}
inline start_way run_printing_into(std::string name) {
  start_way way;
  way.stdout_to = std::move(name);
  return way;
}
inline start_way run_with_failing_fsync(bool unnamed_files) {
  start_way way;
  way.fsync_fails = true;
  way.no_unnamed_files = !unnamed_files;
  return way;
}

#ifndef _WIN32
// Runs the program the way `way` says, its standard output (where not closed) sent to `stdout_file`.
// For a signal, the FIFO "in" must not exist yet in `working_dir`: it is made here. Every wait is bounded;
// one that runs out fails the test with a message.
spawn_result spawn_way_and_wait(const std::filesystem::path& program,
                                const std::vector<std::filesystem::path>& args,
                                const std::filesystem::path& working_dir,
                                const std::filesystem::path& stdout_file, const start_way& way);

// Starts the program with its standard output on `stdout_fd`, which stays the caller's, and gives its
// process id, or -1. Every signal starts at its default whatever the test inherited, so that the
// program shows how it handles them itself.
pid_t spawn_program(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                    const std::filesystem::path& working_dir, int stdout_fd);
// Waits for a program that spawn_program started, at most `limit`: one still running then is killed,
// and the test fails with a message.
spawn_result wait_for(pid_t pid, std::chrono::seconds limit = run_limit);
#endif
