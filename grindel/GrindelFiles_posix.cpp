// Grindel's files on POSIX systems: the standard descriptors kept, and the output opened, put in place
// and thrown away by one route per kind of output. Where the output's path leads through /proc is in
// DescriptorLinks_posix, how the new file replaces the old in Replacing_posix, and the handler that
// removes a named temporary file of an interrupted run in SignalCleanup_posix.
#include "grindel/GrindelFiles.h"

#include "grindel/DescriptorLinks_posix.h"
#include "grindel/Folders_posix.h"
#include "grindel/Replacing_posix.h"
#include "grindel/SignalCleanup_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The route own_descriptor: one of this process's descriptors, `number`, named by the path.
bool open_own_descriptor(output_file* out, int number, std::FILE* input) {
  // A standard descriptor closed at start leads nowhere: the placeholder on /dev/null would swallow
  // the output while the run reports success.
  if (number <= 2 && (closed_at_start & (1 << number)) != 0) return false;
  // Written through the descriptor itself, so that its position moves past the output as it does
  // for what the caller writes before and after: `{ echo a; Grindel in /dev/stdout; echo b; } > f`.
  // Opened again by its path, it would start where the shell opened it and overwrite.
  const int flags = fcntl(number, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return false;
#ifdef O_PATH
  if (flags & O_PATH) return false;
#endif
  out->fd.Reset(fcntl(number, F_DUPFD_CLOEXEC, 0));
  // The input itself (`Grindel f /dev/stdout >> f`): the run would read back what it writes, and
  // grow the file until the disk is full.
  if (out->fd && same_file(out->fd.Get(), input)) out->fd.Reset();
  if (!out->fd) return false;
  out->kind = output_kind::own_descriptor;
  return true;
}

enum class in_place_open { opened, refused, regular_file };

// The route in_place: a device, a pipe, a socket or another process's descriptor, at the path or
// behind a link there, is written as it is, through the path: moving a file over it would put an
// ordinary file where, say, /dev/null was, and would replace the link instead of writing where it
// leads. `descriptor`: the path leads through another process's descriptor; `regular`: to a regular
// file, as looked at before. regular_file when it is one after all, to be replaced as one.
in_place_open open_in_place(output_file* out, bool descriptor, bool regular, std::FILE* input) {
  // Without O_TRUNC, a path that has become a regular file since it was looked at is not cut short
  // before the check below; O_NOCTTY keeps a terminal written to from becoming this process's own.
  // A regular file behind a descriptor may already hold what was written through it (a shell's
  // >>): the output goes after that, as it would through the descriptor itself.
  const int append = descriptor && regular ? O_APPEND : 0;
  out->fd.Reset(open(out->path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | append));
  struct stat opened;
  if (!out->fd || fstat(out->fd.Get(), &opened) != 0 || same_file(out->fd.Get(), input)) {
    out->fd.Reset();
    return in_place_open::refused;
  }
  if (descriptor || !S_ISREG(opened.st_mode)) {
    out->kind = output_kind::in_place;
    return in_place_open::opened;
  }
  out->fd.Reset();
  return in_place_open::regular_file;
}

// Whether the entry at `path`, if any, may be replaced. rename would replace a file that the user may
// not write, where opening it for writing would fail: refuse it as such an open would. A link at the
// path is replaced, whatever its target.
bool may_replace(const char* path, const std::string& folder) {
  struct stat st;
  if (lstat(path, &st) != 0) return true;
  if (S_ISREG(st.st_mode) && access(path, W_OK) != 0) return false;
  return replaceable(path, st, folder);
}

// The route unnamed. A file without a name goes with the process, however it ends: SIGKILL, the
// out-of-memory killer and a crash leave nothing behind, where a named temporary file would stay.
bool open_unnamed_file(output_file* out, const std::string& folder) {
  out->fd = open_unnamed(folder);
  if (!out->fd) return false;
  out->kind = output_kind::unnamed;
  return true;
}

// The route named_temp, where the file system has no unnamed files. A name of its own in the output's
// folder, not one grown from the output's name: a name near the longest the folder allows would leave
// no room for a suffix.
bool open_named_temp(output_file* out, const std::string& folder) {
  out->temp_path = folder + ".grindel-XXXXXX";
  watch_interrupts();
  {
    // Named for the handler before the file exists, so no moment leaves it unnamed.
    signals_held held;
    out->fd.Reset(mkstemp(out->temp_path.data()));
    if (out->fd) remove_on_interrupt(out->temp_path.c_str());
  }
  if (!out->fd) {
    out->temp_path.clear();
    return false;
  }
  out->kind = output_kind::named_temp;
  return true;
}

// The unnamed file gets its name while still open: /proc reaches it only through the descriptor. The
// data are on the disk already, so the close that follows has nothing left to fail on.
bool name_unnamed_file(output_file* out, bool ready) {
  signals_held held;
  const bool named = ready && name_unnamed(out->fd.Get(), out->path);
  out->fd.Reset();
  return named;
}

// rename replaces a file or a symbolic link at the path itself, never a link's target.
bool move_named_temp(output_file* out, bool ready) {
  const bool closed = out->fd.Close();
  signals_held held;
  const bool moved = closed && ready && std::rename(out->temp_path.c_str(), out->path.c_str()) == 0;
  if (!moved) unlink(out->temp_path.c_str());
  remove_on_interrupt(nullptr);
  return moved;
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
  out->kind = output_kind::in_place;
  out->path = path;
  out->temp_path.clear();
  ignore_write_signals();
  const descriptor_route route = follow_descriptor_links(out->path);
  // A descriptor link that leads nowhere names no file: a file put there would stand where the
  // caller meant a descriptor.
  if (route.kind == descriptor_route::broken) return false;
  if (route.kind == descriptor_route::own) return open_own_descriptor(out, route.number, input);
  // Where the path leads, links followed, as opening it would. The temporary name must not be taken
  // for a folder there: rename would fail only after decoding, with the wrong message.
  struct stat target;
  const bool leads_somewhere = stat(path, &target) == 0;
  if (leads_somewhere && S_ISDIR(target.st_mode)) return false;
  const bool descriptor = leads_somewhere && route.kind == descriptor_route::other;
  if (leads_somewhere && (descriptor || !S_ISREG(target.st_mode))) {
    switch (open_in_place(out, descriptor, S_ISREG(target.st_mode), input)) {
      case in_place_open::opened:
        return true;
      case in_place_open::refused:
        return false;
      case in_place_open::regular_file:
        break;
    }
  }
  const std::string folder = folder_of(out->path);
  if (!may_replace(path, folder)) return false;
  return open_unnamed_file(out, folder) || open_named_temp(out, folder);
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
  const bool written = !out->write_failed;
  switch (out->kind) {
    case output_kind::in_place:
    case output_kind::own_descriptor:
      // A device or a descriptor: its mode is not ours to change.
      return out->fd.Close() && written;
    case output_kind::unnamed:
    case output_kind::named_temp:
      break;
  }
  // The file was made 0600; it gets the bits of the file it replaces, or of a new one.
  take_attributes(out->fd.Get(), out->path);
  // A name is journalled apart from the data: after a power cut the name may be on the disk while the
  // data are not, and an empty or short file stands at the path, in place of the old output or of
  // none. Synced first, a crash leaves the old state or the whole new file.
  const bool on_disk = written && synced(out->fd.Get());
  const bool named =
      out->kind == output_kind::unnamed ? name_unnamed_file(out, on_disk) : move_named_temp(out, on_disk);
  if (named) sync_folder(out->path);
  return named;
}

void output_discard(output_file* out) {
  out->fd.Reset();
  if (out->kind != output_kind::named_temp) return;
  signals_held held;
  unlink(out->temp_path.c_str());
  remove_on_interrupt(nullptr);
}
