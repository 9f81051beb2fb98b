// Grindel's files on Windows: wide paths in their long form where needed, a randomly named temporary file
// beside the output, a check at open that the output can be replaced, WriteFile in pieces, a flush,
// MoveFileExW retried while another program holds the output for a moment, and a console control handler
// that removes the temporary file of an interrupted run.
// rand_s is declared only on request, before the C run time's headers are first included.
#define _CRT_RAND_S
#include "grindel/GrindelFiles.h"

#include "base/Hex.h"
#include "base/KernelHandle_win32.h"
#include "base/LongPath_win32.h"
#include "base/PathName.h"
#include "base/Utf8.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

UINT saved_output_cp = 0;

// The console's code page belongs to the console, not to this process: give it back on the way out.
void restore_console() {
  SetConsoleOutputCP(saved_output_cp);
}

// The temporary file's name while a run may still be interrupted. The control handler runs on a thread
// of its own; the lock keeps it from acting while the main thread moves or removes the file.
SRWLOCK temp_lock = SRWLOCK_INIT;
const wchar_t* temp_to_remove = nullptr;

}  // namespace

BOOL WINAPI remove_temp_on_close(DWORD) {
  // Every event that reaches this handler ends the process once it returns FALSE (the default handler
  // calls ExitProcess); the lock stays taken, so the main thread cannot move the file meanwhile.
  AcquireSRWLockExclusive(&temp_lock);
  // The file is open without delete sharing denied, so it goes once the process's handle is closed.
  if (temp_to_remove != nullptr) DeleteFileW(temp_to_remove);
  return FALSE;
}

namespace {

void watch_interrupts() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  SetConsoleCtrlHandler(remove_temp_on_close, TRUE);
}

// The path opened for writing when it names a character device or a pipe; empty otherwise.
TFileHandle open_device(const wchar_t* path) {
  TFileHandle handle(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return handle;
  const DWORD type = GetFileType(handle.Get());
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return TFileHandle();
  return handle;
}

// Eight random bytes as hex: a name nobody can guess ahead, unlike the process id and the tick count.
bool random_suffix(grindel_path* suffix) {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return false;
  *suffix = IntToHex(std::uint64_t{high} << 32 | low, 16);
  return true;
}

// Whether the file or link at `path` may be replaced, as MoveFileExW would replace it: with DELETE access,
// which a file's rights may deny, and which another program's handle opened without delete sharing
// refuses. Asked before the work, so that the refusal does not come only after it.
bool replaceable(const wchar_t* path) {
  const TFileHandle target(CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return target || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// File indexers and virus scanners open a file just written for a moment, without delete sharing; the
// move over it fails while they hold it. Tried again for about a second before the run counts as failed.
// A target held open is reported as a sharing violation or, renamed over (Wine too), as access denied;
// the rights to replace it were checked at open, so either is taken for a passing hold.
bool moved_over(const wchar_t* from, const wchar_t* to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 10) return false;
    Sleep(100);
  }
}

// Whether the file name that ends `path` is one that Windows refuses to create: the wildcards and the
// other reserved characters, and the control characters. The temporary file beside it has a name of
// its own, so only the move at the end would meet the refusal, after all the work.
bool refused_name(const grindel_path& path) {
  constexpr std::wstring_view reserved = L"<>\"|?*";
  const std::wstring_view name = std::wstring_view(path).substr(WindowsNameStart(path));
  return std::any_of(name.begin(), name.end(),
                     [&](wchar_t c) { return c < 32 || reserved.find(c) != reserved.npos; });
}

// The file's data on the disk. A file system that cannot flush (ERROR_INVALID_FUNCTION) has nothing
// better to offer and is no failure; an I/O error or a full disk found only now is.
bool flushed(HANDLE file) {
  return FlushFileBuffers(file) || GetLastError() == ERROR_INVALID_FUNCTION;
}

// Windows writes at most 4 GiB - 1 in one call, and very large single writes have failed on network
// and emulated file systems: a few MiB at a time.
constexpr std::size_t max_write = 4u << 20;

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
  // With delete sharing, so that the output's check for replacing finds no obstacle in the input
  // itself: `Grindel a a` replaces the file it reads, once it has read it. The run time's own open
  // would deny that sharing.
  TFileHandle file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_RDONLY | _O_BINARY);
  if (fd == -1) return nullptr;
  file.Release();  // the descriptor owns it now
  std::FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) _close(fd);
  return stream;
}

