// Test helper: opens an output as Grindel does, writes part of it, and calls the console control routine
// that output_open registered, as Windows would on Ctrl+C (Wine's console cannot send the event). Then
// it ends, as the routine's FALSE lets Windows end the process. Status: 0 when the routine returned
// FALSE; 1 for wrong arguments, 2 when no output was opened, 3 when there was no temporary file, 4 when
// the routine returned TRUE.
#include "grindel/GrindelFiles.h"

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  output_file out;
  if (!output_open(&out, argv[1], nullptr)) return 2;
  static const unsigned char part[] = "the first part of an output";
  output_write(&out, part, sizeof part);
  if (out.temp_path.empty() || GetFileAttributesW(out.temp_path.c_str()) == INVALID_FILE_ATTRIBUTES) return 3;
  // The routine keeps the files' lock: nothing here may call output_commit or output_discard after it.
  // The file still open here goes once the process's handles are closed on the way out.
  if (remove_temp_on_close(CTRL_C_EVENT) != FALSE) return 4;
  return 0;
}
