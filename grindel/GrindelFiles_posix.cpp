// Grindel's files on POSIX systems: an unnamed file in the output's folder (or mkstemp beside the output
// where the file system has none), a write loop, fchmod, fsync, the name given by linkat or rename, the
// program's own descriptors written through, and a signal handler that removes a named temporary file of
// an interrupted run.
#include "grindel/GrindelFiles.h"

#include "base/PathName.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

namespace {

// The temporary file's name while a run may still be interrupted. The handler may only call what is
// safe in a signal handler, so the name is made beforehand and read through a lock-free pointer.
std::atomic<const char*> temp_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Every signal whose default is to end the process and that can be caught: Ctrl+C, kill, a closed
// terminal, Ctrl+\, timers, the user signals, and the crashes (a crash removes the file as well, and
// still dumps its core). SIGPIPE and SIGXFSZ are ignored instead, below.
sigset_t ending_signals() {
  static const int listed[] = {
      SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
      SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPOLL
      SIGPOLL,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  sigset_t set;
  sigemptyset(&set);
  for (int s : listed) sigaddset(&set, s);
#ifdef SIGRTMIN
  // The real-time signals end the process by default too; their range is known only at run time.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  return set;
}

extern "C" void remove_temp_and_end(int signal_number) {
  if (const char* path = temp_to_remove.load()) unlink(path);
  // Ended by the signal itself, so the parent sees what stopped the run. Raised while the handler holds
  // it back, it arrives as the handler returns, also after a crash.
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
  const sigset_t ending = ending_signals();
  struct sigaction action {};
  action.sa_handler = remove_temp_and_end;
  action.sa_mask = ending;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction old {};
    // A signal that was ignored when the run started (nohup, a background job) stays ignored, and one
    // that somebody else handles (a sanitizer's crash report) stays theirs.
    if (sigismember(&ending, s) != 1 || sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
      continue;
    sigaction(s, &action, nullptr);
  }
}

// Holds the ending signals back while the temporary file changes its name or goes away: a signal
// between the two steps would remove a file that is no longer ours, or none at all.
class signals_held {
 public:
  signals_held() {
    const sigset_t set = ending_signals();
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

// The folder part of `path`, its last slash included; empty for a bare name.
std::string folder_of(const std::string& path) {
  return path.substr(0, PosixNameStart(path));
}

// A path's folder as folder_of cuts it, for the calls that take a folder: a bare name lies in the
// working folder.
const char* folder_or_here(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
}

// Where following `path` meets one of /proc's descriptor links (/proc/<pid>/fd/<n>, also reached as
// /dev/stdout or /dev/fd/<n>). Such a link stands for an open descriptor, not for a name in a folder:
// what it leads to is written in place even when that is a regular file (standard output sent to one),
// never replaced; a file moved there would take the place of /dev/stdout.
struct descriptor_route {
  enum { none, own, other, broken } kind = none;
  int number = -1;  // the descriptor, for one of the program's own
};

#ifdef __linux__
bool on_proc(const std::string& folder) {
  struct statfs fs;
  return statfs(folder_or_here(folder), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Whether the nearest folder of `path` that exists is on /proc: a descriptor that is not open, or a
// process that has gone, leaves no entry to look at, only the /proc around it.
bool missing_on_proc(std::string path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t start = PosixNameStart(path);
    if (start == 0) return on_proc("");
    path.resize(start);
    struct statfs fs;
    if (statfs(path.c_str(), &fs) == 0) return fs.f_type == PROC_SUPER_MAGIC;
    if (path == "/") return false;
  }
}

// The descriptor that the entry `name` in /proc's `folder` stands for, when it is one of this process's
// own: the folder is /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd, however it was reached (/proc/self,
// /proc/thread-self, /dev/fd). -1 otherwise.
int own_descriptor(const std::string& folder, const std::string& name) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) return -1;
  char* real = realpath(folder_or_here(folder), nullptr);
  if (real == nullptr) return -1;
  const std::string resolved = real;
  std::free(real);
  const std::string own = "/proc/" + std::to_string(getpid()) + "/";
  if (!resolved.starts_with(own) || !resolved.ends_with("/fd")) return -1;
  // What lies between: nothing, or task/<tid>.
  const std::string between = resolved.substr(own.size(), resolved.size() + 1 - own.size() - 3);
  if (!between.empty() && !(between.starts_with("task/") && between.find('/', 5) == between.size() - 1))
    return -1;
  return std::stoi(name);
}
#endif

descriptor_route follow_descriptor_links(const std::string& path) {
#ifdef __linux__
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit on links in a row
    const std::string folder = folder_of(at);
    struct stat st;
    if (lstat(at.c_str(), &st) != 0)
      return {missing_on_proc(at) ? descriptor_route::broken : descriptor_route::none};
    if (!S_ISLNK(st.st_mode)) return {};
    if (on_proc(folder)) {
      const int own = own_descriptor(folder, at.substr(folder.size()));
      return own >= 0 ? descriptor_route{descriptor_route::own, own}
                      : descriptor_route{descriptor_route::other};
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t size = readlink(at.c_str(), target.data(), target.size());
    if (size <= 0 || static_cast<std::size_t>(size) == target.size()) return {};
    target.resize(static_cast<std::size_t>(size));
    at = target.front() == '/' ? target : folder + target;
  }
#else
  (void)path;
#endif
  return {};
}

// The name through which /proc reaches one of this process's descriptors.
std::string proc_name(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file in `folder`, for output_commit to name through /proc. Empty where the kernel or the
// file system has no unnamed files, or no /proc is there to name one through.
TFileDescriptor open_unnamed(const std::string& folder) {
  TFileDescriptor fd;
#if defined(__linux__) && defined(O_TMPFILE)
  fd.Reset(open(folder_or_here(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  struct stat opened;
  struct stat named;
  if (fd && (fstat(fd.Get(), &opened) != 0 || stat(proc_name(fd.Get()).c_str(), &named) != 0 ||
             opened.st_ino != named.st_ino || opened.st_dev != named.st_dev))
    fd.Reset();
#else
  (void)folder;
#endif
  return fd;
}

// A name in `folder` that nobody can guess ahead, for a file that gets its name by linkat.
std::string random_name(const std::string& folder) {
  unsigned long long value = 0;
#ifdef __linux__
  if (getrandom(&value, sizeof value, 0) != sizeof value) value = 0;
#endif
  // Without randomness the clock and the process id still make a collision unlikely, and a taken
  // name is tried again.
  if (value == 0)
    value = static_cast<unsigned long long>(getpid()) << 32 ^ static_cast<unsigned long long>(clock());
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", value);
  return folder + ".grindel-" + suffix;
}

// Gives the unnamed file the output's name. Where nothing is at the path, in one step, so that no
// moment leaves a second name behind; over a file or a link there, through a temporary name and
// rename, which replaces the path itself, never a link's target.
bool name_unnamed(int fd, const std::string& path) {
  const std::string source = proc_name(fd);
  if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  const std::string folder = folder_of(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = random_name(folder);
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
  }
  return false;
}

// The new name on the disk: without it, a power cut may leave the folder as it was, with the old
// output or none. By then the output is complete and in place, so a folder that cannot be synced
// is no failure of the run.
void sync_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  const TFileDescriptor fd(open(folder_or_here(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)synced(fd.Get());
}

// Bit n: standard descriptor n was closed at start and holds /dev/null only as a placeholder.
int closed_at_start = 0;

// Any of the standard descriptors closed at start would be taken by the next file opened: the input
// as standard output would have the output appended to it, and the temporary file as standard output
// would receive the messages. Each is opened on /dev/null first, as careful system tools do.
void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as the lower ones are open by now.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd == fd) {
      closed_at_start |= 1 << fd;
      continue;
    }
    // Not even /dev/null: no message could be trusted to reach anyone, and no file to keep its place.
    std::_Exit(255);
  }
}

// Whether what `fd` has open is the very file that `input` reads.
bool same_file(int fd, std::FILE* input) {
  struct stat written;
  struct stat read;
  return input != nullptr && fstat(fd, &written) == 0 && fstat(fileno(input), &read) == 0 &&
         written.st_dev == read.st_dev && written.st_ino == read.st_ino;
}

#ifdef __linux__
// Whether the entry at `path` (a link itself, not its target) is append-only or immutable. The system
// refuses to remove or replace such an entry, but opening it for writing can still succeed.
bool pinned(const char* path) {
  struct statx sx;
  constexpr unsigned long long pins = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 && (sx.stx_attributes_mask & pins) != 0 &&
         (sx.stx_attributes & pins) != 0;
}

// Whether the process may replace entries of other users in a sticky folder. Asked only when the
// answer matters; where the question cannot be asked, the rename is left to tell.
bool may_override_sticky() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return true;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}
#endif

// Whether the entry `st` at `path`, in `folder`, is one that rename may put a file over. Writing the
// file is not enough: a sticky folder (/tmp) lets only the entry's owner, the folder's owner or a
// process with CAP_FOWNER replace it, and an append-only entry, or any entry in an append-only
// folder, cannot be replaced at all. Found only at the end, each would cost the whole work.
bool replaceable(const char* path, const struct stat& st, const std::string& folder) {
  struct stat dir;
  if (stat(folder_or_here(folder), &dir) != 0) return true;  // creating the new file will tell
#ifdef __linux__
  if (pinned(path) || pinned(folder_or_here(folder))) return false;
#else
  (void)path;
#endif
  const uid_t self = geteuid();
  if ((dir.st_mode & S_ISVTX) == 0 || st.st_uid == self || dir.st_uid == self) return true;
#ifdef __linux__
  return may_override_sticky();
#else
  return false;
#endif
}

// What the new file takes over from the regular file at `path` that it replaces, links followed: its
// owner and group where the process may set them, then its permission bits, never wider than a new
// file's. Set on the open file, so no other file that takes the name meanwhile is touched. A new file
// gets what a newly created one would get under the umask.
void take_attributes(int fd, const std::string& path) {
  // umask can only be read by setting it; nothing else runs meanwhile.
  const mode_t mask = umask(0);
  umask(mask);
  mode_t mode = 0777 & ~mask;
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode &= old.st_mode;
    // Another user's file: only root may give the file away. A user may still give it a group they
    // belong to. Refused (EPERM), the file stays the process's own: no failure of the run.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // After the owner: a change of owner may clear bits. A file system without permission bits refuses;
  // the data is still right, so that is no failure.
  (void)fchmod(fd, mode);
}

}  // namespace

void prepare_console() {
  keep_standard_descriptors();
  ignore_write_signals();
}

std::string display_path(const char* path) {
  return path;
}

std::FILE* open_input(const char* path) {
  return std::fopen(path, "rb");
}

bool output_open(output_file* out, const char* path, std::FILE* input) {
  out->fd.Reset();
  out->write_failed = false;
  out->unnamed = false;
  out->path = path;
  out->temp_path.clear();
  ignore_write_signals();
  const descriptor_route route = follow_descriptor_links(out->path);
  // A descriptor link that leads nowhere names no file: a file put there would stand where the
  // caller meant a descriptor.
  if (route.kind == descriptor_route::broken) return false;
  if (route.kind == descriptor_route::own) {
    // A standard descriptor closed at start leads nowhere: the placeholder on /dev/null would swallow
    // the output while the run reports success.
    if (route.number <= 2 && (closed_at_start & (1 << route.number)) != 0) return false;
    // Written through the descriptor itself, so that its position moves past the output as it does
    // for what the caller writes before and after: `{ echo a; Grindel in /dev/stdout; echo b; } > f`.
    // Opened again by its path, it would start where the shell opened it and overwrite.
    const int flags = fcntl(route.number, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return false;
#ifdef O_PATH
    if (flags & O_PATH) return false;
#endif
    out->fd.Reset(fcntl(route.number, F_DUPFD_CLOEXEC, 0));
    // The input itself (`Grindel f /dev/stdout >> f`): the run would read back what it writes, and
    // grow the file until the disk is full.
    if (out->fd && same_file(out->fd.Get(), input)) out->fd.Reset();
    return static_cast<bool>(out->fd);
  }
  // Where the path leads, links followed, as opening it would. The temporary name must not be taken
  // for a folder there: rename would fail only after decoding, with the wrong message.
  struct stat target;
  const bool leads_somewhere = stat(path, &target) == 0;
  if (leads_somewhere && S_ISDIR(target.st_mode)) return false;
  const bool descriptor = leads_somewhere && route.kind == descriptor_route::other;
  if (leads_somewhere && (descriptor || !S_ISREG(target.st_mode))) {
    // A device, a pipe, a socket or another process's descriptor, at the path or behind a link
    // there, is written as it is, through the path: moving a file over it would put an ordinary file
    // where, say, /dev/null was, and would replace the link instead of writing where it leads.
    // Without O_TRUNC, a path that has become a regular file since it was looked at is not cut short
    // before the check below; O_NOCTTY keeps a terminal written to from becoming this process's own.
    // A regular file behind a descriptor may already hold what was written through it (a shell's
    // >>): the output goes after that, as it would through the descriptor itself.
    const int append = descriptor && S_ISREG(target.st_mode) ? O_APPEND : 0;
    out->fd.Reset(open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | append));
    struct stat opened;
    if (!out->fd || fstat(out->fd.Get(), &opened) != 0 || same_file(out->fd.Get(), input)) {
      out->fd.Reset();
      return false;
    }
    if (descriptor || !S_ISREG(opened.st_mode)) return true;
    out->fd.Reset();  // a regular file after all: it is replaced as one
  }
  // rename would replace a file that the user may not write, where opening it for writing would
  // fail: refuse it as such an open would. A link at the path is replaced, whatever its target.
  const std::string folder = folder_of(out->path);
  struct stat st;
  if (lstat(path, &st) == 0 &&
      ((S_ISREG(st.st_mode) && access(path, W_OK) != 0) || !replaceable(path, st, folder)))
    return false;
  // A file without a name goes with the process, however it ends: SIGKILL, the out-of-memory killer
  // and a crash leave nothing behind, where a named temporary file would stay.
  out->fd = open_unnamed(folder);
  if (out->fd) {
    out->unnamed = true;
    return true;
  }
  // A name of its own in the output's folder, not one grown from the output's name: a name near the
  // longest the folder allows would leave no room for a suffix.
  out->temp_path = folder + ".grindel-XXXXXX";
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
  // A device or a descriptor: its mode is not ours to change.
  if (out->temp_path.empty() && !out->unnamed) return out->fd.Close() && ok;
  // The file was made 0600; it gets the bits of the file it replaces, or of a new one.
  take_attributes(out->fd.Get(), out->path);
  // A name is journalled apart from the data: after a power cut the name may be on the disk while the
  // data are not, and an empty or short file stands at the path, in place of the old output or of
  // none. Synced first, a crash leaves the old state or the whole new file.
  ok = ok && synced(out->fd.Get());
  if (out->unnamed) {
    signals_held held;
    // Named while still open: /proc reaches it only through the descriptor. The data are on the disk
    // already, so the close that follows has nothing left to fail on.
    ok = ok && name_unnamed(out->fd.Get(), out->path);
    out->fd.Reset();
  } else {
    ok = out->fd.Close() && ok;
    signals_held held;
    // rename replaces a file or a symbolic link at the path itself, never a link's target.
    ok = ok && std::rename(out->temp_path.c_str(), out->path.c_str()) == 0;
    if (!ok) unlink(out->temp_path.c_str());
    temp_to_remove.store(nullptr);
  }
  if (ok) sync_folder(out->path);
  return ok;
}

void output_discard(output_file* out) {
  out->fd.Reset();
  if (out->temp_path.empty()) return;
  signals_held held;
  unlink(out->temp_path.c_str());
  temp_to_remove.store(nullptr);
}
