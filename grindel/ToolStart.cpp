// The start and the end both container programs share.
#include "grindel/ToolStart.h"

#include "delzss/Messages.h"

#ifdef _WIN32
#include <windows.h>
#endif

int run_tool(const char* program, int argc, grindel_char** argv, tool_work work) {
  tool_files files;
#ifdef _WIN32
  // Before anything can load a DLL: from System32 only, never from the program's own folder or
  // the working one, where whoever can drop a file would have it run with the user's rights.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
#endif
  prepare_console();
  if (argc != 3) {
    print_usage(program);
    return -1;
  }
  files.input_name = display_path(argv[1]);
  files.output_name = display_path(argv[2]);
  files.input.Reset(open_input(argv[1]));
  if (!files.input) {
    print_error_opening_input(files.input_name);
    return -1;
  }
  // The output is written beside its path and moved there only when all went well, so a failure
  // never leaves an empty or half-written file, and `Grindel a a` reads a whole before replacing it.
  // An empty path names no file, though a temporary name made from it would land in the working folder.
  if (argv[2][0] == 0 || !output_open(&files.output, argv[2], files.input.Get())) {
    print_error_opening_output(files.output_name);
    return -1;
  }
  const work_end end = work(&files);
  // Closed before the move: Windows cannot replace a file that is still open, as in `Grindel a a`.
  files.input.Reset();
  if (end == work_end::failed) {
    output_discard(&files.output);
    return -1;
  }
  if (!output_commit(&files.output)) {
    print_error_writing_output(files.output_name);
    return -1;
  }
  return end == work_end::written ? 0 : -1;
}
