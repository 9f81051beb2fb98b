// Decoder of the header-plus-LZ container: a 16-byte header, the type byte 0x11, three size bytes, tokens.
#pragma once

#include <cstdint>
#include <cstdio>

// How decoding ended. Only complete and damaged come with a buffer.
enum lzss_result {
  lzss_complete,        // the stream was decoded to the end of the input
  lzss_damaged,         // decoded, but at least one copy started before output index 0 and copied nothing
  lzss_not_compressed,  // the type byte is not 0x11, or the input is shorter than 17 bytes
  lzss_out_of_memory,   // an allocation failed, or the output would pass max_length
  lzss_read_error,      // the stream reported an error (not its end) while it was read
};

// The most the output can hold: everything the 32-bit length can count.
constexpr std::uint32_t lzss_max_output = UINT32_MAX;

// Reads the whole container from `in` (strictly forward, from its current position) and returns a
// malloc'ed buffer holding the 16 header bytes followed by the decoded bytes. The caller frees it.
// The number of valid bytes goes to *out_length; with a null out_length the decoder prints
// "Hey, invalid length pointer supplied!\n" and still returns the buffer.
//
// On lzss_not_compressed and lzss_out_of_memory it prints its message ("Input file does not appear to
// be LZSS compressed.\n", "Unable to allocate memory.\n") to standard output; on those and on
// lzss_read_error it returns null and leaves *out_length as it was. A copy that would start before
// index 0 prints its two messages, copies nothing, and decoding goes on (lzss_damaged). The stream has
// no end marker: it ends where the input ends, and an item cut short by the end adds nothing.
// The process is never ended here; `result`, when given, tells the caller how decoding ended.
//
// Safety: any input, however damaged or hostile, is decoded without reading or writing outside the
// decoder's own buffers. Every copy is checked against the bytes already decoded and against the
// block's capacity before it runs, and the output never grows past max_length bytes (the 16 header
// bytes included): a stream that would decode to more ends as lzss_out_of_memory, after at most
// max_length bytes of output were ever allocated (plus a small fixed slack).
unsigned char* decode_lzss_stuff(std::FILE* in, std::uint32_t* out_length, lzss_result* result = nullptr,
                                 std::uint32_t max_length = lzss_max_output);
