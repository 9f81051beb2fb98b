// What the benchmarks measure of a program they start: its exit, its CPU time, its peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A field of a /proc/.../status file in kB, or -1 (for a child: once the process has gone).
inline long status_kb(const std::string& status_path, const char* field) {
  std::ifstream in(status_path);
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  return -1;
}

struct run_result {
  bool ok;
  long peak_kb;        // the program's peak resident memory, when watched; 0 otherwise
  double cpu_seconds;  // user and system time of the program itself
};

// Runs a command, in `folder` unless it is empty, its standard output to `stdout_to` (or thrown away);
// ok when it exits with 0. Watching polls the program's peak resident size (VmHWM) every millisecond
// until it ends: wait4's figure would not do, as a spawned child's counts in the memory of the parent
// it was forked from.
inline run_result run_command(const std::vector<std::string>& command, const std::filesystem::path& folder,
                              const std::filesystem::path& stdout_to, bool watch) {
  std::vector<std::string> owned = command;
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = stdout_to.empty() ? "/dev/null" : stdout_to.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {false, 0, 0};
  long peak_kb = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    if (watch) peak_kb = std::max(peak_kb, status_kb("/proc/" + std::to_string(pid) + "/status", "VmHWM"));
    const pid_t done = wait4(pid, &status, watch ? WNOHANG : 0, &usage);
    if (done == pid) break;
    if (done < 0) return {false, 0, 0};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, peak_kb, cpu};
}
