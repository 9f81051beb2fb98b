// Type-0x11 LZ decoder: a streaming core over a bounded window, and decode_lzss_stuff collecting its chunks.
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
constexpr std::size_t max_distance = 4096;
// A group is a flag byte and at most eight items of at most four bytes, and the literals' 8-byte load
// may reach 7 bytes past the group. With this much input buffered a group decodes without checking its
// reads, and with this much room left in the window it cannot fill it.
constexpr std::size_t max_group_input = 1 + 8 * 4 + 7;
constexpr std::size_t max_group_output = 8 * max_copy_count;
// The furthest a copy stores past its end (see copy_match). The window is that much larger than its
// capacity, so those stores stay inside it; bytes stored there are never handed on.
constexpr std::size_t copy_overrun = 21;
constexpr std::size_t copy_slack = copy_overrun;
// The window holds the history a copy may reach, the output not yet handed on, and a whole group.
// Pending output below this much never forces a slide, so a small chunk does not mean a small window.
constexpr std::size_t min_pending_room = 256 * 1024;

struct lzss_input {
  std::FILE* stream;
  const unsigned char* next;
  const unsigned char* end;
  unsigned char* block;
  std::size_t block_size;
  bool ended;
  bool failed;
};

// The output as a window: data[0, pos) are the latest output bytes, data[0, emitted) of them already
// handed on. `base` is the output index of data[0]. Once the window holds more than the history, data
// keeps at least max_distance bytes of it, so `distance > pos` means a copy from before index 0.
struct lzss_window {
  unsigned char* data;  // capacity + copy_slack bytes
  std::size_t pos;
  std::size_t emitted;
  std::size_t capacity;
  std::uint64_t base;
  std::uint64_t limit;
  std::size_t chunk;
  const lzss_sink* sink;
  bool damaged;
};

