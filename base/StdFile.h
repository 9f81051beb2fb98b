// The owner of a C stream (std::FILE*).
#pragma once

#include <cstdio>

#include "base/UniqueHandle.h"

// fclose reports success with 0, the owner's Close() expects a nonzero result for it.
inline int CloseStream(std::FILE* Stream) noexcept {
  return std::fclose(Stream) == 0;
}

using TStdFile = TUniqueHandle<std::FILE*, &CloseStream>;
