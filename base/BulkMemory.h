// Memory for large buffers that are filled once from start to end: the input of the container programs
// and the encoder's per-position table; and the rule that puts large blocks in huge pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

// The huge-page rule: a block of 2 MiB or more is asked to lie in huge pages (Linux). Faulting in tens of
// MiB page by page, one fault per 4 KiB, takes about as long as filling them; one fault per 2 MiB does
// not. Only a hint: where the system does not take it, nothing changes. Any block may be given; the
// advice starts at the page that holds its first byte.
inline void AdviseHugePages(void* Data, std::size_t Bytes) noexcept {
#ifdef __linux__
  if (Data == nullptr || Bytes < (std::size_t{2} << 20)) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(Data) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(Data) + Bytes;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)Data;
  (void)Bytes;
#endif
}

#ifdef __linux__
constexpr std::size_t bulk_mapped_from = std::size_t{128} << 10;
#endif

// Uncleared memory of at least `Size` bytes (nullptr when there is none), under the huge-page rule; aligned
// to a huge page where it is that large, so that none of it shares a small page with other data.
// Released with BulkFree and the same size. New code holds it in a TBulkArray.
//
// On Linux a block of 128 KiB or more is mapped on its own and unmapped when freed. The C library would
// serve such blocks from its pools once a few of them were freed, and keep them there afterwards: the
// blocks of threads that ended would still count towards the process's peak when the next one is filled.
inline void* BulkAllocate(std::size_t Size) {
#ifdef __linux__
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (Size >= bulk_mapped_from) {
    // Rounded up to whole huge pages, a request within one page of the largest size would wrap to a
    // tiny one, and the caller would get a few bytes for the many it asked for.
    if (Size > std::numeric_limits<std::size_t>::max() - 2 * huge_page) return nullptr;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t align = Size >= huge_page ? huge_page : page;
    const std::size_t length = (Size + page - 1) / page * page;
    // Room to move the start to the alignment, the rest unmapped again.
    const std::size_t mapped = length + align - page;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (start + align - 1) / align * align;
    if (aligned > start) munmap(m, aligned - start);
    const std::uintptr_t tail = aligned + length, end = start + mapped;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* p = reinterpret_cast<void*>(aligned);
    AdviseHugePages(p, Size);
    return p;
  }
#endif
  return std::malloc(std::max<std::size_t>(Size, 1));
}

inline void BulkFree(void* p, [[maybe_unused]] std::size_t Size) noexcept {
#ifdef __linux__
  if (p != nullptr && Size >= bulk_mapped_from) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    munmap(p, (Size + page - 1) / page * page);
    return;
  }
#endif
  std::free(p);
}

// The owner of an uncleared array of Count elements from BulkAllocate: move-only, freed once. Empty
// where there is no such memory, also where Count elements would not fit in size_t.
template <class T>
class TBulkArray {
 public:
  TBulkArray() noexcept = default;
  explicit TBulkArray(std::size_t Count) noexcept {
    if (Count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return;
    data_ = static_cast<T*>(BulkAllocate(Count * sizeof(T)));
    if (data_ != nullptr) count_ = Count;
  }
  TBulkArray(TBulkArray&& Other) noexcept
      : data_(std::exchange(Other.data_, nullptr)), count_(std::exchange(Other.count_, 0)) {}
  TBulkArray& operator=(TBulkArray&& Other) noexcept {
    if (this != &Other) {
      BulkFree(data_, count_ * sizeof(T));
      data_ = std::exchange(Other.data_, nullptr);
      count_ = std::exchange(Other.count_, 0);
    }
    return *this;
  }
  TBulkArray(const TBulkArray&) = delete;
  TBulkArray& operator=(const TBulkArray&) = delete;
  ~TBulkArray() { BulkFree(data_, count_ * sizeof(T)); }

  T* Get() const noexcept { return data_; }
  std::size_t Size() const noexcept { return count_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
};