// Keeps the unread bytes and reads behind them until the block is full or the stream stops. A short
// fread means end or error; the error flag tells them apart, as the end flag alone would not.
void refill(lzss_input* in) {
  if (in->ended || in->failed) return;
  std::size_t kept = static_cast<std::size_t>(in->end - in->next);
  std::memmove(in->block, in->next, kept);
  std::size_t want = in->block_size - kept;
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

// Output left before the limit.
std::uint64_t to_limit(const lzss_window* w) {
  return w->limit - (w->base + w->pos);
}

// Hands on everything not yet handed on, in calls of at most `chunk` bytes.
bool emit(lzss_window* w) {
  while (w->emitted < w->pos) {
    std::size_t size = std::min(w->pos - w->emitted, w->chunk);
    if (!w->sink->write(w->sink->context, w->data + w->emitted, size)) return false;
    w->emitted += size;
  }
  return true;
}

// Hands on the pending output and keeps only the history a copy can reach. Callers make sure the
// window holds more than that: they slide only when less than a group's or a copy's room is left.
bool slide(lzss_window* w) {
  if (!emit(w)) return false;
  std::memmove(w->data, w->data + w->pos - max_distance, max_distance);
  w->base += w->pos - max_distance;
  w->pos = w->emitted = max_distance;
  return true;
}

// A 16-byte step through a temporary, so that source and destination may overlap.
inline void copy_16(unsigned char* dst, const unsigned char* src) {
  unsigned char step[16];
  std::memcpy(step, src, 16);
  std::memcpy(dst, step, 16);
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
// up to copy_overrun bytes past it. The furthest comes from the doubling steps at distance 3: steps
// at 0, 3 and 9 store up to byte 25, and a count of 4 ends at byte 4, 21 before it (distance 2, count
// 3: 19). Elsewhere a last 16-byte step may start on the copy's last byte, 15 before its end; memset
// and memcpy store nothing past it. (A literal's 8-byte store in the item loop reaches 7 past.)
inline void copy_match(unsigned char* dst, std::size_t distance, std::size_t count) {
  const unsigned char* src = dst - distance;
  if (count <= 16 && count <= distance) {
    // Only the first `count` bytes count, and those are final before the step.
    copy_16(dst, src);
  } else if (distance >= 16) {
    if (distance >= count && count > 256)
      std::memcpy(dst, src, count);
    else
      copy_in_steps_of_16(dst, src, count);
  } else if (distance == 1) {
    std::memset(dst, *src, count);
  } else {
    // The output repeats with period `distance`, so it also repeats with any multiple of it. Each step
    // makes the final stretch twice as long, until a multiple of at least 16 bytes (at most 30) is
    // laid down; the rest goes wide at that distance. Bytes a step takes from beyond the final ones
    // land beyond them too, and the next step overwrites them.
    std::size_t period = distance;
    unsigned char* p = dst;
    do {
      copy_16(p, p - period);
      p += period;
      period *= 2;
    } while (period < 16);
    std::size_t done = static_cast<std::size_t>(p - dst);
    if (count > done) copy_in_steps_of_16(p, p - period, count - done);
  }
}

enum group_end { group_done, group_input_ended, group_out_of_memory, group_sink_refused };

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

void report_negative_start(lzss_window* w) {
  w->damaged = true;
  if (w->sink->damaged_copy != nullptr) w->sink->damaged_copy(w->sink->context);
}

// Groups while a whole group's input is buffered (max_group_input) and a whole group's output fits in
// the window, under the limit and within the pending chunk (max_group_output): nothing is checked but,
// while the window may still hold less than the history a copy can reach, the copy's start. Literals
// before an item go over in one 8-byte store; what it puts past them the item overwrites.
template <bool check_start>
void decode_groups_unchecked(lzss_input* in, lzss_window* w) {
  const unsigned char* ip = in->next;
  const unsigned char* const input_last = in->end - max_group_input;
  unsigned char* const base = w->data;
  unsigned char* op = base + w->pos;
  // The last window position a group may start at.
  std::size_t last = w->capacity - max_group_output;
  if (w->chunk <= last - w->emitted) last = w->emitted + w->chunk - 1;
  last = static_cast<std::size_t>(std::min<std::uint64_t>(last, w->limit - w->base - max_group_output));
  unsigned char* const output_last = base + last;

  do {
    // Eight literals, common where nothing repeats, go in one step.
    const unsigned flag_byte = *ip++;
    if (flag_byte == 0) {
      std::memcpy(op, ip, 8);
      op += 8;
      ip += 8;
      continue;
    }
    std::uint32_t flags = std::uint32_t{flag_byte} << 24;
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
      const unsigned b0 = ip[0];
      if (b0 >= 0x20) {
        count = (b0 >> 4) + 1;
        distance = (((b0 & 0x0Fu) << 8) | ip[1]) + 1;
        ip += 2;
        // Most items of text: a short copy whose bytes are final before its one step. Handled here,
        // not in copy_match, so that it costs one compare.
        if (!check_start && distance >= count) {
          copy_16(op, op - distance);
          op += count;
          if (remaining == 0) break;
          continue;
        }
      } else {
        ip += parse_copy(ip, &count, &distance);
      }
      if (check_start && distance > static_cast<std::size_t>(op - base)) {
        report_negative_start(w);
      } else {
        copy_match(op, distance, count);
        op += count;
      }
      if (remaining == 0) break;
    }
  } while (!check_start && ip <= input_last && op <= output_last);
  in->next = ip;
  w->pos = static_cast<std::size_t>(op - base);
}

// One flag byte and its items near the end of the input, of the window or of the limit: every read
// and every write is checked first, and the window slides as needed.
group_end decode_group_checked(lzss_input* in, lzss_window* w) {
  const unsigned char* ip = in->next;
  const unsigned char* const iend = in->end;
  group_end how = group_done;

  if (ip == iend) return group_input_ended;
  unsigned flags = *ip++;
  for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
    if (ip == iend) {
      how = group_input_ended;
      break;
    }
    if ((flags & bit) == 0) {
      if (to_limit(w) == 0) return group_out_of_memory;
      if (w->pos == w->capacity && !slide(w)) return group_sink_refused;
      w->data[w->pos++] = *ip++;
      continue;
    }
    if (static_cast<std::size_t>(iend - ip) < copy_item_size(*ip)) {
      how = group_input_ended;
      break;
    }
    std::size_t count;
    std::size_t distance;
    ip += parse_copy(ip, &count, &distance);
    if (distance > w->pos) {
      report_negative_start(w);
      continue;
    }
    if (count > to_limit(w)) return group_out_of_memory;
    if (count > w->capacity - w->pos && !slide(w)) return group_sink_refused;
    copy_match(w->data + w->pos, distance, count);
    w->pos += count;
  }
  in->next = ip;
  return how;
}

// Decodes the tokens after the prologue until the input ends or something stops it.
lzss_result decode_tokens(lzss_input* in, lzss_window* w) {
  for (;;) {
    if (buffered(in) < max_group_input) refill(in);
    if (in->failed) return lzss_read_error;
    if (buffered(in) == 0) return lzss_complete;
    if (w->pos - w->emitted >= w->chunk && !emit(w)) return lzss_sink_refused;
    if (w->capacity - w->pos < max_group_output && !slide(w)) return lzss_sink_refused;
    if (buffered(in) >= max_group_input && to_limit(w) >= max_group_output) {
      // Once the window holds the history a copy can reach, no copy starts before index 0.
      if (w->pos >= max_distance)
        decode_groups_unchecked<false>(in, w);
      else
        decode_groups_unchecked<true>(in, w);
      continue;
    }
    switch (decode_group_checked(in, w)) {
      case group_done:
        break;
      case group_out_of_memory:
        return lzss_out_of_memory;
      case group_sink_refused:
        return lzss_sink_refused;
      case group_input_ended:
        // A group cut short by the end of the input ends the stream, even if bytes were left in the
        // block: the checked decoder only stops early when fewer bytes remain than the item needs.
        return lzss_complete;
    }
  }
}

}  // namespace