// The input needs no comparing here: only a character device or a pipe is written in place, and the
// handle that writes to one never reads what a second handle to it reads (CON opens as the screen for
// writing and the keyboard for reading; each client of a pipe has an instance of its own).
bool output_open(output_file* out, const wchar_t* path, std::FILE*) {
  out->handle.Reset();
  out->write_failed = false;
  out->kind = output_kind::in_place;
  out->path = path;
  out->temp_path.clear();
  const std::wstring system_path = SystemPath(out->path);
  const DWORD attributes = GetFileAttributesW(system_path.c_str());
  // A name that no file may have: the file system's own answer, and the characters it always refuses.
  if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_INVALID_NAME) return false;
  if (refused_name(out->path)) return false;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // A device (NUL, CON, a named pipe) is written as it is: no file can be moved over it.
  if (TFileHandle device = open_device(system_path.c_str())) {
    out->handle = std::move(device);
    return true;
  }
  // A read-only file cannot be opened for writing, and the move would be refused only after decoding.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  if (attributes != INVALID_FILE_ATTRIBUTES && !replaceable(system_path.c_str())) return false;
  // A name of its own in the output's folder, not one grown from the output's name: a name near the
  // longest the folder allows would leave no room for a suffix. "C:name" has its folder in "C:".
  const grindel_path folder = out->path.substr(0, WindowsNameStart(out->path));
  watch_interrupts();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    grindel_path suffix;
    if (!random_suffix(&suffix)) return false;
    // Its own long form: 25 characters longer than the output's path, it may pass the limit where
    // the output's did not.
    out->temp_path = SystemPath(folder + L".grindel-" + suffix);
    AcquireSRWLockExclusive(&temp_lock);
    // Delete sharing lets the control handler remove the file while it is open here.
    out->handle.Reset(CreateFileW(out->temp_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = GetLastError();
    if (out->handle) temp_to_remove = out->temp_path.c_str();
    ReleaseSRWLockExclusive(&temp_lock);
    if (out->handle) {
      out->kind = output_kind::named_temp;
      return true;
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  out->temp_path.clear();
  return false;
}

void output_write(output_file* out, const unsigned char* data, std::size_t size) {
  while (size > 0 && !out->write_failed) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min(size, max_write));
    if (!WriteFile(out->handle.Get(), data, part, &written, nullptr) || written == 0) {
      out->write_failed = true;
      break;
    }
    data += written;
    size -= written;
  }
}

bool output_commit(output_file* out) {
  // Windows has only the read-only attribute for permission bits, and the file stays writable.
  bool ok = !out->write_failed;
  if (out->kind != output_kind::named_temp) return out->handle.Close() && ok;  // a device, in place
  const std::wstring target = SystemPath(out->path);
  // The move may reach the disk before the data: after a power cut an empty or short file would stand
  // at the path, in place of the old output or of none. Flushed first, a crash leaves the old state or
  // the whole new file; the move itself is journalled by the file system. (MOVEFILE_WRITE_THROUGH
  // flushes only a move made by copying.)
  ok = ok && flushed(out->handle.Get());
  ok = out->handle.Close() && ok;
  AcquireSRWLockExclusive(&temp_lock);
  ok = ok && moved_over(out->temp_path.c_str(), target.c_str());
  if (!ok) DeleteFileW(out->temp_path.c_str());
  temp_to_remove = nullptr;
  ReleaseSRWLockExclusive(&temp_lock);
  return ok;
}

void output_discard(output_file* out) {
  out->handle.Reset();
  if (out->kind != output_kind::named_temp) return;
  AcquireSRWLockExclusive(&temp_lock);
  DeleteFileW(out->temp_path.c_str());
  temp_to_remove = nullptr;
  ReleaseSRWLockExclusive(&temp_lock);
}
