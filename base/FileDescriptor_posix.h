// The owner of a POSIX file descriptor.
#pragma once

#include <unistd.h>

#include "base/UniqueHandle.h"

// close reports success with 0, the owner's Close() expects a nonzero result for it, as CloseHandle
// gives. A close interrupted by a signal has still released the descriptor on Linux: never retried.
inline int CloseDescriptor(int Descriptor) noexcept {
  return ::close(Descriptor) == 0;
}

using TFileDescriptor = TUniqueHandle<int, &CloseDescriptor, -1>;