lzss_result lzss_decode_stream(std::FILE* stream, const lzss_sink& sink, const lzss_stream_options& options) {
  const std::size_t block_size = std::clamp(options.input_block, max_group_input, lzss_max_input_block);
  // No more than max_length is ever pending, so a larger chunk would hand on the same calls. Held to
  // it, the sizes add up without wrapping, as they did for a chunk near SIZE_MAX: the window came out
  // too small for what was written into it.
  const std::size_t chunk = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(options.chunk, 1, std::max<std::uint32_t>(options.max_length, 1)));
  const std::uint64_t size = std::uint64_t{block_size} + max_distance + std::max(chunk, min_pending_room) +
                             max_group_output + copy_slack;
  // What a 32-bit size_t cannot count cannot be allocated either.
  if (size > SIZE_MAX) return lzss_out_of_memory;
  const std::size_t capacity = max_distance + std::max(chunk, min_pending_room) + max_group_output;
  // One allocation for both, too big for the stack of every thread a caller might use.
  auto* memory = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
  if (memory == nullptr) return lzss_out_of_memory;

  lzss_input in{stream, memory, memory, memory, block_size, false, false};
  lzss_window w{memory + block_size, 0, 0, capacity, 0, options.max_length, chunk, &sink, false};
  refill(&in);

  lzss_result how = lzss_complete;
  // A bad type byte wins over a read error further on, which a byte-wise reader would never meet.
  if (buffered(&in) <= header_size) {
    how = in.failed ? lzss_read_error : lzss_not_compressed;
  } else if (in.next[header_size] != type_byte) {
    how = lzss_not_compressed;
  } else if (header_size > w.limit) {
    how = lzss_out_of_memory;
  } else {
    std::memcpy(w.data, in.next, header_size);
    w.pos = header_size;
    in.next += std::min(buffered(&in), prologue_size);
    how = decode_tokens(&in, &w);
    if (how == lzss_complete && !emit(&w)) how = lzss_sink_refused;
    if (how == lzss_complete && w.damaged) how = lzss_damaged;
  }
  std::free(memory);
  return how;
}

void lzss_print_damaged_copy(void*) {
  std::printf("Error:  Copy start index is < 0, this probably is wrong.\n");
  std::printf("Copying uninitialized data?  I think not!\n");
}

void lzss_print_failure(lzss_result how) {
  if (how == lzss_out_of_memory) std::printf("Unable to allocate memory.\n");
  if (how == lzss_not_compressed) std::printf("Input file does not appear to be LZSS compressed.\n");
}

namespace {

// decode_lzss_stuff's output: one block that grows by doubling, as the whole output must be returned.
struct collected {
  unsigned char* data;
  std::size_t size;
  std::size_t capacity;
  std::size_t limit;  // the core never hands on more than this
};

// Clearing and mapping the fresh pages of a large block costs more than copying into them, one fault
// per 4 KiB page; asking for transparent huge pages makes that one per 2 MiB. Only a hint: where it is
// not taken, nothing changes.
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

bool collect(void* context, const unsigned char* data, std::size_t size) {
  auto* out = static_cast<collected*>(context);
  if (size > out->capacity - out->size) {
    // Doubled in 64 bits and held to the limit: on a 32-bit system twice 2 GiB does not fit in size_t.
    std::uint64_t capacity = std::max<std::uint64_t>(out->capacity, initial_capacity);
    while (capacity < std::uint64_t{out->size} + size) capacity *= 2;
    capacity = std::min<std::uint64_t>(capacity, out->limit);
    void* grown = std::realloc(out->data, static_cast<std::size_t>(capacity));
    if (grown == nullptr) return false;
    out->data = static_cast<unsigned char*>(grown);
    out->capacity = static_cast<std::size_t>(capacity);
    advise_huge_pages(out->data, out->capacity);
  }
  std::memcpy(out->data + out->size, data, size);
  out->size += size;
  return true;
}

}  // namespace

unsigned char* decode_lzss_stuff(std::FILE* stream, std::uint32_t* out_length, lzss_result* result,
                                 std::uint32_t max_length) {
  collected out{nullptr, 0, 0, max_length};
  lzss_sink sink{&out, collect, lzss_print_damaged_copy};
  lzss_stream_options options;
  options.max_length = max_length;
  // The first block is taken before anything is read, so that a system without it fails first.
  out.capacity = std::min<std::size_t>(initial_capacity, max_length);
  out.data = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(out.capacity, 1)));
  lzss_result how = out.data == nullptr ? lzss_out_of_memory : lzss_decode_stream(stream, sink, options);
  // Here the sink refuses only when the block cannot grow.
  if (how == lzss_sink_refused) how = lzss_out_of_memory;
  if (result != nullptr) *result = how;
  if (how != lzss_complete && how != lzss_damaged) {
    lzss_print_failure(how);
    std::free(out.data);
    return nullptr;
  }
  if (out_length != nullptr)
    *out_length = static_cast<std::uint32_t>(out.size);
  else
    std::printf("Hey, invalid length pointer supplied!\n");
  return out.data;
}
