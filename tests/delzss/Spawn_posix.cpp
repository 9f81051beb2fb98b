// Starts a program with posix_spawn, its output sent to a file or a descriptor and its working folder set.
#include "tests/delzss/Spawn.h"

#include "base/FileDescriptor_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace {

pid_t spawn_closing(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                    const std::filesystem::path& working_dir, int stdout_fd, int closed) {
  std::vector<std::string> owned{program.string()};
  for (const auto& a : args) owned.push_back(a.string());
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  for (int fd = 0; fd <= 2; ++fd)
    if (closed & (1 << fd)) posix_spawn_file_actions_addclose(&actions, fd);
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

// Whether the program holds a file in `dir` open other than its input: its output, named or not.
bool has_output_open(pid_t pid, const std::filesystem::path& dir) {
  const std::string inside = std::filesystem::canonical(dir).string() + "/";
  std::error_code ec;
  for (const auto& d : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(d.path(), ec).string();
    if (!ec && target.starts_with(inside) && target != inside + "in") return true;
  }
  return false;
}

}  // namespace

pid_t spawn_program(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                    const std::filesystem::path& working_dir, int stdout_fd) {
  return spawn_closing(program, args, working_dir, stdout_fd, 0);
}

spawn_result spawn_way_and_wait(const std::filesystem::path& program,
                                const std::vector<std::filesystem::path>& args,
                                const std::filesystem::path& working_dir,
                                const std::filesystem::path& stdout_file, const start_way& way) {
  const TFileDescriptor out(open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) return {false, 0};
  // The group's shell writes through the same open file as the program: its position is shared.
  if (way.in_group && write(out.Get(), "BEGIN\n", 6) != 6) return {false, 0};
  std::filesystem::path started = program;
  std::vector<std::filesystem::path> all_args = args;
  if (way.no_unnamed_files) {
    all_args.insert(all_args.begin(), program);
    started = NO_UNNAMED_FILES_PATH;
  }
  const std::filesystem::path in = working_dir / "in";
  if (way.signal != 0 && mkfifo(in.c_str(), 0600) != 0) return {false, 0};
  // SIGQUIT dumps core where the system allows it: not into the folder that is checked.
  rlimit saved{};
  getrlimit(RLIMIT_CORE, &saved);
  const rlimit no_core{0, saved.rlim_max};
  setrlimit(RLIMIT_CORE, &no_core);
  const pid_t pid = spawn_closing(started, all_args, working_dir, out.Get(), way.closed);
  setrlimit(RLIMIT_CORE, &saved);
  if (pid < 0) return {false, 0};
  if (way.signal != 0) {
    // The program opens its output right after its input; until it has opened the input, a writer
    // cannot open the FIFO without waiting.
    TFileDescriptor feed;
    bool waiting = false;
    for (int tries = 0; tries < 1000 && !waiting; ++tries) {
      if (!feed) {
        feed.Reset(open(in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        const auto size = static_cast<ssize_t>(way.fed.size());
        if (feed && !way.fed.empty() && write(feed.Get(), way.fed.data(), way.fed.size()) != size) break;
      }
      if (feed) waiting = has_output_open(pid, working_dir);
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, waiting ? way.signal : SIGKILL);
    const spawn_result r = wait_for(pid);
    // A run that never opened its output, or was not fed, shows as not started.
    return waiting ? r : spawn_result{false, 0};
  }
  const spawn_result r = wait_for(pid);
  if (way.in_group && write(out.Get(), "END\n", 4) != 4) return {false, 0};
  return r;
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
