// Starts a program with posix_spawn, its output sent to a file or a descriptor and its working folder set.
#include "tests/delzss/Spawn.h"

#include "base/FileDescriptor_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

pid_t spawn_program(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                    const std::filesystem::path& working_dir, int stdout_fd) {
  std::vector<std::string> owned{program.string()};
  for (const auto& a : args) owned.push_back(a.string());
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, owned[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

spawn_result wait_for(pid_t pid) {
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return {false, 0};
  if (!WIFEXITED(wstatus)) return {true, ended_by_signal(WTERMSIG(wstatus))};
  return {true, WEXITSTATUS(wstatus)};
}

spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file) {
  const TFileDescriptor out(open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) return {false, 0};
  return wait_for(spawn_program(program, args, working_dir, out.Get()));
}
