// Grindel's files: the input opened for reading, and the output written under a temporary name in its
// folder and moved over its path only once everything succeeded.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#ifdef _WIN32
using grindel_char = wchar_t;
#else
using grindel_char = char;
#endif
using grindel_path = std::basic_string<grindel_char>;

struct output_file {
#ifdef _WIN32
  void* handle = nullptr;  // a HANDLE; null when closed
#else
  int fd = -1;
#endif
  bool write_failed = false;
  grindel_path path;       // where the output goes
  grindel_path temp_path;  // where it is written until then; empty for a device, written in place
};

// Makes messages show paths in UTF-8 (a no-op where paths are bytes already).
void prepare_console();
// The path as UTF-8, for messages.
std::string display_path(const grindel_char* path);

std::FILE* open_input(const grindel_char* path);

// Creates the temporary file beside `path`, or opens `path` itself when it names a device or a pipe.
// False when `path` is a folder or a file that may not be written, or no file can be created in its
// folder; nothing is left behind then. From here until commit or discard, a run ended by Ctrl+C or a
// termination signal removes the temporary file on its way out.
bool output_open(output_file* out, const grindel_char* path);
// Writes all of `data`, in as many system calls as it takes. After the first failure nothing more is
// written and write_failed stays set; commit then fails.
void output_write(output_file* out, const unsigned char* data, std::size_t size);
// Gives the file its permission bits, closes it and moves it over the output path. False when any of
// the writes, the close or the move failed; the temporary file is gone then and the path unchanged.
bool output_commit(output_file* out);
// Closes and removes the temporary file; the output path stays as it was.
void output_discard(output_file* out);
