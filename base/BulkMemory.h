// Memory for large buffers that are written before they are read (GrindelPack's input, the encoder's
// table, chains, costs and container), and the rule that puts large blocks in huge pages, which the
// decoder's growing output follows too.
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

// The huge page of x86 and ARM systems as they come.
constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// The huge-page rule: a block of 2 MiB or more is asked to lie in huge pages (Linux). Faulting in tens of
// MiB page by page, one fault per 4 KiB, takes about as long as filling them; one fault per 2 MiB does
// not. Only a hint: where the system does not take it, nothing changes. Any block may be given; the
// advice starts at the page that holds its first byte.
inline void AdviseHugePages(void* Data, std::size_t Bytes) noexcept {
#ifdef __linux__
  if (Data == nullptr || Bytes < huge_page_size) return;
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
// Released with BulkFree and the same size, which TBulkArray, its owner, does.
//
// On Linux a block of 128 KiB or more is mapped on its own and unmapped when freed. The C library would
// serve such blocks from its pools once a few of them were freed, and keep them there afterwards: the
// blocks of threads that ended would still count towards the process's peak when the next one is filled.
inline void* BulkAllocate(std::size_t Size) {
#ifdef __linux__
  if (Size >= bulk_mapped_from) {
    // Rounded up to whole huge pages, a request within one page of the largest size would wrap to a
    // tiny one, and the caller would get a few bytes for the many it asked for.
    if (Size > std::numeric_limits<std::size_t>::max() - 2 * huge_page_size) return nullptr;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t align = Size >= huge_page_size ? huge_page_size : page;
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

// How many elements a TBulkArray holds: those asked for, or, where they take half a huge page or more,
// enough for a whole one at least. A block cleared as it is filled then takes one fault, where the end
// of its last huge page would lie in small pages and fault in one at a time.
enum class TBulkSize { Exact, AtLeastHugePage };

// The owner of an uncleared array of Count elements from BulkAllocate (more with
// TBulkSize::AtLeastHugePage, as Size tells): move-only, freed once. Empty where there is no such
// memory, also where Count elements would not fit in size_t.
template <class T>
class TBulkArray {
 public:
  TBulkArray() noexcept = default;
  explicit TBulkArray(std::size_t Count, TBulkSize Sizing = TBulkSize::Exact) noexcept {
    if (Count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return;
    if (Sizing == TBulkSize::AtLeastHugePage && Count * sizeof(T) >= huge_page_size / 2)
      Count = std::max(Count, huge_page_size / sizeof(T));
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
