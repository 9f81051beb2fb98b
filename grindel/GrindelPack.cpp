// Entry of GrindelPack: reads what Grindel writes, packs it into the smallest container and puts that in
// place the way Grindel puts its output.
#include "base/BulkMemory.h"
#include "enlzss/EnLZSS.h"
#include "grindel/ToolStart.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

enum class read_outcome { complete, failed, too_large, out_of_memory };

// The input's memory: a vector grows it without clearing the bytes, which the read overwrites.
struct input_allocator {
  using value_type = unsigned char;
  template <class U>
  struct rebind {
    static_assert(std::is_same_v<U, unsigned char>);
    using other = input_allocator;
  };
  unsigned char* allocate(std::size_t n) {
    void* p = BulkAllocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<unsigned char*>(p);
  }
  void deallocate(unsigned char* p, std::size_t) noexcept { BulkFree(p); }
  void construct(unsigned char* p) noexcept { ::new (static_cast<void*>(p)) unsigned char; }
  bool operator==(const input_allocator&) const noexcept { return true; }
};
using input_bytes = std::vector<unsigned char, input_allocator>;

// Reads the whole input, stopping as soon as it holds more than a container can: a larger file is
// refused anyway, and need not be held in memory first.
read_outcome read_input(std::FILE* input, input_bytes* all) {
  constexpr std::size_t most = lzss_encode_header_size + lzss_encode_max_data;
  constexpr std::size_t block = 1 << 20;
  try {
    // A file that tells its size is read into one allocation, without copies as the buffer grows; the
    // byte beyond its size is room for the read that meets the end.
    if (std::fseek(input, 0, SEEK_END) == 0) {
      const long size = std::ftell(input);
      if (size >= 0) all->reserve(std::min(static_cast<std::size_t>(size), most) + 1);
      if (std::fseek(input, 0, SEEK_SET) != 0) return read_outcome::failed;
    }
    for (;;) {
      const std::size_t have = all->size();
      const std::size_t want = all->capacity() > have ? all->capacity() - have : block;
      all->resize(have + want);
      const std::size_t got = std::fread(all->data() + have, 1, want, input);
      all->resize(have + got);
      if (all->size() > most) return read_outcome::too_large;
      if (got < want) return std::ferror(input) ? read_outcome::failed : read_outcome::complete;
    }
  } catch (const std::bad_alloc&) {
    return read_outcome::out_of_memory;
  }
}

void print_too_large(const std::string& input_name) {
  std::printf("Input file %s holds 16 MiB of data or more, more than a container's 3-byte size can count.\n",
              input_name.c_str());
}

// Packs the input into the output and puts it in place. Returns the exit status; the input is closed.
int pack_to(tool_files* files) {
  std::FILE* const input = files->input;
  output_file* const output = &files->output;
  const std::string& input_name = files->input_name;
  input_bytes all;
  const read_outcome read = read_input(input, &all);
  // The input must be closed before the move: Windows cannot replace a file that is still open.
  std::fclose(input);
  std::vector<unsigned char> container;
  lzss_encode_result result = lzss_encode_out_of_memory;
  if (read == read_outcome::failed) {
    std::printf("Error reading input file %s.\n", input_name.c_str());
  } else if (read == read_outcome::too_large) {
    print_too_large(input_name);
  } else if (read == read_outcome::out_of_memory) {
    std::printf("Unable to allocate memory.\n");
  } else {
    result = lzss_encode(all.data(), all.size(), &container);
    if (result == lzss_encode_no_header)
      std::printf("Input file %s is shorter than the 16-byte header.\n", input_name.c_str());
    else if (result == lzss_encode_too_large)
      print_too_large(input_name);
    else if (result == lzss_encode_out_of_memory)
      std::printf("Unable to allocate memory.\n");
  }
  if (result != lzss_encoded) {
    output_discard(output);
    return -1;
  }
  // The input's memory goes before the output is written: the peak is the encoder's, not theirs together.
  input_bytes().swap(all);
  output_write(output, container.data(), container.size());
  if (!output_commit(output)) {
    std::printf("Error writing output file %s.\n", files->output_name.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

GRINDEL_ENTRY {
  return run_tool("GrindelPack", argc, argv, pack_to);
}
