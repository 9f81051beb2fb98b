// What Grindel and GrindelPack do alike around their own work: the DLL search, the console, the two
// arguments, the input opened and the output's place taken before it, and the output put in place or
// thrown away after it.
#pragma once

#include <string>

#include "base/StdFile.h"
#include "grindel/GrindelFiles.h"

struct tool_files {
  TStdFile input;
  output_file output;
  std::string input_name;  // the paths as given, in UTF-8, for messages
  std::string output_name;
};

// How a program's work ended. Its own messages are printed by then; the output is what it wrote.
enum class work_end {
  written,             // the whole output: put in place, status 0
  written_but_failed,  // the whole output, put in place, but no success (a damaged stream): status -1
  failed,              // no output: thrown away, status -1
};

// The program's work once the files are there: reads the input, writes the output (output_write).
using tool_work = work_end (*)(tool_files* files);

// The whole entry of a container program. Checks that there are exactly two arguments, opens the
// input and takes the output's place (output_open), checked before the work so that a wrong output
// path costs no time, then runs Work, closes the input and puts the output in place or throws it away
// as the work ended. On a failure before the work it prints the one message (the usage, or the input
// or the output that cannot be opened: delzss/Messages.h), and when the output cannot be put in place
// the error writing it. Returns the exit status.
int run_tool(const char* program, int argc, grindel_char** argv, tool_work work);

// The entry's signature: wide on Windows, so that paths with any characters reach the program unchanged.
#ifdef _WIN32
#define GRINDEL_ENTRY int wmain(int argc, wchar_t** argv)
#else
#define GRINDEL_ENTRY int main(int argc, char** argv)
#endif
