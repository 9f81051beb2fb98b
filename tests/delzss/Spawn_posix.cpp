// Starts a program with posix_spawn, its output sent to a file and its working folder set.
#include "tests/delzss/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file) {
  std::vector<std::string> owned{program.string()};
  for (const auto& a : args) owned.push_back(a.string());
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {false, 0};
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) return {false, 0};
  // A signal is no exit status; keep it apart from every status a program can return.
  if (!WIFEXITED(wstatus)) return {true, 1000 + WTERMSIG(wstatus)};
  return {true, WEXITSTATUS(wstatus)};
}
