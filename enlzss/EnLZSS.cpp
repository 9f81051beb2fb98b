// Type-0x11 LZ encoder: exact longest matches per position, then the parse of least size over them.
//
// Why the parse is the smallest. An item costs its bytes and one flag bit: a literal 9 bits, a copy of
// 3–16 bytes 17, of 17–272 bytes 25, of 273–65,808 bytes 33, whatever its distance. The container is
// 20 + bytes + ceil(items / 8) = 20 + ceil((8·bytes + items) / 8) bytes, so the parse with the fewest
// bits is the smallest container. Any prefix of a match is a match at the same distance, so at data
// position p every count from 3 to L(p), the longest match there, is possible, and no other. With
// c(p) the fewest bits for the data from p on (c(n) = 0),
//   c(p) = min(9 + c(p+1), min over the three forms (a, b, bits) of bits + min c(q), p+a <= q <= p+min(L(p),
//   b)).
// Going from p+1 to p, both ends of each form's range move down by at most one, because
// L(p) <= L(p+1) + 1 (a match at p, less its first byte, is one at p+1). Each range minimum is then a
// sliding window minimum, kept by a deque per form: O(1) amortised per position. (The shortest form's
// deque, over at most 14 positions, is a mask of offsets from p, which a shift moves and an and trims.)
//
// Why the longest matches are exact. Let E be the end of the furthest-reaching match known at p (its
// distance d carries it from p−1 to p). A match at p whose bytes one further back also agree
// (data[q−1] == data[p−1] for its source q) was, one byte longer, a match at p−1, so it ends no later
// than E did. Only sources whose preceding byte differs can reach further; each hash chain entry keeps
// a pointer past the entries behind it with the same preceding byte, so runs and short periods, where
// almost all entries precede alike, are crossed in one step. A source must share the first length + 1
// bytes at p to beat a match of that length, so the chains are keyed by 4, 5, 6, 7 and 8 bytes and
// a search walks the longest-keyed one it may; a chain by 3 bytes answers whether a copy of exactly 3 is
// possible when nothing longer is. Sources are tried oldest first: in a run or a period the oldest source
// usually reaches furthest at once, and the rest are turned down by the one byte at E, where the best so
// far stops matching.
//
// Why long stretches need no search. Say a search at i0 found a match of distance d reaching E, at
// least 4,096 bytes on: the data from i0 − d to E then repeats with period d, and the byte at E breaks
// it. Let S be where that periodic stretch begins, so E − S ≥ 4,096 + d. At a later p with E − p ≥ d,
// suppose a source q in the window matched through E. Its bytes from q to q + (E − p) repeat the period
// too, and overlap the stretch by at least d (q + (E − p) ≥ E − 4,096 ≥ S + d), so the stretch would
// begin at q or before; hence q ≥ S, and the byte at q + (E − p), inside the stretch, equals the one d
// before it, which the match makes the byte at E − d: the byte at E would not break the period. So no
// source beats the carried match there, and such positions are only linked into the chains, and only
// those 4,096 before the next search.
//
// Where a pass starts. A pass that starts mid-input links the 4,096 positions before it and searches its
// first position passing no source by, since it knows no carried match; from there it is exact as the
// first pass is. The counts do not depend on where passes start, a distance may.
//
// Map of the rooms and which path runs when:
//   MatchFinder.h    match_finder: forward, per position: the chain search (search_chains), the 3-byte
//                    search when nothing longer was found (search_three), insertion; inside long
//                    stretches (pass_stretch) insertion or nothing, such positions handed on as
//                    carried runs, not through the table; where the stretch has a short period, the
//                    links repeat a period at a time (link_stretch).
//   ParseChooser.h   parse_chooser: backward, the deques, long stretches at once (choose_from); then
//                    settle, forward, the parse's walk, which chooses the items inside the stretches it
//                    enters and gathers all items, in order, at the table's start.
//   ContainerWriter.h  write_container: forward through the gathered items, the items and flag bytes.
//   EncodeSchedule.h encode_schedule: data of 256 KiB or more in parts of about 1 MiB, searched by as
//                    many threads as the process has CPUs (at most one per part) from the last one on
//                    and chosen behind the searches; less in one part.
// The table of 4 bytes per data byte holds each position's longest match from the search, then the
// chosen item there, then the parse's items gathered; the format's names and item layout are the
// decoder's (delzss/LzssFormat.h).
#include "enlzss/EnLZSS.h"

