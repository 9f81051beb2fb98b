// What Grindel and GrindelPack do alike before their own work: the DLL search, the console, the two
// arguments, the input opened and the output's place taken.
#pragma once

#include <cstdio>
#include <string>

#include "grindel/GrindelFiles.h"

struct tool_files {
  std::FILE* input = nullptr;
  output_file output;
  std::string input_name;   // the paths as given, in UTF-8, for messages
  std::string output_name;
};

// The program's work once the files are there: returns the exit status, and closes the input.
using tool_work = int (*)(tool_files* files);

// The whole entry of a container program. Checks that there are exactly two arguments, opens the
// input and takes the output's place (output_open), checked before the work so that a wrong output
// path costs no time, then runs Work. On a failure before the work it prints the one message
// ("Usage:  <program> input_file output_file", "Error opening input file %s." or "Error opening
// output file %s."), leaves nothing open and returns -1.
int run_tool(const char* program, int argc, grindel_char** argv, tool_work work);

// The entry's signature: wide on Windows, so that paths with any characters reach the program unchanged.
#ifdef _WIN32
#define GRINDEL_ENTRY int wmain(int argc, wchar_t** argv)
#else
#define GRINDEL_ENTRY int main(int argc, char** argv)
#endif
