// Grindel's files on POSIX systems: mkstemp beside the output, a write loop, fchmod, fsync where an old
// file is replaced, rename, and a signal handler that removes the temporary file of an interrupted run.
#include "grindel/GrindelFiles.h"

#include "base/PathName.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file's name while a run may still be interrupted. The handler may only call what is
// safe in a signal handler, so the name is made beforehand and read through a lock-free pointer.
std::atomic<const char*> temp_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Ctrl+C, kill, a closed terminal and Ctrl+\: each ends the process unless handled.
constexpr int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_temp_and_end(int signal_number) {
  if (const char* path = temp_to_remove.load()) unlink(path);
  // Ended by the signal itself, so the parent sees what stopped the run.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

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
  struct sigaction action {};
  action.sa_handler = remove_temp_and_end;
  sigemptyset(&action.sa_mask);
  for (int s : interrupting_signals) {
    struct sigaction old {};
    // A signal that was ignored when the run started (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

// Holds the interrupting signals back while the temporary file changes its name or goes away: a signal
// between the two steps would remove a file that is no longer ours, or none at all.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : interrupting_signals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t saved_;
};

// The file's data and inode on the disk. A file system that cannot sync at all (EINVAL, ENOTSUP,
// ENOSYS) has nothing better to offer and is no failure; an I/O error or a full disk found only now is.
bool synced(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
  }
  return true;
}

}  // namespace

void prepare_console() {
  ignore_write_signals();
}

std::string display_path(const char* path) {
  return path;
}

std::FILE* open_input(const char* path) {
  return std::fopen(path, "rb");
}

bool output_open(output_file* out, const char* path) {
  out->fd.Reset();
  out->write_failed = false;
  out->path = path;
  out->temp_path.clear();
  ignore_write_signals();
  // Where the path leads, links followed, as opening it would. The temporary name must not be taken
  // for a folder there: rename would fail only after decoding, with the wrong message.
  struct stat target;
  const bool leads_somewhere = stat(path, &target) == 0;
  if (leads_somewhere && S_ISDIR(target.st_mode)) return false;
  if (leads_somewhere && !S_ISREG(target.st_mode)) {
    // A device, a pipe, a socket or an open descriptor (/dev/stdout), at the path or behind a link
    // there, is written as it is, through the path: moving a file over it would put an ordinary file
    // where, say, /dev/null was, and would replace the link instead of writing where it leads.
    // Without O_TRUNC, a path that has become a regular file since it was looked at is not cut short
    // before the check below; O_NOCTTY keeps a terminal written to from becoming this process's own.
    out->fd.Reset(open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY));
    struct stat opened;
    if (!out->fd || fstat(out->fd.Get(), &opened) != 0) {
      out->fd.Reset();
      return false;
    }
    if (!S_ISREG(opened.st_mode)) return true;
    out->fd.Reset();  // a regular file after all: it is replaced as one
  }
  // rename would replace a file that the user may not write, where opening it for writing would
  // fail: refuse it as such an open would. A link at the path is replaced, whatever its target.
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, W_OK) != 0) return false;
  // A name of its own in the output's folder, not one grown from the output's name: a name near the
  // longest the folder allows would leave no room for a suffix.
  out->temp_path = out->path.substr(0, PosixNameStart(out->path)) + ".grindel-XXXXXX";
  watch_interrupts();
  {
    // Named for the handler before the file exists, so no moment leaves it unnamed.
    signals_held held;
    out->fd.Reset(mkstemp(out->temp_path.data()));
    if (out->fd) temp_to_remove.store(out->temp_path.c_str());
  }
  if (!out->fd) {
    out->temp_path.clear();
    return false;
  }
  return true;
}

void output_write(output_file* out, const unsigned char* data, std::size_t size) {
  while (size > 0 && !out->write_failed) {
    ssize_t written = write(out->fd.Get(), data, size);
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing would only be tried again with the same result.
    if (written <= 0) {
      out->write_failed = true;
      break;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

bool output_commit(output_file* out) {
  bool ok = !out->write_failed;
  if (out->temp_path.empty()) return out->fd.Close() && ok;  // a device: its mode is not ours to change
  // mkstemp made the file 0600; an output gets what a newly created file would get under the umask.
  // umask can only be read by setting it; nothing else runs meanwhile.
  mode_t mask = umask(0);
  umask(mask);
  // Set on the open file, so no other file that takes the name meanwhile is touched. A file system
  // without permission bits refuses; the data is still right, so that is no failure.
  (void)fchmod(out->fd.Get(), 0777 & ~mask);
  // rename is journalled apart from the data: after a power cut the new name may be on the disk while
  // the data are not, and an empty or short file stands where the old output was. Synced first, a
  // crash leaves the old file or the new one. A new output had nothing to lose, and does not wait.
  struct stat old;
  if (ok && lstat(out->path.c_str(), &old) == 0) ok = synced(out->fd.Get());
  ok = out->fd.Close() && ok;
  signals_held held;
  // rename replaces a file or a symbolic link at the path itself, never a link's target.
  ok = ok && std::rename(out->temp_path.c_str(), out->path.c_str()) == 0;
  if (!ok) unlink(out->temp_path.c_str());
  temp_to_remove.store(nullptr);
  return ok;
}

void output_discard(output_file* out) {
  out->fd.Reset();
  if (out->temp_path.empty()) return;
  signals_held held;
  unlink(out->temp_path.c_str());
  temp_to_remove.store(nullptr);
}
