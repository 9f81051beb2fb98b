// Type-0x11 LZ decoder: reads the container in blocks and decodes into one block that grows by doubling.
#include "delzss/DeLZSS.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t prologue_size = header_size + 4;  // header, type byte, three unused size bytes
constexpr unsigned char type_byte = 0x11;
constexpr std::size_t initial_capacity = 0x28000;
constexpr std::size_t max_copy_count = 0xFFFF + 0x111;
// A group is a flag byte and at most eight items of at most four bytes, and the literals' 8-byte load
// may reach 7 bytes past the group. With this much input buffered a group decodes without checking its
// reads, and with this much room left in the block it cannot fill it.
constexpr std::size_t max_group_input = 1 + 8 * 4 + 7;
constexpr std::size_t max_group_output = 8 * max_copy_count;
// Wide copies may store up to this many bytes past the end of the copy; the block is that much
// larger than its capacity, so the stores stay inside it. Bytes stored there are never returned.
constexpr std::size_t copy_slack = 64;
constexpr std::size_t input_block_size = 64 * 1024;

struct lzss_input {
  std::FILE* stream;
  const unsigned char* next;
  const unsigned char* end;
  bool ended;
  bool failed;
  unsigned char block[input_block_size];
};

struct lzss_output {
  unsigned char* data;  // capacity + copy_slack bytes
  std::size_t pos;      // write index, and the length of the output so far
  std::size_t capacity;
  std::size_t limit;
};

// Keeps the unread bytes and reads behind them until the block is full or the stream stops. A short
// fread means end or error; the error flag tells them apart, as the end flag alone would not.
void refill(lzss_input* in) {
  if (in->ended || in->failed) return;
  std::size_t kept = static_cast<std::size_t>(in->end - in->next);
  std::memmove(in->block, in->next, kept);
  std::size_t want = input_block_size - kept;
  std::size_t got = std::fread(in->block + kept, 1, want, in->stream);
  in->next = in->block;
  in->end = in->block + kept + got;
  if (got < want) {
    if (std::ferror(in->stream))
      in->failed = true;
    else
      in->ended = true;
  }
}

std::size_t buffered(const lzss_input* in) {
  return static_cast<std::size_t>(in->end - in->next);
}

