// Decoder of the header-plus-LZ container: a 16-byte header, the type byte 0x11, three size bytes, tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How decoding ended. Only complete and damaged come with a buffer.
enum lzss_result {
  lzss_complete,        // the stream was decoded to the end of the input
  lzss_damaged,         // decoded, but at least one copy started before output index 0 and copied nothing
  lzss_not_compressed,  // the type byte is not 0x11, or the input is shorter than 17 bytes
  lzss_out_of_memory,   // an allocation failed, or one would be larger than size_t can count
  lzss_over_limit,      // the output would pass max_length
  lzss_read_error,      // the stream reported an error (not its end) while it was read
  lzss_sink_refused,    // the streaming core's sink returned false; decoding stopped there
};

// The most the output can hold: everything the 32-bit length can count.
constexpr std::uint32_t lzss_max_output = UINT32_MAX;

// Reads the whole container from `in` (strictly forward, from its current position) and returns a
// malloc'ed buffer holding the 16 header bytes followed by the decoded bytes. The caller frees it.
// The number of valid bytes goes to *out_length; with a null out_length the decoder prints
// "Hey, invalid length pointer supplied!\n" and still returns the buffer.
//
// On lzss_not_compressed it prints "Input file does not appear to be LZSS compressed.\n", and on
// lzss_out_of_memory and lzss_over_limit alike "Unable to allocate memory.\n", to standard output; on
// those and on lzss_read_error it returns null and leaves *out_length as it was. A copy that would
// start before index 0 prints its two messages, copies nothing, and decoding goes on (lzss_damaged).
// The stream has no end marker: it ends where the input ends, and an item cut short by the end adds
// nothing.
// The process is never ended here; `result`, when given, tells the caller how decoding ended.
//
// Safety: any input, however damaged or hostile, is decoded without reading or writing outside the
// decoder's own buffers. Every copy is checked against the bytes already decoded and against the
// block's capacity before it runs, and the output never grows past max_length bytes (the 16 header
// bytes included): a stream that would decode to more ends as lzss_over_limit, after at most
// max_length bytes of output were ever allocated (plus a small fixed slack).
unsigned char* decode_lzss_stuff(std::FILE* in, std::uint32_t* out_length, lzss_result* result = nullptr,
                                 std::uint32_t max_length = lzss_max_output);

// The streaming core: the same decoding, with the output handed on in chunks as it is produced. It keeps
// only a window of the output (a copy reaches back at most 4,096 bytes) and one input block, so its
// memory does not depend on the output's size. It prints nothing: what happens goes to the sink.
struct lzss_sink {
  void* context;
  // Receives the output in order, the 16 header bytes first, at most `chunk` bytes per call. False stops
  // decoding with lzss_sink_refused.
  bool (*write)(void* context, const unsigned char* data, std::size_t size);
  // Called for each copy that would start before index 0, when it is met: after the output before it
  // was decoded, though not yet necessarily written. May be null.
  void (*damaged_copy)(void* context);
};

constexpr std::size_t lzss_default_input_block = 64 * 1024;
constexpr std::size_t lzss_max_input_block = 64 * 1024 * 1024;
constexpr std::size_t lzss_default_chunk = 1024 * 1024;

// Any values are taken: those outside the bounds given are brought to the nearer bound first.
struct lzss_stream_options {
  std::uint32_t max_length = lzss_max_output;  // the most output allowed, the 16 header bytes included
  // Input is read in blocks of this many bytes (at least 40, at most lzss_max_input_block).
  std::size_t input_block = lzss_default_input_block;
  // Output goes to the sink once this much is pending (checked between groups) and in calls of at most
  // this size (at least 1, at most max_length: more is never pending). The window holds this much
  // output beside the history and one group (about 530 KB); where that cannot be allocated, as a
  // chunk of about 4 GB on a 32-bit system, decoding ends with lzss_out_of_memory.
  std::size_t chunk = lzss_default_chunk;
};

// Decodes the container from `in` as decode_lzss_stuff does and returns how decoding ended:
// lzss_complete or lzss_damaged after all output went to the sink; otherwise the output handed on so
// far is incomplete and the caller should drop it. Nothing reaches the sink before the type byte was
// seen to be right. lzss_out_of_memory comes when the window cannot be allocated, lzss_over_limit when
// the output would pass max_length, after at most max_length bytes were handed on.
// Safety: as for decode_lzss_stuff; the window's bounds are checked as the block's are there.
lzss_result lzss_decode_stream(std::FILE* in, const lzss_sink& sink, const lzss_stream_options& options = {});

// The messages decode_lzss_stuff prints, for callers of the core that print what it would. The first
// has the shape of lzss_sink::damaged_copy, so a sink can name it; it ignores its argument.
void lzss_print_damaged_copy(void* context);
// "Input file does not appear to be LZSS compressed.\n" for lzss_not_compressed, "Unable to allocate
// memory.\n" for lzss_out_of_memory and lzss_over_limit; nothing for the others.
void lzss_print_failure(lzss_result how);
