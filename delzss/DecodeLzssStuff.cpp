// decode_lzss_stuff: the streaming core's chunks collected into one growing block, and the messages
// the decoder prints.
#include "delzss/DeLZSS.h"

#include "base/BulkMemory.h"
#include "delzss/Messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void lzss_print_damaged_copy(void*) {
  print_copy_before_start();
}

void lzss_print_failure(lzss_result how) {
  if (how == lzss_out_of_memory || how == lzss_over_limit) print_unable_to_allocate();
  if (how == lzss_not_compressed) print_not_compressed();
}

namespace {

// The block's first size, 160 KiB, taken before anything is read; it doubles from there.
constexpr std::size_t first_block_size = 0x28000;

// decode_lzss_stuff's output: one block that grows by doubling, as the whole output must be returned.
struct collected {
  unsigned char* data;
  std::size_t size;
  std::size_t capacity;
  std::size_t limit;  // the core never hands on more than this
};

bool collect(void* context, const unsigned char* data, std::size_t size) {
  auto* out = static_cast<collected*>(context);
  if (size > out->capacity - out->size) {
    // Doubled in 64 bits and held to the limit: on a 32-bit system twice 2 GiB does not fit in size_t.
    std::uint64_t capacity = std::max<std::uint64_t>(out->capacity, first_block_size);
    while (capacity < std::uint64_t{out->size} + size) capacity *= 2;
    capacity = std::min<std::uint64_t>(capacity, out->limit);
    void* grown = std::realloc(out->data, static_cast<std::size_t>(capacity));
    if (grown == nullptr) return false;
    out->data = static_cast<unsigned char*>(grown);
    out->capacity = static_cast<std::size_t>(capacity);
    // Mapping the fresh pages of a large block costs more than copying into them.
    AdviseHugePages(out->data, out->capacity);
  }
  std::memcpy(out->data + out->size, data, size);
  out->size += size;
  return true;
}

}  // namespace

unsigned char* decode_lzss_stuff(std::FILE* stream, std::uint32_t* out_length, lzss_result* result,
                                 std::uint32_t max_length) {
  collected out{nullptr, 0, 0, max_length};
  lzss_sink sink{&out, collect, lzss_print_damaged_copy};
  lzss_stream_options options;
  options.max_length = max_length;
  // The first block is taken before anything is read, so that a system without it fails first.
  out.capacity = std::min<std::size_t>(first_block_size, max_length);
  out.data = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(out.capacity, 1)));
  lzss_result how = out.data == nullptr ? lzss_out_of_memory : lzss_decode_stream(stream, sink, options);
  // Here the sink refuses only when the block cannot grow.
  if (how == lzss_sink_refused) how = lzss_out_of_memory;
  if (result != nullptr) *result = how;
  if (how != lzss_complete && how != lzss_damaged) {
    lzss_print_failure(how);
    std::free(out.data);
    return nullptr;
  }
  if (out_length != nullptr)
    *out_length = static_cast<std::uint32_t>(out.size);
  else
    print_invalid_length_pointer();
  return out.data;
}