#include "base/BulkMemory.h"
#include "base/CpuCount.h"
#include "enlzss/ContainerWriter.h"
#include "enlzss/EnLZSSInternal.h"
#include "enlzss/EncodeBasics.h"
#include "enlzss/EncodeSchedule.h"
#include "enlzss/MatchFinder.h"
#include "enlzss/ParseChooser.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

using namespace lzss_internal;

void lzss_find_matches(const unsigned char* b, std::size_t size, std::uint32_t* table, std::size_t split) {
  assert(size >= header_size && size - header_size <= lzss_encode_max_data);
  assert(split == 0 || (split >= header_size && split <= size));
  const auto end = static_cast<std::uint32_t>(size);
  const auto middle = static_cast<std::uint32_t>(split == 0 ? size : split);
  // The encoder's own passes, the carried runs then written out entry by entry.
  std::vector<carried_run> runs;
  match_finder(b, end).search_part(0, middle, table, &runs);
  if (middle != end) match_finder(b, end).search_part(middle, end, table, &runs);
  for (const carried_run& run : runs)
    for (std::uint32_t p = run.low; p <= run.high; ++p) table[p] = lzss_match(run.count_at(p), run.distance);
}

std::uint64_t lzss_choose_parse(std::uint32_t* table, std::size_t count, std::size_t split) {
  const auto n = static_cast<std::uint32_t>(count);
  parse_chooser chooser(table, n, n);
  if (split == 0) {
    chooser.choose_from(0, {});
  } else {
    // As the schedule does: the positions from `split` on first, those below the highest cut under it
    // ahead of their turn, then those between, and the rest taken over.
    const auto at = static_cast<std::uint32_t>(split);
    chooser.choose_from(at, {});
    const std::uint32_t cut = parse_chooser::cut(table, 0, at, {});
    if (cut > 0) {
      parse_chooser below(table, n, cut);
      below.choose_from(0, {});
      chooser.choose_from(cut, {});
      chooser.adopt(below);
    } else {
      chooser.choose_from(0, {});
    }
  }
  const std::uint32_t items = chooser.settle();
  // Each item back at its own position, from the last one down: an item's position is its index or
  // more, so none is overwritten before it is moved.
  std::uint32_t p = static_cast<std::uint32_t>(count);
  for (std::uint32_t k = items; k-- > 0;) {
    const std::uint32_t item_count = lzss_match_count(table[k]);
    p -= item_count == 0 ? 1 : item_count;
    table[p] = table[k];
  }
  return chooser.bits();
}

namespace {

lzss_encode_result encode_on(const unsigned char* input, std::size_t size, unsigned threads,
                             lzss_container* container) {
  if (size < header_size) return lzss_encode_no_header;
  if (size - header_size > lzss_encode_max_data) return lzss_encode_too_large;
  try {
    const auto n = static_cast<std::uint32_t>(size - header_size);
    // Not cleared, as every entry is written before it is read.
    const TBulkArray<std::uint32_t> table(n);
    if (!table) throw std::bad_alloc();
    encode_schedule schedule(input, static_cast<std::uint32_t>(size), table.Get());
    const auto parse = schedule.run(threads);
    const std::size_t container_size = prologue_size + static_cast<std::size_t>((parse.bits + 7) / 8);
    TBulkArray<unsigned char> bytes(container_size + container_slack);
    if (!bytes) throw std::bad_alloc();
    schedule.write(bytes.Get(), container_size);
    *container = {std::move(bytes), container_size};
  } catch (const std::bad_alloc&) {
    return lzss_encode_out_of_memory;
  }
  return lzss_encoded;
}

lzss_encode_result copy_out(lzss_encode_result result, const lzss_container& packed,
                            std::vector<unsigned char>* container) {
  if (result == lzss_encoded) {
    try {
      container->assign(packed.bytes.Get(), packed.bytes.Get() + packed.size);
    } catch (const std::bad_alloc&) {
      return lzss_encode_out_of_memory;
    }
  }
  return result;
}

}  // namespace

lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size, lzss_container* container) {
  return encode_on(input, size, UsableCpuCount(), container);
}

lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size,
                               std::vector<unsigned char>* container) {
  lzss_container packed;
  const lzss_encode_result result = lzss_encode(input, size, &packed);
  return copy_out(result, packed, container);
}

lzss_encode_result lzss_encode_on_threads(const unsigned char* input, std::size_t size, unsigned threads,
                                          std::vector<unsigned char>* container) {
  lzss_container packed;
  const lzss_encode_result result = encode_on(input, size, threads, &packed);
  return copy_out(result, packed, container);
}
