// Entry of Grindel: decodes the input into the output as it goes.
#include "delzss/DeLZSS.h"
#include "delzss/Messages.h"
#include "grindel/ToolStart.h"

namespace {

bool write_chunk(void* context, const unsigned char* data, std::size_t size) {
  // A failed write does not stop decoding: the run prints what it would have printed had the write
  // failed only at the end, in the same order, and only then reports the write.
  output_write(static_cast<output_file*>(context), data, size);
  return true;
}

// Decodes the input into the output and prints what decode_lzss_stuff would.
work_end decode_to(tool_files* files) {
  const lzss_sink sink{&files->output, write_chunk, lzss_print_damaged_copy};
  const lzss_result result = lzss_decode_stream(files->input.Get(), sink);
  lzss_print_failure(result);
  if (result == lzss_read_error) print_error_reading_input(files->input_name);
  if (result == lzss_complete) return work_end::written;
  // A damaged stream is written as decoded, but is no success.
  return result == lzss_damaged ? work_end::written_but_failed : work_end::failed;
}

}  // namespace

GRINDEL_ENTRY {
  return run_tool("Grindel", argc, argv, decode_to);
}