// Clearing and mapping the fresh pages of a large block costs more than decoding into them, one fault
// per 4 KiB page; asking for transparent huge pages makes that one per 2 MiB (measured: long runs decode
// about 1.6 times as fast, text about 1.1 times, for 2 % more resident memory at most). Only a hint:
// where it is not taken, nothing changes.
void advise_huge_pages(unsigned char* data, std::size_t size) {
#ifdef __linux__
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + size;
  if (size >= (std::size_t{2} << 20)) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Doubles the capacity until `need` bytes fit, but never past the limit.
bool grow(lzss_output* out, std::size_t need) {
  if (need > out->limit) return false;
  std::size_t capacity = out->capacity;
  while (capacity < need) capacity = capacity > out->limit / 2 ? out->limit : capacity * 2;
  void* data = std::realloc(out->data, capacity + copy_slack);
  if (data == nullptr) return false;
  out->data = static_cast<unsigned char*>(data);
  out->capacity = capacity;
  advise_huge_pages(out->data, capacity + copy_slack);
  return true;
}

void copy_in_steps_of_16(unsigned char* dst, const unsigned char* src, std::size_t count) {
  // src lies at least 16 bytes behind dst, so every step reads bytes that are already final.
  unsigned char* end = dst + count;
  do {
    std::memcpy(dst, src, 16);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// Leaves dst[0, count) as a forward byte-by-byte copy from distance bytes back would, and may store
// up to copy_slack - 1 bytes past it.
inline void copy_match(unsigned char* dst, std::size_t distance, std::size_t count) {
  const unsigned char* src = dst - distance;
  if (distance >= 16) {
    if (count <= 16) {
      std::memcpy(dst, src, 16);
    } else if (distance >= count) {
      std::memcpy(dst, src, count);
    } else {
      copy_in_steps_of_16(dst, src, count);
    }
  } else if (distance == 1) {
    std::memset(dst, *src, count);
  } else {
    // The output repeats with period `distance`, so it also repeats with any multiple of it: lay
    // down one multiple of at least 16 bytes (at most 30) byte by byte, then copy wide at that
    // distance.
    std::size_t wide = distance * ((16 + distance - 1) / distance);
    for (std::size_t i = 0; i < wide; ++i) dst[i] = src[i];
    if (count > wide) copy_in_steps_of_16(dst + wide, dst, count - wide);
  }
}

enum group_end { group_done, group_input_ended, group_out_of_memory };

// Bytes of the copy item that starts with b0.
inline std::size_t copy_item_size(unsigned b0) {
  unsigned form = b0 >> 4;
  return form == 0 ? 3 : form == 1 ? 4 : 2;
}

// Count and distance of a whole copy item; returns its size.
inline std::size_t parse_copy(const unsigned char* ip, std::size_t* count, std::size_t* distance) {
  unsigned b0 = ip[0];
  unsigned b1 = ip[1];
  switch (b0 >> 4) {
    case 0:
      *count = (((b0 & 0x0F) << 4) | (b1 >> 4)) + 0x11;
      *distance = (((b1 & 0x0F) << 8) | ip[2]) + 1;
      return 3;
    case 1:
      *count = (((b0 & 0x0F) << 12) | (b1 << 4) | (unsigned{ip[2]} >> 4)) + 0x111;
      *distance = (((ip[2] & 0x0Fu) << 8) | ip[3]) + 1;
      return 4;
    default:
      *count = (b0 >> 4) + 1;
      *distance = (((b0 & 0x0F) << 8) | b1) + 1;
      return 2;
  }
}

void report_negative_start(bool* damaged) {
  std::printf("Error:  Copy start index is < 0, this probably is wrong.\n");
  std::printf("Copying uninitialized data?  I think not!\n");
  *damaged = true;
}

// One flag byte and its items, when the caller has made sure that a whole group's input is buffered
// (max_group_input) and a whole group's output fits (max_group_output): nothing is checked but the
// copy's start. Literals between copies go over in one 8-byte store; the bytes it puts past them are
// overwritten by the next item before anything reads them.
void decode_group_unchecked(lzss_input* in, lzss_output* out, bool* damaged) {
  const unsigned char* ip = in->next;
  unsigned char* const base = out->data;
  unsigned char* op = base + out->pos;

  // The flag bits still to use sit at the top of `flags`, zeros below them.
  std::uint32_t flags = std::uint32_t{*ip++} << 24;
  unsigned remaining = 8;
  for (;;) {
    unsigned literal_count = flags == 0 ? remaining : static_cast<unsigned>(std::countl_zero(flags));
    if (literal_count != 0) {
      std::memcpy(op, ip, 8);
      op += literal_count;
      ip += literal_count;
      remaining -= literal_count;
      if (remaining == 0) break;
      flags <<= literal_count;
    }
    flags <<= 1;
    --remaining;
    std::size_t count;
    std::size_t distance;
    ip += parse_copy(ip, &count, &distance);
    if (distance > static_cast<std::size_t>(op - base)) {
      report_negative_start(damaged);
    } else {
      copy_match(op, distance, count);
      op += count;
    }
    if (remaining == 0) break;
  }
  in->next = ip;
  out->pos = static_cast<std::size_t>(op - base);
}

// One flag byte and its items near the end of the input or of the limit: every read and every write
// is checked first, and the block grows as needed.
group_end decode_group_checked(lzss_input* in, lzss_output* out, bool* damaged) {
  const unsigned char* ip = in->next;
  const unsigned char* const iend = in->end;
  std::size_t pos = out->pos;
  group_end how = group_done;

  if (ip == iend) return group_input_ended;
  unsigned flags = *ip++;
  for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
    if (ip == iend) {
      how = group_input_ended;
      break;
    }
    if ((flags & bit) == 0) {
      if (pos == out->capacity && !grow(out, pos + 1)) return group_out_of_memory;
      out->data[pos++] = *ip++;
      continue;
    }
    if (static_cast<std::size_t>(iend - ip) < copy_item_size(*ip)) {
      how = group_input_ended;
      break;
    }
    std::size_t count;
    std::size_t distance;
    ip += parse_copy(ip, &count, &distance);
    if (distance > pos) {
      report_negative_start(damaged);
      continue;
    }
    // Checked against the limit before pos + count is formed, so it cannot wrap where size_t is 32 bits.
    if (count > out->capacity - pos && (count > out->limit - pos || !grow(out, pos + count)))
      return group_out_of_memory;
    copy_match(out->data + pos, distance, count);
    pos += count;
  }
  in->next = ip;
  out->pos = pos;
  return how;
}

void set_result(lzss_result* result, lzss_result value) {
  if (result != nullptr) *result = value;
}

unsigned char* fail(lzss_output* out, lzss_result* result, lzss_result value) {
  if (value == lzss_out_of_memory) std::printf("Unable to allocate memory.\n");
  if (value == lzss_not_compressed) std::printf("Input file does not appear to be LZSS compressed.\n");
  std::free(out->data);
  set_result(result, value);
  return nullptr;
}

}  // namespace

unsigned char* decode_lzss_stuff(std::FILE* stream, std::uint32_t* out_length, lzss_result* result,
                                 std::uint32_t max_length) {
  lzss_output out{};
  // On a 32-bit system the slack must fit in size_t as well.
  out.limit = std::min(static_cast<std::size_t>(max_length), SIZE_MAX - copy_slack);
  out.capacity = std::min(initial_capacity, out.limit);
  out.data = static_cast<unsigned char*>(std::malloc(out.capacity + copy_slack));
  if (out.data == nullptr) return fail(&out, result, lzss_out_of_memory);

  // Too big for the stack of every thread a caller might use.
  lzss_input* in = static_cast<lzss_input*>(std::malloc(sizeof(lzss_input)));
  if (in == nullptr) return fail(&out, result, lzss_out_of_memory);
  in->stream = stream;
  in->next = in->end = in->block;
  in->ended = in->failed = false;
  refill(in);

  lzss_result how = lzss_complete;
  bool damaged = false;
  // A bad type byte wins over a read error further on, which a byte-wise reader would never meet.
  if (buffered(in) <= header_size) {
    how = in->failed ? lzss_read_error : lzss_not_compressed;
  } else if (in->next[header_size] != type_byte) {
    how = lzss_not_compressed;
  } else if (header_size > out.limit) {
    how = lzss_out_of_memory;
  } else {
    std::memcpy(out.data, in->next, header_size);
    out.pos = header_size;
    in->next += std::min(buffered(in), prologue_size);

    for (;;) {
      if (buffered(in) < max_group_input) refill(in);
      if (in->failed) {
        how = lzss_read_error;
        break;
      }
      if (buffered(in) == 0) break;
      if (out.capacity - out.pos < max_group_output && out.capacity < out.limit) {
        std::size_t want = out.limit - out.pos < max_group_output ? out.limit : out.pos + max_group_output;
        if (!grow(&out, want)) {
          how = lzss_out_of_memory;
          break;
        }
      }
      if (buffered(in) >= max_group_input && out.capacity - out.pos >= max_group_output) {
        decode_group_unchecked(in, &out, &damaged);
        continue;
      }
      group_end step = decode_group_checked(in, &out, &damaged);
      if (step == group_out_of_memory) {
        how = lzss_out_of_memory;
        break;
      }
      // A group cut short by the end of the input ends the stream, even if bytes were left in the
      // block: the checked decoder only stops early when fewer bytes remain than the item needs.
      if (step == group_input_ended) break;
    }
  }
  std::free(in);
  if (how != lzss_complete) return fail(&out, result, how);

  if (out_length != nullptr)
    *out_length = static_cast<std::uint32_t>(out.pos);
  else
    std::printf("Hey, invalid length pointer supplied!\n");
  set_result(result, damaged ? lzss_damaged : lzss_complete);
  return out.data;
}
