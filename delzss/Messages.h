// Every message that Grindel and GrindelPack print, the decoder's among them, each written once. It
// sits with the decoder, the lowest layer that prints, so that the decoder, the programs and their
// shared start all include it downwards; header-only, so that a program needs no library for it.
#pragma once

#include <cstdio>
#include <string>

// The start both programs share.
inline void print_usage(const char* program) {
  std::printf("Usage:  %s input_file output_file\n", program);
}
inline void print_error_opening_input(const std::string& input_name) {
  std::printf("Error opening input file %s.\n", input_name.c_str());
}
inline void print_error_opening_output(const std::string& output_name) {
  std::printf("Error opening output file %s.\n", output_name.c_str());
}
inline void print_error_writing_output(const std::string& output_name) {
  std::printf("Error writing output file %s.\n", output_name.c_str());
}

// Both programs' work.
inline void print_error_reading_input(const std::string& input_name) {
  std::printf("Error reading input file %s.\n", input_name.c_str());
}
// Also for an output that would pass the decoder's limit: to the user, an output too long to hold is
// one that could not be allocated.
inline void print_unable_to_allocate() {
  std::printf("Unable to allocate memory.\n");
}

// The decoder's.
inline void print_not_compressed() {
  std::printf("Input file does not appear to be LZSS compressed.\n");
}
inline void print_copy_before_start() {
  std::printf("Error:  Copy start index is < 0, this probably is wrong.\n");
  std::printf("Copying uninitialized data?  I think not!\n");
}
inline void print_invalid_length_pointer() {
  std::printf("Hey, invalid length pointer supplied!\n");
}

// The packer's.
inline void print_too_large(const std::string& input_name) {
  std::printf("Input file %s holds 16 MiB of data or more, more than a container's 3-byte size can count.\n",
              input_name.c_str());
}
inline void print_shorter_than_header(const std::string& input_name) {
  std::printf("Input file %s is shorter than the 16-byte header.\n", input_name.c_str());
}
