// Entry of Grindel: checks the two paths, decodes the input and puts the output in place.
#include "delzss/DeLZSS.h"
#include "grindel/GrindelFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool write_chunk(void* context, const unsigned char* data, std::size_t size) {
  // A failed write does not stop decoding: the run prints what it would have printed had the write
  // failed only at the end, in the same order, and only then reports the write.
  output_write(static_cast<output_file*>(context), data, size);
  return true;
}

// Decodes `input` into `output` as it goes, prints what decode_lzss_stuff would, and puts the output in
// place when all went well. Returns the exit status.
int decode_to(std::FILE* input, output_file* output, const std::string& input_name,
              const std::string& output_name) {
  const lzss_sink sink{output, write_chunk, lzss_print_damaged_copy};
  const lzss_result result = lzss_decode_stream(input, sink);
  lzss_print_failure(result);
  if (result == lzss_read_error) std::printf("Error reading input file %s.\n", input_name.c_str());
  // The input must be closed before the move: Windows cannot replace a file that is still open.
  std::fclose(input);
  if (result != lzss_complete && result != lzss_damaged) {
    output_discard(output);
    return -1;
  }
  if (!output_commit(output)) {
    std::printf("Error writing output file %s.\n", output_name.c_str());
    return -1;
  }
  // A damaged stream is written as decoded, but is no success.
  return result == lzss_damaged ? -1 : 0;
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

// Wide entry, so that paths with any characters reach the program unchanged.
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
#ifdef _WIN32
  // Before anything can load a DLL: from System32 only, never from the program's own folder or
  // the working one, where whoever can drop a file would have it run with the user's rights.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
#endif
  prepare_console();
  if (argc != 3) {
    std::printf("Usage:  Grindel input_file output_file\n");
    return -1;
  }
  std::string input_name = display_path(argv[1]);
  std::string output_name = display_path(argv[2]);

  std::FILE* input = open_input(argv[1]);
  if (input == nullptr) {
    std::printf("Error opening input file %s.\n", input_name.c_str());
    return -1;
  }
  // The output is written beside its path and moved there only when all went well, so a failure
  // never leaves an empty or half-written file, and `Grindel a a` reads a whole before replacing it.
  output_file output;
  // An empty path names no file, though a temporary name made from it would land in the working folder.
  if (argv[2][0] == 0 || !output_open(&output, argv[2])) {
    std::printf("Error opening output file %s.\n", output_name.c_str());
    std::fclose(input);
    return -1;
  }
  return decode_to(input, &output, input_name, output_name);
}
