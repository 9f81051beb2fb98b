// The match finder: hash chains over the last 4,096 positions, each entry with a skip past sources
// preceded by the same byte, and the search for the longest match at each position. Why its shortcuts
// find the longest match exactly is in the essay that opens EnLZSS.cpp.
#pragma once

#include "base/BulkMemory.h"
#include "enlzss/EncodeBasics.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace lzss_internal {

// The byte before a position past the input's first, which has none: the chains that keep skips
// leave that one out.
inline int preceding_after_first(const unsigned char* b, std::int32_t pos) {
  return b[pos - 1];
}

inline std::uint32_t load_le32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// How many bytes from a and b agree, at most `limit`. A machine word at a time: on 32-bit builds a
// 64-bit compare would be two, with a longer way to the first differing byte.
inline std::uint32_t common_length(const unsigned char* a, const unsigned char* b, std::uint32_t limit) {
  using word = std::uintptr_t;
  constexpr std::uint32_t size = sizeof(word);
  std::uint32_t n = 0;
  while (limit - n >= size) {
    word x, y;
    std::memcpy(&x, a + n, size);
    std::memcpy(&y, b + n, size);
    if (x != y) {
      const word diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
      else
        return n + static_cast<std::uint32_t>(std::countl_zero(diff)) / 8;
    }
    n += size;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The chains, each keyed by the first `gram` bytes at a position: by 3 bytes, which answers whether a
// copy of exactly 3 is possible when nothing longer is, and by 4 to 8 bytes, of which a search for a
// match longer than `length` walks the one of the longest gram not above length + 1, where fewest
// sources share the gram and all that can beat it are. Tables of 8-byte integers are why every gram up
// to 8 has its chain: their zeros make matches of 5 to 7 bytes that hundreds of sources in the window
// share 4 or 5 bytes of. A chain by 16 bytes was dropped: its shorter walks for long matches saved less
// than linking every position into it cost, on every kind of data measured, tables of 16-byte records
// sharing 8 bytes included.
constexpr std::uint32_t min_gram = 3;
constexpr std::uint32_t max_gram = 8;
constexpr std::size_t chain_count = max_gram - min_gram + 1;
static_assert(chain_count == 6, "hash_grams keys each chain by name");

// Heads per chain: up to 2^16, fewer for small inputs, which would spend their time clearing them. At
// most 4,096 positions are live in a chain, yet smaller tables were slower on real text (a quarter at
// 2^13 heads): each stranger in a walk costs a load from afar, and they cost more than the bigger
// tables' cache misses, which the heads fetched ahead hide.
constexpr int max_hash_bits = 16;

// The chains' keys at p (available bytes from p on), chain by chain, as indices into one table of
// 2^bits heads per chain. 32-bit arithmetic only, which the
// 32-bit build does in one multiply where a 64-bit product takes three. The hashes may collide freely:
// a walk compares every source it takes, so they decide only how many strangers it meets, never which
// match is found.
inline void hash_grams(const unsigned char* p, std::uint32_t available, int bits,
                       std::uint32_t (&hash)[chain_count]) {
  std::uint32_t low, high;
  if (available >= 8) {
    low = load_le32(p);
    high = load_le32(p + 4);
  } else {
    unsigned char padded[8] = {};
    std::memcpy(padded, p, std::min<std::uint32_t>(available, 8));
    low = load_le32(padded);
    high = load_le32(padded + 4);
  }
  const int shift = 32 - bits;
  constexpr std::uint32_t k1 = 0x9E3779B1u, k2 = 0x85EBCA77u;
  const std::uint32_t four = low * k1;
  hash[0] = ((low & 0xFFFFFF) * k1) >> shift;
  hash[1] = (four >> shift) + (1u << bits);
  hash[2] = ((four ^ (high & 0xFF) * k2) >> shift) + (2u << bits);
  hash[3] = ((four ^ (high & 0xFFFF) * k2) >> shift) + (3u << bits);
  hash[4] = ((four ^ (high & 0xFFFFFF) * k2) >> shift) + (4u << bits);
  hash[5] = ((four ^ high * k2) >> shift) + (5u << bits);
}

// An entry older than every window, for chains without one.
constexpr std::int32_t no_entry = std::numeric_limits<std::int32_t>::min() / 2;

struct chain_link {
  std::int32_t prev;
  // The next older entry whose preceding byte differs from this entry's (the 3-byte chain keeps none).
  std::int32_t skip;
};

// Equal to no entry's preceding byte: at a fresh start no source is passed by.
constexpr int no_preceding = 257;

// The forward pass over a range of positions: the chains over the last 4,096 positions and the
// furthest-reaching match known.
class match_finder {
 public:
  match_finder(const unsigned char* b, std::uint32_t end)
      : b_(b),
        end_(end),
        bits_(std::clamp(static_cast<int>(std::bit_width(end)), 8, max_hash_bits)),
        heads_(bulk_heads(chain_count << bits_)),
        links_(chain_count * window) {
    if (!links_) throw std::bad_alloc();
    std::fill_n(links_.Get(), links_.Size(), chain_link{no_entry, no_entry});
  }

  // Empties the chains, for a pass elsewhere in the same input.
  void clear() {
    std::fill_n(heads_.Get(), heads_.Size(), no_entry);
    fresh_start_ = 0;
    hashed_ahead_ = not_hashed;
    first_linked_ = false;
  }

  // The longest match at each position of input positions [from, to), a part that starts at 0 or
  // mid-input, which then first links the window before it: written for data positions to `table`,
  // but for the positions inside long stretches, which go to `carried` as runs and whose entries are
  // left untouched.
  void search_part(std::uint32_t from, std::uint32_t to, std::uint32_t* table,
                   std::vector<carried_run>* carried) {
    if (from > 0) link_window(from - std::min(from, window), from);
    find(from, to, table, carried);
  }

 private:
  // Links positions [from, to) without searching them: the window of a pass that starts at `to`, which
  // then knows no match carried over and so passes no source by at its first position.
  void link_window(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) link(i);
    fresh_start_ = to;
  }

  void find(std::uint32_t from, std::uint32_t to, std::uint32_t* table, std::vector<carried_run>* carried) {
    // Header positions are searched too, so that the match known is right at the first data byte.
    known_match known;
    for (std::uint32_t i = from; i < to; ++i) {
      const std::uint32_t available = end_ - i;
      std::uint32_t length = known.reach > i ? known.reach - i : 0;
      if (i > known.found_at && known.reach - known.found_at >= window && length >= known.distance) {
        // Inside a stretch of period `distance` that a search found at least a window long, the
        // carried-over match is the longest (see the essay), so there is nothing to search.
        i = pass_stretch(i, to, length, known, table, carried);
        continue;
      }
      std::uint32_t hash[chain_count];
      keys_at(i, available, hash);
      if (length < available) search_chains(i, available, hash, &length, &known);
      if (length < min_count && available >= min_count) search_three(i, hash, &length, &known);
      insert(i, hash);
      record(i, length, known.distance, table);
    }
  }

  chain_link* links(std::size_t c) { return links_.Get() + c * window; }

  // The heads, emptied. The largest tables, 1.5 MiB, are given a whole huge page: cleared page by
  // page, 384 small ones cost more than the search of a megabyte of text on some systems.
  static TBulkArray<std::int32_t> bulk_heads(std::size_t count) {
    TBulkArray<std::int32_t> heads(count, TBulkSize::AtLeastHugePage);
    if (!heads) throw std::bad_alloc();
    std::fill_n(heads.Get(), heads.Size(), no_entry);
    return heads;
  }

  // The furthest-reaching match known, as its end and distance, and where a search found it.
  struct known_match {
    std::uint32_t reach = 0;
    std::uint32_t distance = 0;
    std::uint32_t found_at = 0;
  };

  static std::int32_t oldest_source(std::uint32_t i) {
    return static_cast<std::int32_t>(i) - static_cast<std::int32_t>(window);
  }

  // The entry of input position i, if it is a data position.
  static void record(std::uint32_t i, std::uint32_t length, std::uint32_t distance, std::uint32_t* table) {
    if (i >= header_size)
      table[data_position(i)] = length >= min_count ? lzss_match(std::min(length, max_count), distance) : 0;
  }

  // Position i inside a long stretch, whose match known is `length` long: only the last 4,096 positions
  // before the next search can be its sources, so only those are linked, and the rest of the stretch
  // with a count of 3 or more is passed at once as a carried run. Returns the last position passed.
  std::uint32_t pass_stretch(std::uint32_t i, std::uint32_t to, std::uint32_t length,
                             const known_match& known, std::uint32_t* table,
                             std::vector<carried_run>* carried) {
    const std::uint32_t reach = known.reach, distance = known.distance;
    const std::uint32_t last = reach - std::max(distance, min_count);  // the last with a count of 3 up
    // The first position a later search can reach back to.
    const std::uint32_t first_source = reach - distance + 1 > window ? reach - distance + 1 - window : 0;
    if (i >= header_size && i <= last) {
      const std::uint32_t stop = std::min(last, to - 1);
      carried->push_back({data_position(i), data_position(stop), data_position(reach), distance});
      if (std::max(i, first_source) <= stop) link_stretch(std::max(i, first_source), stop, known);
      return stop;
    }
    record(i, length, distance, table);
    if (i >= first_source) link(i);
    return i;
  }

  // The chains' keys at i, and the next position's, whose heads are fetched while i searches: memory
  // latency, not work, is much of a search in data that mostly does not repeat.
  void keys_at(std::uint32_t i, std::uint32_t available, std::uint32_t (&hash)[chain_count]) {
    if (hashed_ahead_ == i)
      std::memcpy(hash, ahead_, sizeof hash);
    else
      hash_at(i, available, hash);
    if (available > 1) {
      hash_at(i + 1, available - 1, ahead_);
      hashed_ahead_ = i + 1;
      for (std::size_t c = 0; c < chain_count; ++c) __builtin_prefetch(&heads_.Get()[ahead_[c]]);
    }
  }

  // A match at i longer than `length`, from the longest-keyed chain that holds every source that can
  // beat it; none can beat a match that reaches the end.
  void search_chains(std::uint32_t i, std::uint32_t available, const std::uint32_t (&hash)[chain_count],
                     std::uint32_t* length_io, known_match* known) {
    const unsigned char* const b = b_;
    std::uint32_t length = *length_io;
    const std::uint32_t gram = std::min({std::max(length + 1, 4u), max_gram, available});
    if (gram < 4) return;
    const std::int32_t oldest = oldest_source(i);
    const std::size_t c = gram - min_gram;
    const chain_link* const l = links(c);
    // Only a pass's first position can be the input's first.
    const int passed_by =
        i == fresh_start_ ? no_preceding : preceding_after_first(b, static_cast<std::int32_t>(i));
    // At most one source per position of the window.
    std::int32_t* const newest = sources_.get();
    std::int32_t* oldest_taken = newest;
    // A source that differs at the byte where the match known stops can beat no match the search
    // will know, since it only grows: it is left out at once.
    const unsigned char stop_byte = b[i + length];
    for (std::int32_t s = heads_.Get()[hash[c]]; s >= oldest;) {
      if (preceding_after_first(b, s) == passed_by) {
        s = l[static_cast<std::uint32_t>(s) & window_mask].skip;
        continue;
      }
      if (b[static_cast<std::uint32_t>(s) + length] == stop_byte) *oldest_taken++ = s;
      s = l[static_cast<std::uint32_t>(s) & window_mask].prev;
    }
    // The input's first position, left out of these chains, is taken last, as the oldest, where the
    // walk would have come to it: it is in the window and shares the chain's key.
    if (oldest <= 0 && first_linked_ && first_keys_[c] == hash[c] && b[length] == stop_byte)
      *oldest_taken++ = 0;
    std::uint32_t distance = known->distance;
    for (const std::int32_t* it = oldest_taken; it != newest && length < available;) {
      --it;
      const unsigned char* source = b + *it;
      std::uint32_t n;
      if (length >= 4) {
        // Only a source that also agrees at the byte where the best match stops can beat it.
        if (source[length] != b[i + length]) continue;
        // Nor one that disagrees where the best match's own source stopped: a source `ahead` bytes
        // after it meets that byte `ahead` sooner. After a byte seen nowhere in a periodic stretch,
        // where nothing is passed by, this turns down at once the thousands of sources that each
        // would be compared for thousands of bytes.
        const std::int32_t ahead = *it - static_cast<std::int32_t>(i - distance);
        if (ahead > 0 && static_cast<std::uint32_t>(ahead) <= length &&
            source[length - static_cast<std::uint32_t>(ahead)] !=
                b[i + length - static_cast<std::uint32_t>(ahead)])
          continue;
        if (common_length(source, b + i, length) != length) continue;
        n = length + 1 + common_length(source + length + 1, b + i + length + 1, available - length - 1);
      } else {
        n = common_length(source, b + i, available);
        if (n <= length) continue;
      }
      length = n;
      distance = i - static_cast<std::uint32_t>(*it);
      *known = {i + length, distance, i};
    }
    *length_io = length;
  }

  // Nothing of 4 bytes or more at i: any source of the same 3 bytes gives a copy of exactly 3.
  void search_three(std::uint32_t i, const std::uint32_t (&hash)[chain_count], std::uint32_t* length,
                    known_match* known) {
    const std::int32_t oldest = oldest_source(i);
    const chain_link* const l = links(0);
    for (std::int32_t s = heads_.Get()[hash[0]]; s >= oldest;
         s = l[static_cast<std::uint32_t>(s) & window_mask].prev) {
      if (std::memcmp(b_ + s, b_ + i, min_count) == 0) {
        *length = min_count;
        *known = {i + min_count, i - static_cast<std::uint32_t>(s), i};
        return;
      }
    }
  }

  // Links position i, whose keys are `hash`, into every chain its bytes reach. Entries too old for the
  // next position's window are not linked, so that a walk never follows a slot the ring has since given
  // to a newer position.
  void insert(std::uint32_t i, const std::uint32_t (&hash)[chain_count]) {
    if (i == 0) {
      // Into the chain by 3 bytes only, which keeps no skips: every entry of the others then has a
      // preceding byte, which their links and walks read without a test. search_chains takes this
      // position where it would have been.
      std::memcpy(first_keys_, hash, sizeof first_keys_);
      first_linked_ = true;
      return link_behind(links(0), &heads_.Get()[hash[0]], 0);
    }
    if (end_ - i >= max_gram)
      insert_into<chain_count>(i, hash);
    else
      for (std::size_t c = chain_count; c-- > 0;)
        if (end_ - i >= min_gram + c) return insert_into(i, hash, c + 1);
  }

  // Into the first `count` chains: a constant count unrolls the loop.
  template <std::size_t Count = 0>
  void insert_into(std::uint32_t i, const std::uint32_t (&hash)[chain_count], std::size_t count = Count) {
    const auto pos = static_cast<std::int32_t>(i);
    const int before = preceding_after_first(b_, pos);
    std::int32_t* const heads = heads_.Get();
    link_behind(links(0), &heads[hash[0]], pos);
    for (std::size_t c = 1; c < (Count != 0 ? Count : count); ++c)
      link_with_skip(links(c), &heads[hash[c]], pos, before);
  }

  // Position pos at the head of the chain by 3 bytes `l`, whose head for pos's key is `head`.
  static void link_behind(chain_link* l, std::int32_t* head, std::int32_t pos) {
    l[static_cast<std::uint32_t>(pos) & window_mask].prev =
        *head > pos - static_cast<std::int32_t>(window) ? *head : no_entry;
    *head = pos;
  }

  // The same in a chain that keeps skips, for a position past the first, preceded by `before`.
  void link_with_skip(chain_link* l, std::int32_t* head, std::int32_t pos, int before) const {
    chain_link& entry = l[static_cast<std::uint32_t>(pos) & window_mask];
    // Without branches: whether the head is still in the window is as good as random in text.
    const bool live = *head > pos - static_cast<std::int32_t>(window);
    const std::int32_t old = live ? *head : pos;  // when not live, any position past the first
    const std::int32_t skip_old = l[static_cast<std::uint32_t>(old) & window_mask].skip;
    entry.prev = live ? old : no_entry;
    entry.skip = !live ? no_entry : preceding_after_first(b_, old) != before ? old : skip_old;
    *head = pos;
  }

  void link(std::uint32_t i) {
    std::uint32_t hash[chain_count];
    hash_at(i, end_ - i, hash);
    insert(i, hash);
  }

  // Links positions [from, last] of a stretch of period `known.distance`, which the match known
  // carries from known.found_at to known.reach. In short periods, linking is all that is done there,
  // and most of it repeats: a position whose 8 bytes and preceding byte are those one period before it
  // has that position's keys, and in a chain where each phase of the period has a key of its own, it
  // goes right behind that position with the same skip. So the first period is linked as anywhere, then
  // each chain a phase at a time.
  void link_stretch(std::uint32_t from, std::uint32_t last, const known_match& known) {
    periodic_span span;
    span.period = known.distance;
    span.first = std::max(from + span.period, known.found_at + 1);
    span.last = std::min(last, known.reach - max_gram);
    if (span.period > max_phases || known.reach < max_gram || span.first > span.last) {
      link_range(from, last);
      return;
    }
    link_first_period(from, &span);
    for (std::size_t c = 0; c < chain_count; ++c) {
      if (phases_apart(span, c))
        span.own[span.own_count++] = c;
      else
        link_shared_chain(span, c);
    }
    link_own_chains(span);
    link_range(span.last + 1, last);
  }

  // The longest period whose phases' keys link_stretch keeps.
  static constexpr std::uint32_t max_phases = 8;

  // The part of a stretch that link_stretch links a period at a time: positions [first, last], each
  // with the 8 bytes of the one `period` before it; the keys of each phase φ, those of first − period + φ;
  // and the chains where every phase has a key of its own.
  struct periodic_span {
    std::uint32_t period, first, last;
    std::uint32_t keys[max_phases][chain_count];
    std::size_t own[chain_count];
    std::size_t own_count = 0;
  };

  void link_range(std::uint32_t from, std::uint32_t last) {
    for (std::uint32_t k = from; k <= last; ++k) link(k);
  }

  // The positions before the span, linked as anywhere; the last period of them gives the phases' keys.
  void link_first_period(std::uint32_t from, periodic_span* span) {
    for (std::uint32_t k = from; k < span->first; ++k) {
      std::uint32_t hash[chain_count];
      hash_at(k, end_ - k, hash);
      insert(k, hash);
      if (k + span->period >= span->first)
        std::memcpy(span->keys[k + span->period - span->first], hash, sizeof hash);
    }
  }

  static bool phases_apart(const periodic_span& span, std::size_t c) {
    for (std::uint32_t phase = 1; phase < span.period; ++phase)
      for (std::uint32_t other = 0; other < phase; ++other)
        if (span.keys[phase][c] == span.keys[other][c]) return false;
    return true;
  }

  // Chain c in the span where phases share a key, or collide: each position linked as anywhere.
  void link_shared_chain(const periodic_span& span, std::size_t c) {
    std::int32_t* const heads = heads_.Get();
    std::uint32_t phase = 0;
    for (std::uint32_t k = span.first; k <= span.last; ++k) {
      const auto pos = static_cast<std::int32_t>(k);
      if (c == 0)
        link_behind(links(0), &heads[span.keys[phase][0]], pos);
      else
        link_with_skip(links(c), &heads[span.keys[phase][c]], pos, preceding_after_first(b_, pos));
      phase = phase + 1 == span.period ? 0 : phase + 1;
    }
  }

  // The chains where each phase has a key of its own: every entry a period behind, with its phase's
  // skip, and the last of each phase at the head of its key's chain.
  void link_own_chains(const periodic_span& span) {
    const std::uint32_t d = span.period;
    const std::size_t own_count = span.own_count;
    std::int32_t skips[max_phases][chain_count];
    for (std::uint32_t phase = 0; phase < d; ++phase)
      for (std::size_t j = 0; j < own_count; ++j)
        skips[phase][j] = links(span.own[j])[(span.first - d + phase) & window_mask].skip;
    // Position by position; where that is every chain, as in most periods, with a loop the compiler
    // unrolls.
    chain_link* const all = links_.Get();
    auto fill = [&](auto chains) {
      std::uint32_t phase = 0;
      for (std::uint32_t k = span.first; k <= span.last; ++k) {
        chain_link* const entry = all + (k & window_mask);
        const auto prev = static_cast<std::int32_t>(k - d);
        for (std::size_t j = 0; j < chains(); ++j) entry[span.own[j] * window] = {prev, skips[phase][j]};
        phase = phase + 1 == d ? 0 : phase + 1;
      }
    };
    if (own_count == chain_count)
      fill([] { return chain_count; });
    else
      fill([own_count] { return own_count; });
    std::int32_t* const heads = heads_.Get();
    for (std::uint32_t phase = 0; phase < d && span.first + phase <= span.last; ++phase) {
      const std::uint32_t last_of_phase = span.last - (span.last - span.first - phase) % d;
      for (std::size_t j = 0; j < own_count; ++j)
        heads[span.keys[phase][span.own[j]]] = static_cast<std::int32_t>(last_of_phase);
    }
  }

  // The keys at i. The largest tables, which all inputs of 32 KiB or more have, get a copy of their
  // own where the shift and the chains' offsets are constants.
  void hash_at(std::uint32_t i, std::uint32_t available, std::uint32_t (&hash)[chain_count]) const {
    if (bits_ == max_hash_bits)
      hash_grams(b_ + i, available, max_hash_bits, hash);
    else
      hash_grams(b_ + i, available, bits_, hash);
  }

  // Where no keys were hashed ahead.
  static constexpr std::uint32_t not_hashed = 0xFFFFFFFF;

  const unsigned char* b_;
  std::uint32_t end_;
  int bits_;
  TBulkArray<std::int32_t> heads_;         // chain by chain, 2^bits_ each
  TBulkArray<chain_link> links_;           // chain by chain, a ring of 4,096 each
  std::uint32_t ahead_[chain_count] = {};  // the keys at hashed_ahead_
  std::uint32_t hashed_ahead_ = not_hashed;
  std::unique_ptr<std::int32_t[]> sources_{new std::int32_t[window]};  // one search's, newest first
  std::uint32_t fresh_start_ = 0;
  bool first_linked_ = false;              // whether the input's first position was linked,
  std::uint32_t first_keys_[chain_count];  // with these keys
};

}  // namespace lzss_internal
