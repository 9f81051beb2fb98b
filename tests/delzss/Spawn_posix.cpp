// Starts a program with fork and exec, its output sent to a file or a descriptor and its working folder set.
#include "tests/delzss/Spawn.h"

#include "base/FileDescriptor_posix.h"

#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

// Started by fork and exec, since the child may need what posix_spawn cannot give it: another user, a
// signal ignored. Between the two, only calls that are safe in a forked child of a threaded process.
pid_t spawn_closing(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                    const std::filesystem::path& working_dir, int stdout_fd, const start_way& way) {
  std::vector<std::string> owned{program.string()};
  for (const auto& a : args) owned.push_back(a.string());
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string dir = working_dir.string();
  const gid_t extra = static_cast<gid_t>(way.extra_group);
  // The child's errno when it could not start the program; nothing when exec succeeded.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Every signal at its default, whatever the test inherited (a CI started by nohup), so that the
    // program shows how it handles them itself; a signal is ignored only where the case says so.
    for (int s = 1; s < NSIG; ++s) signal(s, s == way.ignored ? SIG_IGN : SIG_DFL);
    bool ok = stdout_fd == 1 || dup2(stdout_fd, 1) == 1;
    for (int fd = 0; fd <= 2; ++fd)
      if (way.closed & (1 << fd)) close(fd);
    ok = ok && chdir(dir.c_str()) == 0;
    if (ok && way.user >= 0)
      ok = setgroups(way.extra_group >= 0 ? 1 : 0, &extra) == 0 &&
           setgid(static_cast<gid_t>(way.group)) == 0 && setuid(static_cast<uid_t>(way.user)) == 0;
    if (ok) execve(argv[0], argv.data(), environ);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got > 0) {
    waitpid(pid, nullptr, 0);  // it has ended by now, or is about to
    ADD_FAILURE() << program << " could not be started: " << std::strerror(error);
    return -1;
  }
  return pid;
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
  return spawn_closing(program, args, working_dir, stdout_fd, start_way{});
}

spawn_result spawn_way_and_wait(const std::filesystem::path& program,
                                const std::vector<std::filesystem::path>& args,
                                const std::filesystem::path& working_dir,
                                const std::filesystem::path& stdout_file, const start_way& way) {
  const std::filesystem::path printed_to = way.stdout_to.empty() ? stdout_file : working_dir / way.stdout_to;
  const int append = way.stdout_to.empty() ? O_TRUNC : O_APPEND;
  const TFileDescriptor out(open(printed_to.c_str(), O_WRONLY | O_CREAT | append | O_CLOEXEC, 0644));
  if (!out) return {false, 0};
  if (!way.stdout_to.empty()) {
    const TFileDescriptor cleared(open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  }
  // The group's shell writes through the same open file as the program: its position is shared.
  if (way.in_group && write(out.Get(), "BEGIN\n", 6) != 6) return {false, 0};
  std::filesystem::path started = program;
  std::vector<std::filesystem::path> all_args = args;
  if (way.no_unnamed_files || way.fsync_fails) {
    std::string faults;
    if (way.no_unnamed_files) faults += "no-tmpfile,";
    if (way.fsync_fails) faults += "fsync-eio,";
    faults.pop_back();
    all_args.insert(all_args.begin(), {faults, program});
    started = SYSCALL_FAULTS_PATH;
  }
  const std::filesystem::path in = working_dir / "in";
  if (way.signal != 0 && mkfifo(in.c_str(), 0600) != 0) return {false, 0};
  // A write into the FIFO of a run that has ended fails with EPIPE rather than ending the test; the
  // child starts with SIGPIPE at its default all the same.
  signal(SIGPIPE, SIG_IGN);
  // SIGQUIT dumps core where the system allows it: not into the folder that is checked.
  rlimit saved{};
  getrlimit(RLIMIT_CORE, &saved);
  const rlimit no_core{0, saved.rlim_max};
  setrlimit(RLIMIT_CORE, &no_core);
  const pid_t pid = spawn_closing(started, all_args, working_dir, out.Get(), way);
  setrlimit(RLIMIT_CORE, &saved);
  if (pid < 0) return {false, 0};
  if (way.signal != 0) {
    // The program opens its output right after its input; until it has opened the input, a writer
    // cannot open the FIFO without waiting.
    TFileDescriptor feed;
    bool waiting = false;
    const auto deadline = steady::now() + std::chrono::seconds(20);
    while (!waiting && steady::now() < deadline) {
      if (!feed) {
        feed.Reset(open(in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        const auto size = static_cast<ssize_t>(way.fed.size());
        if (feed && !way.fed.empty() && write(feed.Get(), way.fed.data(), way.fed.size()) != size) break;
      }
      if (feed) waiting = has_output_open(pid, working_dir);
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!waiting) ADD_FAILURE() << "the run was not waiting on its input with its output open within 20 s";
    kill(pid, waiting ? way.signal : SIGKILL);
    // The rest, for a run that lives on: the pipe holds it all, as long as the run has not ended.
    if (waiting && !way.fed_after.empty()) {
      const auto size = static_cast<ssize_t>(way.fed_after.size());
      EXPECT_EQ(write(feed.Get(), way.fed_after.data(), way.fed_after.size()), size)
          << "the run took no more input after the signal: " << std::strerror(errno);
    }
    feed.Reset();
    const spawn_result r = wait_for(pid);
    // A run that never opened its output, or was not fed, shows as not started.
    return waiting ? r : spawn_result{false, 0};
  }
  const spawn_result r = wait_for(pid);
  if (way.in_group && write(out.Get(), "END\n", 4) != 4) return {false, 0};
  return r;
}

spawn_result wait_for(pid_t pid, std::chrono::seconds limit) {
  if (pid < 0) return {false, 0};
  const auto deadline = steady::now() + limit;
  int wstatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return {false, 0};
    if (steady::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);  // SIGKILL cannot be held off
      ADD_FAILURE() << "the program was still running after " << limit.count() << " s, and was killed";
      return {false, 0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!WIFEXITED(wstatus)) return {true, ended_by_signal(WTERMSIG(wstatus))};
  return {true, WEXITSTATUS(wstatus)};
}

spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file, std::chrono::seconds limit) {
  const TFileDescriptor out(open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) return {false, 0};
  return wait_for(spawn_program(program, args, working_dir, out.Get()), limit);
}
