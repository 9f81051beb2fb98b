// The descriptor routing of output paths: links followed hop by hop until one lands on /proc, and the
// folders there told apart by their path components.
#include "grindel/DescriptorLinks_posix.h"

#include "grindel/Folders_posix.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

// The components of an absolute or relative path, empty ones (doubled and trailing slashes) left out.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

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
// own, however the folder was reached (/proc/self, /proc/thread-self, /dev/fd). -1 otherwise.
int own_descriptor(const std::string& folder, const std::string& name) {
  char* real = realpath(folder_or_here(folder), nullptr);
  if (real == nullptr) return -1;
  const std::string resolved = real;
  std::free(real);
  return own_descriptor_number(resolved, name, static_cast<int>(getpid()));
}
#endif

}  // namespace

int own_descriptor_number(std::string_view resolved, std::string_view name, int pid) {
  // Nine digits at most: a number that int holds.
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  if (!resolved.starts_with('/')) return -1;
  const std::vector<std::string_view> parts = components(resolved);
  const bool process_fd = parts.size() == 3;
  const bool thread_fd = parts.size() == 5 && parts[2] == "task";
  if (!(process_fd || thread_fd) || parts[0] != "proc" || parts[1] != std::to_string(pid) ||
      parts.back() != "fd")
    return -1;
  return std::stoi(std::string(name));
}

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

std::string proc_name(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}
