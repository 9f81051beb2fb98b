// Grindel's files: the input opened for reading, and the output written into a file of its own in its
// folder (unnamed where the system allows, under a temporary name elsewhere) and given its path only once
// everything succeeded. Paths may be of any length: on Windows
// a long one reaches the system in its "\\?\" form, beyond the old 260-character limit.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include "base/KernelHandle_win32.h"
using grindel_char = wchar_t;
#else
#include "base/FileDescriptor_posix.h"
using grindel_char = char;
#endif
using grindel_path = std::basic_string<grindel_char>;

// How the output reaches its path: each kind is opened, put in place and thrown away its own way.
enum class output_kind {
  in_place,        // a device, a pipe or another process's descriptor, written through the path itself
  own_descriptor,  // one of this process's own descriptors, written through a duplicate of it (POSIX)
  unnamed,         // a file in the output's folder that has no name until commit (Linux)
  named_temp,      // a file under a temporary name in the output's folder, moved over the path at commit
};

struct output_file {
#ifdef _WIN32
  TFileHandle handle;  // empty when closed
#else
  TFileDescriptor fd;  // empty when closed
#endif
  bool write_failed = false;
  output_kind kind = output_kind::in_place;
  grindel_path path;       // where the output goes, as given
  grindel_path temp_path;  // named_temp: where it is written until then, as handed to the system
};

// Called before anything is opened. Opens any of the standard descriptors that is closed on /dev/null
// (POSIX), so that no file takes its number; makes messages show paths in UTF-8 (where paths are wide),
// and makes a message that cannot be printed (its pipe was closed) a failed print rather than the end of
// the process.
void prepare_console();
// The path as UTF-8, for messages.
std::string display_path(const grindel_char* path);

std::FILE* open_input(const grindel_char* path);

// Creates the file that becomes the output in `path`'s folder, or opens `path` itself when it leads, links
// followed, to something other than a regular file (a device, a pipe, another process's descriptor); a
// link there then stays. A path to one of this process's own descriptors (/dev/stdout, /dev/fd/1) is
// written through a duplicate of that descriptor. False when `path` is a folder, a file that may not be
// written or replaced, a name the file system refuses, a descriptor link that leads nowhere (a standard
// descriptor closed at start included), something written in place that is the very file `input` reads
// (`input` may be null), or no file can be created in its folder; nothing is left behind then. From here
// until commit or discard, a run ended by any signal leaves no temporary file (SIGKILL too where the file is
// unnamed), and a write that meets a closed pipe or a file-size limit fails instead of ending the process.
bool output_open(output_file* out, const grindel_char* path, std::FILE* input);
// Writes all of `data`, in as many system calls as it takes. After the first failure nothing more is
// written and write_failed stays set; commit then fails.
void output_write(output_file* out, const unsigned char* data, std::size_t size);
// Gives the file the owner, group and permission bits of the file it replaces (the bits never wider than
// a new file's, under the umask) or those of a new file, has its data written to the disk, and gives it the
// output's path, replacing what is there, then has the folder's new entry written to the disk: a crash or a
// power cut leaves the path as it was or with the whole new file. False when any of the writes, the sync, the
// close or the move failed; the temporary file is gone then and the path unchanged.
bool output_commit(output_file* out);
// Closes and removes the temporary file; the output path stays as it was.
void output_discard(output_file* out);

#ifdef _WIN32
// The console control routine that output_open registers: it removes the temporary file of a run ended
// by Ctrl+C, Ctrl+Break or a closed console, and returns FALSE so that the process ends. It keeps the
// files' lock taken for good, so no output function may run after it. Declared for the test that calls
// it directly, since Wine's console cannot send the events.
BOOL WINAPI remove_temp_on_close(DWORD event);
#endif
