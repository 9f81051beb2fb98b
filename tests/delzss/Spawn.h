// Starts a program with its standard output sent to a file, waits for it, and gives its exit status.
#pragma once

#include <filesystem>
#include <vector>

struct spawn_result {
  bool started;
  int status;  // as the system reports it: 255 for exit(-1) on POSIX, -1 on Windows
};

// How the system reports a program that ended with exit(-1).
#ifdef _WIN32
constexpr int exit_status_minus_one = -1;
#else
constexpr int exit_status_minus_one = 255;
#endif

spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file);
