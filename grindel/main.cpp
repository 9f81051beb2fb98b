// Entry of Grindel: decodes the input and puts the output in place.
#include "delzss/DeLZSS.h"
#include "grindel/ToolStart.h"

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

// Decodes the input into the output as it goes, prints what decode_lzss_stuff would, and puts the output
// in place when all went well. Returns the exit status.
int decode_to(tool_files* files) {
  const lzss_sink sink{&files->output, write_chunk, lzss_print_damaged_copy};
  const lzss_result result = lzss_decode_stream(files->input, sink);
  lzss_print_failure(result);
  if (result == lzss_read_error) std::printf("Error reading input file %s.\n", files->input_name.c_str());
  // The input must be closed before the move: Windows cannot replace a file that is still open.
  std::fclose(files->input);
  if (result != lzss_complete && result != lzss_damaged) {
    output_discard(&files->output);
    return -1;
  }
  if (!output_commit(&files->output)) {
    std::printf("Error writing output file %s.\n", files->output_name.c_str());
    return -1;
  }
  // A damaged stream is written as decoded, but is no success.
  return result == lzss_damaged ? -1 : 0;
}

}  // namespace

GRINDEL_ENTRY {
  return run_tool("Grindel", argc, argv, decode_to);
}
