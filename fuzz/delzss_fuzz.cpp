// Fuzz target: decode_lzss_stuff on any input, checked against the byte-by-byte reference decoder.
#include "delzss/DeLZSS.h"
#include "testing/LzssEncoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One copy item can turn 4 input bytes into 65,808 output bytes; a lower limit keeps each run quick
// and still reaches the out-of-memory path.
constexpr std::uint32_t fuzz_max_output = 1u << 22;

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "decoder and reference disagree: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Damaged inputs make the decoder print a pair of lines per bad copy.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen refuses an empty buffer; an empty file is what it stands for.
  std::FILE* in = size == 0 ? std::tmpfile() : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (in == nullptr) std::abort();
  std::uint32_t length = 0;
  lzss_result result = lzss_complete;
  unsigned char* buffer = decode_lzss_stuff(in, &length, &result, fuzz_max_output);
  std::fclose(in);

  reference_output expected = reference_decode(data, size, fuzz_max_output);
  if (result != expected.result) mismatch("result");
  bool has_output = result == lzss_complete || result == lzss_damaged;
  if ((buffer != nullptr) != has_output) mismatch("buffer returned");
  if (has_output) {
    if (length != expected.data.size()) mismatch("length");
    if (std::memcmp(buffer, expected.data.data(), length) != 0) mismatch("bytes");
  }
  std::free(buffer);
  return 0;
}
