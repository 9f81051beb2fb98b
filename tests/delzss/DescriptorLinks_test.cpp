// Which /proc folders hold this process's own descriptors, told by the folder's real path alone.
#include "grindel/DescriptorLinks_posix.h"

#include <gtest/gtest.h>

namespace {

// The folder as realpath gives it and the entry's name, for a process whose id is 42. A folder of
// another process, or one that only looks alike from its characters (a longer id, a name that merely
// ends in fd), must not pass for ours: its descriptor would be written through one of ours.
TEST(OwnDescriptorNumber, TellsOwnDescriptorFoldersByTheirComponents) {
  struct {
    const char* name;
    const char* folder;
    const char* entry;
    int expected;
  } cases[] = {
      {"process's folder", "/proc/42/fd", "1", 1},
      {"thread's folder", "/proc/42/task/43/fd", "7", 7},
      {"nine digits", "/proc/42/fd", "123456789", 123456789},
      {"ten digits", "/proc/42/fd", "1234567890", -1},
      {"empty name", "/proc/42/fd", "", -1},
      {"name not a number", "/proc/42/fd", "1a", -1},
      {"another process", "/proc/43/fd", "1", -1},
      {"an id that starts with ours", "/proc/420/fd", "1", -1},
      {"an id that ours starts with", "/proc/4/fd", "1", -1},
      {"a folder that ends in fd", "/proc/42/xfd", "1", -1},
      {"fdinfo", "/proc/42/fdinfo", "1", -1},
      {"task without a thread", "/proc/42/task/fd", "1", -1},
      {"a thread's folder one level deeper", "/proc/42/task/43/44/fd", "1", -1},
      {"another folder in place of task", "/proc/42/tusk/43/fd", "1", -1},
      {"the process's own folder", "/proc/42", "1", -1},
      {"not under /proc", "/sys/42/fd", "1", -1},
      {"/proc further down", "/mnt/proc/42/fd", "1", -1},
      {"relative", "proc/42/fd", "1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(own_descriptor_number(c.folder, c.entry, 42), c.expected);
  }
}

}  // namespace
