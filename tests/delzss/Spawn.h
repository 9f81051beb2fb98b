// Starts a program with its standard output sent to a file, waits for it, and gives its exit status.
#pragma once

#include <filesystem>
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

spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file);

#ifndef _WIN32
// Starts the program with its standard output on `stdout_fd`, which stays the caller's, and gives its
// process id, or -1. SIGPIPE and SIGXFSZ start at their defaults whatever the test inherited, so that
// the program shows how it handles them itself.
pid_t spawn_program(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                    const std::filesystem::path& working_dir, int stdout_fd);
// Waits for a program that spawn_program started.
spawn_result wait_for(pid_t pid);
#endif
