// Encoder of the header-plus-LZ container: the smallest token stream the type-0x11 format allows.
#pragma once

#include "base/BulkMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How encoding ended. Only lzss_encoded comes with a container.
enum lzss_encode_result {
  lzss_encoded,              // the container holds the input
  lzss_encode_no_header,     // the input is shorter than the 16-byte header
  lzss_encode_too_large,     // the data is 16 MiB or more: the three size bytes cannot hold its length
  lzss_encode_out_of_memory  // an allocation failed
};

constexpr std::size_t lzss_encode_header_size = 16;
// The size field holds the data's length in three bytes.
constexpr std::size_t lzss_encode_max_data = (std::size_t{1} << 24) - 1;

// Packs `input` (the 16 header bytes followed by the data, as Grindel writes them) into `container`
// (replacing what it held): the header unchanged, the type byte 0x11, the data's length in three bytes
// little-endian, then the tokens. No other parse of the data into literals and copies gives a smaller
// container. The result depends on the input's bytes alone: every build writes the same container.
// Prints nothing. Works on as many threads as the process may run on CPUs (its affinity mask), one per
// part of about 1 MiB at most. Memory: 4 bytes per data byte, about 7 MiB and some 3 MiB per thread
// besides the input and the container.
lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size,
                               std::vector<unsigned char>* container);

// A container in memory that is not cleared before it is written, under the huge-page rule: a vector of
// megabytes costs a page fault per 4 KiB as it is cleared, as long as writing it.
struct lzss_container {
  TBulkArray<unsigned char> bytes;
  std::size_t size = 0;
};
// The same into such memory, as GrindelPack writes it out.
lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size, lzss_container* container);
