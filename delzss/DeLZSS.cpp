// Type-0x11 LZ decoder: the streaming core, which decodes groups of items into the output window.
//
// Which path runs when (decode_tokens, once per pass):
//   1. Input is refilled once fewer bytes than a whole group's are buffered; none left is the end.
//   2. Output goes to the sink once a chunk is pending; the window slides once less than a whole
//      group's room is left in it.
//   3. With a whole group's input buffered and a whole group's output allowed before the limit, the
//      fast path runs (decode_groups_fast), reading and writing without bounds checks:
//        - while the window holds less than the history a copy can reach (output index < 4,096),
//          one group at a time, each copy's start checked (copy_starts::checked,
//          group_run::one_group, short_copies::through_copy_match);
//        - after that, groups back to back while input, window, chunk and limit all leave a group's
//          room, short copies in one step from the item loop (copy_starts::trusted,
//          group_run::groups_while_room, short_copies::one_step).
//   4. Otherwise, near the end of the input or the limit, one group by the checked path
//      (decode_group_checked): every read and write checked first, the window sliding as needed.
// Copies are done by copy_match (LzssCopy.h), which stores up to copy_overrun bytes past their end into
// the slack behind the window. Input buffering is in LzssInput, the window and its sink in LzssWindow,
// and decode_lzss_stuff's collector, with all printing, in DecodeLzssStuff.cpp (the texts in Messages.h).
#include "delzss/DeLZSS.h"

#include "delzss/LzssCopy.h"
#include "delzss/LzssFormat.h"
#include "delzss/LzssInput.h"
#include "delzss/LzssWindow.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lzss_internal {
namespace {

// A group is a flag byte and at most eight items of at most four bytes, and the literals' 8-byte load
// may reach 7 bytes past the group. With this much input buffered a group decodes without checking its
// reads, and with this much room left in the window it cannot fill it.
constexpr std::size_t max_group_input = 1 + 8 * max_copy_item + 7;
constexpr std::size_t max_group_output = 8 * max_copy_count;
// Copies store up to copy_overrun bytes past their end; the window is that much larger than its
// capacity, so those stores stay inside it. Bytes stored there are never handed on.
constexpr std::size_t copy_slack = copy_overrun;
// The window holds the history a copy may reach, the output not yet handed on, and a whole group.
// Pending output below this much never forces a slide, so a small chunk does not mean a small window.
constexpr std::size_t min_pending_room = 256 * 1024;

// The fast path's directives, each for one thing it may take for granted.
enum class copy_starts {
  checked,  // the window may hold less than a copy's reach: a copy may start before index 0
  trusted,  // the window holds a copy's whole reach: no copy starts before index 0
};
enum class group_run {
  one_group,          // one group, then back to the caller, who looks at the history again
  groups_while_room,  // group after group while input, window, chunk and limit leave a group's room
};
enum class short_copies {
  through_copy_match,  // every copy goes through the one copy_match (and its start check)
  one_step,            // a short copy whose bytes are final takes one 16-byte step in the item loop
};

enum group_end { group_done, group_input_ended, group_over_limit, group_sink_refused };

// Groups with their input buffered and their output's room checked once, before them (max_group_input,
// max_group_output): nothing is checked in the loop but, with starts checked, the copy's start.
// Literals before an item go over in one 8-byte store; what it puts past them the item overwrites.
template <copy_starts starts, group_run run, short_copies shorts>
void decode_groups_fast(lzss_input* in, lzss_window* w) {
  // The short step skips the start check, so it needs starts that are trusted.
  static_assert(shorts == short_copies::through_copy_match || starts == copy_starts::trusted);
  assert(buffered(in) >= max_group_input);
  assert(w->capacity - w->pos >= max_group_output);
  assert(to_limit(w) >= max_group_output);
  assert(w->pos - w->emitted < w->chunk);
  assert(starts == copy_starts::checked || w->pos >= max_distance);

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
    assert(op <= output_last && ip <= input_last);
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
      ip += parse_copy(ip, &count, &distance);
      // Most items of text: a short copy whose bytes are final before its one step. Handled here,
      // not in copy_match, so that it costs one compare.
      if (shorts == short_copies::one_step && count <= 16 && distance >= count) {
        copy_16(op, op - distance);
        op += count;
      } else if (starts == copy_starts::checked && distance > static_cast<std::size_t>(op - base)) {
        report_negative_start(w);
      } else {
        copy_match(op, distance, count);
        op += count;
      }
      if (remaining == 0) break;
    }
  } while (run == group_run::groups_while_room && ip <= input_last && op <= output_last);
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
      if (to_limit(w) == 0) return group_over_limit;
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
    if (count > to_limit(w)) return group_over_limit;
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
        decode_groups_fast<copy_starts::trusted, group_run::groups_while_room, short_copies::one_step>(in, w);
      else
        decode_groups_fast<copy_starts::checked, group_run::one_group, short_copies::through_copy_match>(in,
                                                                                                         w);
      continue;
    }
    switch (decode_group_checked(in, w)) {
      case group_done:
        break;
      case group_over_limit:
        return lzss_over_limit;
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
}  // namespace lzss_internal

lzss_result lzss_decode_stream(std::FILE* stream, const lzss_sink& sink, const lzss_stream_options& options) {
  using namespace lzss_internal;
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
    how = lzss_over_limit;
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
