// Entry of GrindelPack: reads what Grindel writes, packs it into the smallest container and puts that in
// place the way Grindel puts its output.
#include "enlzss/EnLZSS.h"
#include "grindel/GrindelFiles.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

enum class read_outcome { complete, failed, too_large, out_of_memory };

// Reads the whole input, stopping as soon as it holds more than a container can: a larger file is
// refused anyway, and need not be held in memory first.
read_outcome read_input(std::FILE* input, std::vector<unsigned char>* all) {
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

// Packs `input` into `output` and puts it in place. Returns the exit status; the input is closed.
int pack_to(std::FILE* input, output_file* output, const std::string& input_name,
            const std::string& output_name) {
  std::vector<unsigned char> all;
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
  std::vector<unsigned char>().swap(all);
  output_write(output, container.data(), container.size());
  if (!output_commit(output)) {
    std::printf("Error writing output file %s.\n", output_name.c_str());
    return -1;
  }
  return 0;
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
    std::printf("Usage:  GrindelPack input_file output_file\n");
    return -1;
  }
  const std::string input_name = display_path(argv[1]);
  const std::string output_name = display_path(argv[2]);

  std::FILE* input = open_input(argv[1]);
  if (input == nullptr) {
    std::printf("Error opening input file %s.\n", input_name.c_str());
    return -1;
  }
  // Checked before packing, as Grindel does, so that a wrong output path costs no time. The container
  // is written beside its path and moved there only when all went well, so `GrindelPack a a` works.
  output_file output;
  // An empty path names no file, though a temporary name made from it would land in the working folder.
  if (argv[2][0] == 0 || !output_open(&output, argv[2])) {
    std::printf("Error opening output file %s.\n", output_name.c_str());
    std::fclose(input);
    return -1;
  }
  return pack_to(input, &output, input_name, output_name);
}
