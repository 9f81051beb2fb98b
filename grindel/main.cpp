// Entry of Grindel: checks the two paths, decodes the input and puts the output in place.
#include "delzss/DeLZSS.h"
#include "grindel/GrindelFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
  std::uint32_t length = 0;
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

  lzss_result result = lzss_complete;
  unsigned char* buffer = decode_lzss_stuff(input, &length, &result);
  if (result == lzss_read_error) std::printf("Error reading input file %s.\n", input_name.c_str());
  bool written = false;
  if (buffer != nullptr) {
    written = std::fwrite(buffer, 1, length, output.stream) == length;
    std::free(buffer);
  }
  // The input must be closed before the move: Windows cannot replace a file that is still open.
  std::fclose(input);
  if (buffer == nullptr) {
    output_discard(&output);
    return -1;
  }
  if (!written) {
    output_discard(&output);
    std::printf("Error writing output file %s.\n", output_name.c_str());
    return -1;
  }
  if (!output_commit(&output)) {
    std::printf("Error writing output file %s.\n", output_name.c_str());
    return -1;
  }
  // A damaged stream is written as decoded, but is no success.
  return result == lzss_damaged ? -1 : 0;
}
