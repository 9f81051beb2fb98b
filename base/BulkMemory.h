// Memory for large buffers that are filled once from start to end: the input of the container programs
// and the encoder's per-position table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Uncleared memory of at least `bytes` (nullptr when there is none). On Linux a buffer of 2 MiB or more
// lies in huge pages where the system gives them: faulting in tens of MiB page by page takes about as
// long as filling them. Released with BulkFree.
inline void* BulkAllocate(std::size_t bytes) {
#ifdef __linux__
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (bytes >= huge_page) {
    // Rounded up to whole huge pages, a request within one page of the largest size would wrap to a
    // tiny one, and the caller would get a few bytes for the many it asked for.
    if (bytes > std::numeric_limits<std::size_t>::max() - (huge_page - 1)) return nullptr;
    void* p = std::aligned_alloc(huge_page, (bytes + huge_page - 1) / huge_page * huge_page);
    if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
    return p;
  }
#endif
  return std::malloc(std::max<std::size_t>(bytes, 1));
}

inline void BulkFree(void* p) noexcept {
  std::free(p);
}
