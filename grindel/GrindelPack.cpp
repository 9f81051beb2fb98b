// Entry of GrindelPack: reads what Grindel writes, packs it into the smallest container and puts that in
// place the way Grindel puts its output.
#include "base/BulkMemory.h"
#include "delzss/Messages.h"
#include "enlzss/EnLZSS.h"
#include "grindel/ToolStart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class read_outcome { complete, failed, too_large, out_of_memory };

// The whole input, uncleared until the read fills it.
struct input_bytes {
  TBulkArray<unsigned char> block;
  std::size_t size = 0;
};

// Reads the whole input, stopping as soon as it holds more than a container can: a larger file is
// refused anyway, and need not be held in memory first.
read_outcome read_input(std::FILE* input, input_bytes* all) {
  constexpr std::size_t most = lzss_encode_header_size + lzss_encode_max_data;
  // A file that tells its size is read into one block, without copies as it grows; the byte beyond its
  // size is room for the read that meets the end. Any other input starts with 1 MiB.
  std::size_t first = std::size_t{1} << 20;
  if (std::fseek(input, 0, SEEK_END) == 0) {
    const long size = std::ftell(input);
    if (size >= 0) first = std::min(static_cast<std::size_t>(size), most) + 1;
    if (std::fseek(input, 0, SEEK_SET) != 0) return read_outcome::failed;
  }
  for (;;) {
    if (all->size == all->block.Size()) {
      // Doubled when full, so that an input of unknown size is copied a bounded number of times.
      TBulkArray<unsigned char> grown(all->size == 0 ? first : 2 * all->size);
      if (!grown) return read_outcome::out_of_memory;
      if (all->size > 0) std::memcpy(grown.Get(), all->block.Get(), all->size);
      all->block = std::move(grown);
    }
    const std::size_t want = all->block.Size() - all->size;
    const std::size_t got = std::fread(all->block.Get() + all->size, 1, want, input);
    all->size += got;
    if (all->size > most) return read_outcome::too_large;
    if (got < want) return std::ferror(input) ? read_outcome::failed : read_outcome::complete;
  }
}

// Packs the input into the output, printing why when it cannot.
work_end pack_to(tool_files* files) {
  const std::string& input_name = files->input_name;
  input_bytes all;
  switch (read_input(files->input.Get(), &all)) {
    case read_outcome::complete:
      break;
    case read_outcome::failed:
      print_error_reading_input(input_name);
      return work_end::failed;
    case read_outcome::too_large:
      print_too_large(input_name);
      return work_end::failed;
    case read_outcome::out_of_memory:
      print_unable_to_allocate();
      return work_end::failed;
  }
  lzss_container container;
  switch (lzss_encode(all.block.Get(), all.size, &container)) {
    case lzss_encoded:
      break;
    case lzss_encode_no_header:
      print_shorter_than_header(input_name);
      return work_end::failed;
    case lzss_encode_too_large:
      print_too_large(input_name);
      return work_end::failed;
    case lzss_encode_out_of_memory:
      print_unable_to_allocate();
      return work_end::failed;
  }
  // The input's memory goes before the output is written: the peak is the encoder's, not theirs together.
  all = input_bytes();
  output_write(&files->output, container.bytes.Get(), container.size);
  return work_end::written;
}

}  // namespace

GRINDEL_ENTRY {
  return run_tool("GrindelPack", argc, argv, pack_to);
}
