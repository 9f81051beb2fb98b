// Putting the new file over the output's path: an unnamed file named by linkat, checks that the rename
// will be allowed, the owner and bits taken over, and the syncs that make a crash leave either file.
#include "grindel/Replacing_posix.h"

#include "grindel/DescriptorLinks_posix.h"
#include "grindel/Folders_posix.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/syscall.h>
#endif

namespace {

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

}  // namespace

// A file system that cannot sync at all (EINVAL, ENOTSUP, ENOSYS) has nothing better to offer and is no
// failure; an I/O error or a full disk found only now is.
bool synced(int fd) {
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
  }
  return true;
}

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

// Where nothing is at the path, in one step, so that no moment leaves a second name behind; over a file
// or a link there, through a temporary name and rename, which replaces the path itself, never a link's
// target.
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

// Writing the file is not enough: a sticky folder (/tmp) lets only the entry's owner, the folder's
// owner or a process with CAP_FOWNER replace it, and an append-only entry, or any entry in an
// append-only folder, cannot be replaced at all. Found only at the end, each would cost the whole work.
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

// Its owner and group where the process may set them, then its permission bits, never wider than a new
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
