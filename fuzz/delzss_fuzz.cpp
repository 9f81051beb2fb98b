// Fuzz target: decode_lzss_stuff and the streaming core on any input, checked against the byte-by-byte
// reference decoder and against each other.
#include "delzss/DeLZSS.h"
#include "testing/LzssEncoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The most output a run may ask for. One copy item can turn 4 input bytes into 65,808 output bytes,
// so most inputs the fuzzer keeps would decode to megabytes, and each megabyte costs a run far more
// in fresh memory (the decoder's blocks, mapped anew each time under AddressSanitizer) than the
// decoding it tests. So inputs whose whole output is larger than `cheap_output` get, in most runs, a
// limit below it: they still reach the limit, the window's slides and the chunk and input-block edges,
// only sooner; one in `full_runs` has a limit from 1 MiB up, so that long outputs stay covered.
constexpr std::uint32_t fuzz_max_output = 1u << 22;
constexpr std::uint64_t cheap_output = 384 * 1024;
constexpr std::uint64_t full_runs = 16;

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "decoder and reference disagree: %s\n", what);
  std::abort();
}

struct streamed {
  bytes data;
  std::size_t chunk;
  std::size_t damaged_copies = 0;
};

bool take_chunk(void* context, const unsigned char* data, std::size_t size) {
  auto* s = static_cast<streamed*>(context);
  if (size == 0 || size > s->chunk) mismatch("chunk size");
  s->data.insert(s->data.end(), data, data + size);
  return true;
}

void count_damage(void* context) {
  ++static_cast<streamed*>(context)->damaged_copies;
}

// The limit, chunk and input block sizes are drawn from the input itself, so that a run can be
// replayed. Input blocks are small, so that small inputs meet the block's edge.
std::uint64_t mix(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  return h;
}

std::FILE* open_memory(const std::uint8_t* data, std::size_t size) {
  // fmemopen refuses an empty buffer; an empty file is what it stands for.
  std::FILE* in = size == 0 ? std::tmpfile() : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (in == nullptr) std::abort();
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Damaged inputs make the decoder print a pair of lines per bad copy.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t h = mix(data, size);
  const std::uint64_t g = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9u;  // a second draw, for the limit
  const std::uint64_t whole = reference_output_length(data, size);
  std::uint32_t limit = fuzz_max_output;
  if (whole > cheap_output) {
    // One run in full_runs has a limit of 1 MiB or more, so that the fast path runs group after group
    // into it, wherever it falls.
    limit = static_cast<std::uint32_t>(g % full_runs != 0
                                           ? 16 + (g >> 8) % cheap_output
                                           : (1u << 20) + (g >> 8) % (fuzz_max_output - (1u << 20) + 1));
  } else if (g % 4 == 1 && whole >= lzss_header_size) {
    // Around the output's end: stopping a few bytes short of it or just making it.
    limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole - 8 + (g >> 8) % 16, fuzz_max_output));
  }
  // Kept from run to run: a fresh vector each time would map fresh pages for every output.
  static reference_output expected;
  reference_decode(data, size, limit, expected);

  std::FILE* in = open_memory(data, size);
  std::uint32_t length = 0;
  lzss_result result = lzss_complete;
  unsigned char* buffer = decode_lzss_stuff(in, &length, &result, limit);
  std::fclose(in);
  if (result != expected.result) mismatch("result");
  bool has_output = result == lzss_complete || result == lzss_damaged;
  if ((buffer != nullptr) != has_output) mismatch("buffer returned");
  if (has_output) {
    if (length != expected.data.size()) mismatch("length");
    if (std::memcmp(buffer, expected.data.data(), length) != 0) mismatch("bytes");
  }
  std::free(buffer);

  static streamed s;
  s.data.clear();
  s.damaged_copies = 0;
  // One run in four has chunks of at most 64 bytes, which puts chunk edges everywhere; one in eight
  // has chunks of megabytes, which let the fast path run group after group up to the limit.
  switch (h % 8) {
    case 0:
    case 1:
      s.chunk = 1 + (h >> 8) % 64;
      break;
    case 2:
      s.chunk = 1 + (h >> 8) % (3u << 20);
      break;
    default:
      s.chunk = 1 + (h >> 8) % 70000;
  }
  lzss_stream_options options;
  options.max_length = limit;
  options.chunk = s.chunk;
  options.input_block = 40 + (h >> 32) % 90;
  in = open_memory(data, size);
  const lzss_result streamed_result =
      lzss_decode_stream(in, lzss_sink{&s, take_chunk, count_damage}, options);
  std::fclose(in);
  if (streamed_result != expected.result) mismatch("streaming result");
  if (s.damaged_copies != expected.damaged_copies) mismatch("damaged copies reported");
  if (has_output && s.data != expected.data) mismatch("streamed bytes");
  // Whatever stopped it, the core never hands on more than the limit, nor bytes the reference lacks.
  if (s.data.size() > limit) mismatch("streamed past the limit");
  return 0;
}
