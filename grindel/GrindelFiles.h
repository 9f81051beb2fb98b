// Grindel's files: the input opened for reading, and the output written under a temporary name in its
// folder and moved over its path only once everything succeeded.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
using grindel_char = wchar_t;
#else
using grindel_char = char;
#endif
using grindel_path = std::basic_string<grindel_char>;

struct output_file {
  std::FILE* stream;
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
// folder; nothing is left behind then.
bool output_open(output_file* out, const grindel_char* path);
// Gives the file its permission bits, closes it and moves it over the output path. False when any of
// the writes, the close or the move failed; the temporary file is gone then and the path unchanged.
bool output_commit(output_file* out);
void remove_file(const grindel_char* path);

// Closes and removes the temporary file; the output path stays as it was.
inline void output_discard(output_file* out) {
  if (out->stream != nullptr) std::fclose(out->stream);
  out->stream = nullptr;
  if (!out->temp_path.empty()) remove_file(out->temp_path.c_str());
}
