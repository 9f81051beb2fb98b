// Grindel's files on POSIX systems: mkstemp beside the output, fchmod, rename.
#include "grindel/GrindelFiles.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

void prepare_console() {}

std::string display_path(const char* path) {
  return path;
}

std::FILE* open_input(const char* path) {
  return std::fopen(path, "rb");
}

bool output_open(output_file* out, const char* path) {
  out->stream = nullptr;
  out->path = path;
  // The temporary name must not be taken for a folder at the output path: rename would fail only
  // after decoding, with the wrong message.
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return false;
  if (lstat(path, &st) == 0) {
    // A device, a pipe or a socket is written as it is: moving a file over it would put an ordinary
    // file where, say, /dev/null was. Nothing goes to it before decoding has succeeded.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      out->stream = std::fopen(path, "wb");
      return out->stream != nullptr;
    }
    // rename would replace a file that the user may not write, where opening it for writing would
    // fail: refuse it as such an open would. A link at the path is replaced, whatever its target.
    if (S_ISREG(st.st_mode) && access(path, W_OK) != 0) return false;
  }
  // A name of its own in the output's folder, not one grown from the output's name: a name near the
  // longest the folder allows would leave no room for a suffix.
  out->temp_path = out->path.substr(0, out->path.rfind('/') + 1) + ".grindel-XXXXXX";
  int fd = mkstemp(out->temp_path.data());
  if (fd < 0) return false;
  out->stream = fdopen(fd, "wb");
  if (out->stream == nullptr) {
    close(fd);
    remove_file(out->temp_path.c_str());
    return false;
  }
  return true;
}

bool output_commit(output_file* out) {
  bool ok = std::fflush(out->stream) == 0 && !std::ferror(out->stream);
  if (out->temp_path.empty()) {  // a device: its mode is not ours to change
    ok = std::fclose(out->stream) == 0 && ok;
    out->stream = nullptr;
    return ok;
  }
  // mkstemp made the file 0600; an output gets what a newly created file would get under the umask.
  // umask can only be read by setting it; nothing else runs meanwhile.
  mode_t mask = umask(0);
  umask(mask);
  // Set on the open file, so no other file that takes the name meanwhile is touched. A file system
  // without permission bits refuses; the data is still right, so that is no failure.
  (void)fchmod(fileno(out->stream), 0777 & ~mask);
  ok = std::fclose(out->stream) == 0 && ok;
  out->stream = nullptr;
  // rename replaces a file or a symbolic link at the path itself, never a link's target.
  ok = ok && std::rename(out->temp_path.c_str(), out->path.c_str()) == 0;
  if (!ok) output_discard(out);
  return ok;
}

void remove_file(const char* path) {
  unlink(path);
}
