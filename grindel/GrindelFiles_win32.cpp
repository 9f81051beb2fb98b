// Grindel's files on Windows: wide paths, a temporary file beside the output, MoveFileExW.
#include "grindel/GrindelFiles.h"
#include "base/Utf8.h"
#include "base/FileHandle_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

UINT saved_output_cp = 0;

// The console's code page belongs to the console, not to this process: give it back on the way out.
void restore_console() {
  SetConsoleOutputCP(saved_output_cp);
}

// The path opened for writing when it names a character device or a pipe; null otherwise.
std::FILE* open_device(const wchar_t* path) {
  TFileHandle handle(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return nullptr;
  const DWORD type = GetFileType(handle.Get());
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_WRONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  // From here the descriptor, and then the stream, owns the handle.
  handle.Release();
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) _close(fd);
  return stream;
}

}  // namespace

void prepare_console() {
  // The messages end in a bare "\n", as the tool has always printed them; text mode would add "\r".
  _setmode(_fileno(stdout), _O_BINARY);
  DWORD mode;
  // Only a console has a code page; output to a file or a pipe is UTF-8 bytes as they are.
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  saved_output_cp = GetConsoleOutputCP();
  if (saved_output_cp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(restore_console);
}

std::string display_path(const wchar_t* path) {
  return ToUtf8(path);
}

std::FILE* open_input(const wchar_t* path) {
  return _wfopen(path, L"rb");
}

bool output_open(output_file* out, const wchar_t* path) {
  out->stream = nullptr;
  out->path = path;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // A device (NUL, CON, a named pipe) is written as it is: no file can be moved over it. Nothing
  // goes to it before decoding has succeeded.
  if (std::FILE* device = open_device(path)) {
    out->stream = device;
    return true;
  }
  // A read-only file cannot be opened for writing, and the move would be refused only after decoding.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  // A name of its own in the output's folder, not one grown from the output's name: a name near the
  // longest the folder allows would leave no room for a suffix. "C:name" has its folder in "C:".
  std::size_t name_at = out->path.find_last_of(L"/\\");
  if (name_at != grindel_path::npos)
    ++name_at;
  else
    name_at = out->path.size() >= 2 && out->path[1] == L':' ? 2 : 0;
  const grindel_path folder = out->path.substr(0, name_at);
  // No mkstemp here: try names made of the process id and a counter until one is new.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    out->temp_path = folder + L".grindel-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount() + attempt);
    int fd = _wopen(out->temp_path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    out->stream = _wfdopen(fd, L"wb");
    if (out->stream == nullptr) {
      _close(fd);
      remove_file(out->temp_path.c_str());
      return false;
    }
    return true;
  }
  return false;
}

bool output_commit(output_file* out) {
  // Windows has only the read-only attribute for permission bits, and the file stays writable.
  bool ok = std::fflush(out->stream) == 0 && !std::ferror(out->stream);
  ok = std::fclose(out->stream) == 0 && ok;
  out->stream = nullptr;
  if (out->temp_path.empty()) return ok;  // a device, written in place
  ok = ok && MoveFileExW(out->temp_path.c_str(), out->path.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) output_discard(out);
  return ok;
}

void remove_file(const wchar_t* path) {
  _wremove(path);
}
