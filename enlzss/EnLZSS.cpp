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
// range, at most 14 positions, is read directly instead: cheaper where, as in text, matches are short.)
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
// Map of the passes: lzss_find_matches (forward, per position: the chain search, the 3-byte search when
// nothing longer was found, insertion; inside long stretches, insertion or nothing) -> parse_chooser
// (backward, the deques; long stretches at once) -> settle (forward, items inside stretches) ->
// write_container (forward, items and flag bytes). The encoder cuts the data into parts of about 1 MiB,
// searched by two threads from the last one on, and chooses behind the searches (encode_schedule); the
// positions of long stretches pass from the search to the choice as carried runs, not through the table.
#include "enlzss/EnLZSS.h"

#include "base/BulkMemory.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t header_size = lzss_encode_header_size;
constexpr std::uint32_t window = 4096;
constexpr std::uint32_t window_mask = window - 1;
constexpr std::uint32_t min_count = 3;
constexpr std::uint32_t max_count = 0xFFFF + 0x111;
constexpr std::uint32_t literal_bits = 9;

struct copy_form {
  std::uint32_t first, last, bits;
};
constexpr copy_form forms[3] = {{3, 16, 17}, {17, 0x110, 25}, {0x111, max_count, 33}};

// The preceding byte of a chain entry; the first byte of the input has none, and differs from all.
inline int preceding(const unsigned char* b, std::int32_t pos) {
  return pos == 0 ? 256 : b[pos - 1];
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

}  // namespace

namespace {

// Data positions [low, high] inside a long stretch, whose counts follow from the stretch's end (each
// min(end − p, 65,808), at least 3) and which share one distance. The encoder keeps such runs apart
// rather than writing their entries: the memory of those entries is then never touched, and the system
// need not clear it.
struct carried_run {
  std::uint32_t low, high, end, distance;
};

// The forward pass over a range of positions: the chains over the last 4,096 positions and the
// furthest-reaching match known.
class match_finder {
 public:
  match_finder(const unsigned char* b, std::uint32_t end)
      : b_(b),
        end_(end),
        bits_(std::clamp(static_cast<int>(std::bit_width(end)), 8, max_hash_bits)),
        heads_(chain_count << bits_, no_entry),
        links_(chain_count * window, {no_entry, no_entry}) {}

  // Empties the chains, for a pass elsewhere in the same input.
  void clear() {
    std::fill(heads_.begin(), heads_.end(), no_entry);
    fresh_start_ = 0;
    hashed_ahead_ = 0xFFFFFFFF;
  }

  // Links positions [from, to) without searching them: the window of a pass that starts at `to`, which
  // then knows no match carried over and so passes no source by at its first position.
  void link_window(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) link(i);
    fresh_start_ = to;
  }

  // The longest match at each position of [from, to), written for data positions to `matches`
  // (indexed from the first data byte), except those that go to `carried` when it is given.
  void find(std::uint32_t from, std::uint32_t to, std::uint32_t* matches,
            std::vector<carried_run>* carried = nullptr);

 private:
  chain_link* links(std::size_t c) { return links_.data() + c * window; }

  // Links position i, whose keys are `hash`, into every chain its bytes reach. Entries too old for the
  // next position's window are not linked, so that a walk never follows a slot the ring has since given
  // to a newer position.
  void insert(std::uint32_t i, const std::uint32_t (&hash)[chain_count]) {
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
    const std::int32_t oldest = pos - static_cast<std::int32_t>(window);
    const std::uint32_t slot = i & window_mask;
    const int before = preceding(b_, pos);
    std::int32_t* const heads = heads_.data();
    chain_link* const links = links_.data();
    {
      std::int32_t& head = heads[hash[0]];
      links[slot].prev = head > oldest ? head : no_entry;
      head = pos;
    }
    for (std::size_t c = 1; c < (Count != 0 ? Count : count); ++c) {
      std::int32_t& head = heads[hash[c]];
      chain_link* const l = links + c * window;
      // Without branches: whether the head is still in the window is as good as random in text.
      const bool live = head > oldest;
      const std::int32_t old = live ? head : 0;
      const std::int32_t skip_old = l[static_cast<std::uint32_t>(old) & window_mask].skip;
      l[slot].prev = live ? old : no_entry;
      l[slot].skip = !live ? no_entry : preceding(b_, old) != before ? old : skip_old;
      head = pos;
    }
  }

  void link(std::uint32_t i) {
    std::uint32_t hash[chain_count];
    hash_grams(b_ + i, end_ - i, bits_, hash);
    insert(i, hash);
  }

  const unsigned char* b_;
  std::uint32_t end_;
  int bits_;
  std::vector<std::int32_t> heads_;        // chain by chain, 2^bits_ each
  std::vector<chain_link> links_;          // chain by chain, a ring of 4,096 each
  std::uint32_t ahead_[chain_count] = {};  // the keys at hashed_ahead_
  std::uint32_t hashed_ahead_ = 0xFFFFFFFF;
  std::unique_ptr<std::int32_t[]> sources_{new std::int32_t[window]};  // one search's, newest first
  std::uint32_t fresh_start_ = 0;
};

// Equal to no entry's preceding byte: at a fresh start no source is passed by.
constexpr int no_preceding = 257;

void match_finder::find(std::uint32_t from, std::uint32_t to, std::uint32_t* matches,
                        std::vector<carried_run>* carried) {
  const unsigned char* const b = b_;
  const std::uint32_t end = end_;
  // The furthest-reaching match known, as its end and distance, and where a search found it. Header
  // positions are searched too, so that it is right at the first data byte.
  std::uint32_t reach = 0;
  std::uint32_t distance = 0;
  std::uint32_t found_at = 0;
  for (std::uint32_t i = from; i < to; ++i) {
    const std::int32_t oldest = static_cast<std::int32_t>(i) - static_cast<std::int32_t>(window);
    const int before = preceding(b, static_cast<std::int32_t>(i));
    const std::uint32_t available = end - i;
    std::uint32_t length = reach > i ? reach - i : 0;
    if (i > found_at && reach - found_at >= window && length >= distance) {
      // Inside a stretch of period `distance` that a search found at least a window long, the
      // carried-over match is the longest (see the opening essay), so there is nothing to search.
      // Only the last 4,096 positions before the next search can be its sources.
      const std::uint32_t last = reach - std::max(distance, min_count);  // the last with a count of 3 up
      if (carried != nullptr && i >= header_size && i <= last) {
        const std::uint32_t stop = std::min(last, to - 1);
        carried->push_back({static_cast<std::uint32_t>(i - header_size),
                            static_cast<std::uint32_t>(stop - header_size),
                            static_cast<std::uint32_t>(reach - header_size), distance});
        for (std::uint32_t k = std::max(i, reach - distance + 1 > window ? reach - distance + 1 - window : 0);
             k <= stop; ++k)
          link(k);
        i = stop;
        continue;
      }
      if (i >= header_size)
        matches[i - header_size] =
            length >= min_count ? std::min(length, max_count) | (distance - 1) << 17 : 0;
      if (i + window >= reach - distance + 1) link(i);
      continue;
    }
    std::uint32_t hash[chain_count];
    if (hashed_ahead_ == i)
      std::memcpy(hash, ahead_, sizeof hash);
    else
      hash_grams(b + i, available, bits_, hash);
    if (available > 1) {
      // The heads the next position reads, fetched while this one searches: memory latency, not work,
      // is much of a search in data that mostly does not repeat.
      hash_grams(b + i + 1, available - 1, bits_, ahead_);
      hashed_ahead_ = i + 1;
      for (std::size_t c = 0; c < chain_count; ++c) __builtin_prefetch(&heads_[ahead_[c]]);
    }
    // The chain to walk: nothing can beat a match that reaches the end.
    const std::uint32_t gram = std::min({std::max(length + 1, 4u), max_gram, available});
    if (gram >= 4 && length < available) {
      const std::size_t c = gram - min_gram;
      const chain_link* const l = links(c);
      const int passed_by = i == fresh_start_ ? no_preceding : before;
      // At most one source per position of the window.
      std::int32_t* const newest = sources_.get();
      std::int32_t* oldest_taken = newest;
      // A source that differs at the byte where the match known stops can beat no match the search
      // will know, since it only grows: it is left out at once.
      const unsigned char stop_byte = b[i + length];
      for (std::int32_t s = heads_[hash[c]]; s >= oldest;) {
        if (preceding(b, s) == passed_by) {
          s = l[static_cast<std::uint32_t>(s) & window_mask].skip;
          continue;
        }
        if (b[static_cast<std::uint32_t>(s) + length] == stop_byte) *oldest_taken++ = s;
        s = l[static_cast<std::uint32_t>(s) & window_mask].prev;
      }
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
        reach = i + length;
        found_at = i;
      }
    }
    if (length < min_count && available >= 3) {
      // Nothing of 4 bytes or more: any source of the same 3 bytes gives a copy of exactly 3.
      const chain_link* const l = links(0);
      for (std::int32_t s = heads_[hash[0]]; s >= oldest;
           s = l[static_cast<std::uint32_t>(s) & window_mask].prev) {
        if (std::memcmp(b + s, b + i, 3) == 0) {
          length = 3;
          distance = i - static_cast<std::uint32_t>(s);
          reach = i + 3;
          found_at = i;
          break;
        }
      }
    }
    insert(i, hash);
    if (i >= header_size)
      matches[i - header_size] = length >= min_count ? std::min(length, max_count) | (distance - 1) << 17 : 0;
  }
}

}  // namespace

void lzss_find_matches(const unsigned char* b, std::size_t size, std::uint32_t* matches, std::size_t split) {
  assert(size >= header_size && size - header_size <= lzss_encode_max_data);
  assert(split == 0 || (split >= header_size && split <= size));
  const auto end = static_cast<std::uint32_t>(size);
  const auto middle = static_cast<std::uint32_t>(split == 0 ? size : split);
  match_finder(b, end).find(0, middle, matches);
  if (middle == end) return;
  match_finder second(b, end);
  second.link_window(middle - std::min(middle, window), middle);
  second.find(middle, end, matches);
}

namespace {

// A deque of data positions with their costs in a ring: positions grow from front to back, costs fall.
// The ring holds at most the positions of one form's range and the one that last left it.
class window_minimum {
 public:
  struct entry {
    std::uint32_t pos, cost;
  };
  explicit window_minimum(std::uint32_t ring_size) : ring_(ring_size), ring_mask_(ring_size - 1) {}
  // Adds `pos`, lower than every position held; those that cost no less can no longer be the minimum.
  void push_front(std::uint32_t pos, std::uint32_t cost) {
    while (front_ != back_ && ring_[front_ & ring_mask_].cost >= cost) ++front_;
    ring_[--front_ & ring_mask_] = {pos, cost};
  }
  // Drops the positions past `last`; then the back is the cheapest one left, if any.
  bool trim(std::uint32_t last) {
    while (front_ != back_ && ring_[(back_ - 1) & ring_mask_].pos > last) --back_;
    return front_ != back_;
  }
  const entry& back() const { return ring_[(back_ - 1) & ring_mask_]; }
  void clear() { front_ = back_; }

 private:
  std::vector<entry> ring_;
  std::uint32_t ring_mask_;
  std::uint32_t front_ = 0;  // counts down and wraps, as back_ does; only their difference matters
  std::uint32_t back_ = 0;
};

// The fewest bits for k bytes cut into items at will, as inside a stretch where every count up to the
// stretch's end is possible at every position, and the length of one item of such a cut (1 for a
// literal). For k from 3 on the bits never fall as k grows, and from 2 × 65,808 on they repeat with
// 33 more bits every 65,808 bytes (both are checked as the table is made, in debug builds): by the
// recurrence, a whole period that repeats makes all that follows repeat.
class free_cover {
 public:
  static const free_cover& table() {
    static const free_cover made;
    return made;
  }

  std::uint64_t bits(std::uint64_t k) const {
    const std::uint64_t periods = k < size ? 0 : (k - (size - max_count)) / max_count;
    return bits_[static_cast<std::size_t>(k - periods * max_count)] + periods * forms[2].bits;
  }
  std::uint32_t item(std::uint64_t k) const {
    return k < size ? item_[static_cast<std::size_t>(k)] : max_count;
  }

  // Calls `found(k)` for each k in [low, high] with bits(k) > bits(k − 1), in ascending order.
  template <class Found>
  void each_rise(std::uint64_t low, std::uint64_t high, Found found) const {
    const std::uint32_t* const table_end = rises_.data() + rises_.size();
    for (const std::uint32_t* r = std::lower_bound(rises_.data(), table_end, low); r != table_end; ++r) {
      if (*r > high) return;
      found(std::uint64_t{*r});
    }
    // Past the table, the rises of its last period, a period further each time.
    const std::uint64_t first_period = low <= size ? 1 : (low - size) / max_count + 1;
    for (std::uint64_t shift = first_period * max_count;; shift += max_count)
      for (const std::uint32_t* r = last_period_rises_; r != table_end; ++r) {
        const std::uint64_t k = *r + shift;
        if (k > high) return;
        if (k >= low) found(k);
      }
  }

 private:
  static constexpr std::uint32_t size = 3 * max_count;

  free_cover() : bits_(size), item_(size) {
    // Forward over k with a sliding minimum per form over the lengths left after the last item.
    std::vector<std::uint32_t> lengths_left[3];
    std::size_t head[3] = {};
    bits_[0] = 0;
    item_[0] = 0;
    for (std::uint32_t k = 1; k < size; ++k) {
      std::uint32_t best = literal_bits + bits_[k - 1];
      std::uint32_t item = 1;
      for (int f = 0; f < 3; ++f) {
        std::vector<std::uint32_t>& w = lengths_left[f];
        if (k >= forms[f].first) {
          const std::uint32_t j = k - forms[f].first;
          while (w.size() > head[f] && bits_[w.back()] >= bits_[j]) w.pop_back();
          w.push_back(j);
        }
        while (w.size() > head[f] && w[head[f]] + forms[f].last < k) ++head[f];
        if (w.size() > head[f] && forms[f].bits + bits_[w[head[f]]] < best) {
          best = forms[f].bits + bits_[w[head[f]]];
          item = k - w[head[f]];
        }
      }
      bits_[k] = best;
      item_[k] = item;
      if (bits_[k] > bits_[k - 1]) rises_.push_back(k);
      assert(k <= 3 || bits_[k] >= bits_[k - 1]);
      assert(k < 2 * max_count || bits_[k] == bits_[k - max_count] + forms[2].bits);
    }
    last_period_rises_ = std::lower_bound(rises_.data(), rises_.data() + rises_.size(), size - max_count);
  }

  std::vector<std::uint32_t> bits_, item_;
  std::vector<std::uint32_t> rises_;
  const std::uint32_t* last_period_rises_ = nullptr;
};

// The backward pass, which may stop at a position and later go on from there.
//
// Stretches. Where the longest match at every position of [a, t] reaches the same end E (capped at a
// longest copy), every cut of the bytes from such a position into items is possible as long as no item
// passes E. The fewest bits from a position q there are then min over the exits x in (t, E] of
// free_cover::bits(x − q) + c(x), which needs nothing of the positions between. So a long stretch is
// not gone through position by position: what the positions below it read is made directly, that is
// the costs of its lowest 273 positions and, per longer form, the deque as it would stand after its lowest
// position. With x − q ≥ 3 the cost never rises with q, so a deque's entries there (the positions
// cheaper than all below them in its range) are where the cost falls, at rises of free_cover::bits; the
// last two positions and the exits are compared one by one. Items inside a stretch are chosen only
// once the parse is walked (settle), for the positions the walk reaches.
class parse_chooser {
 public:
  // At most 9 bits per byte of fewer than 2^24 bytes: the costs fit in 32 bits. The cost ring holds
  // the positions a copy reaches, which is fewer than that in small inputs.
  parse_chooser(std::uint32_t* m, std::uint32_t n)
      : m_(m),
        ring_size_(std::bit_ceil(std::min(n, max_count) + 2)),
        cost_(ring_size_),
        ranges_{window_minimum(range_ring(forms[1], n)), window_minimum(range_ring(forms[2], n))},
        n_(n),
        next_(n),
        unscanned_(n) {
    cost_[n & (ring_size_ - 1)] = 0;
  }

  // Chooses the items starting at positions [from, next), the positions after them already chosen;
  // `runs`, when given, are the carried runs among them, in ascending order.
  void choose_from(std::uint32_t from, const std::vector<carried_run>* runs = nullptr) {
    const std::uint32_t cost_mask = ring_size_ - 1;
    std::uint32_t* const m = m_;
    std::vector<std::uint32_t>& cost = cost_;
    runs_ = runs;
    std::ptrdiff_t at = runs != nullptr ? static_cast<std::ptrdiff_t>(runs->size()) - 1 : -1;
    for (std::uint32_t p = next_; p-- > from;) {
      const carried_run* run = run_at(p, &at);
      const std::uint32_t longest =
          run != nullptr ? std::min(run->end - p, max_count) : lzss_match_count(m[p]);
      assert(longest <= n_ - p);
      if (p < unscanned_ && longest >= min_count && stretch(p, from, at)) {
        p = stretches_.back().low;
        continue;
      }
      std::uint32_t best = literal_bits + cost[(p + 1) & cost_mask];
      std::uint32_t choice = 0;
      if (longest >= min_count) {
        // The shortest form's range, read directly; the lowest position of least cost wins, as it
        // would in a deque.
        const std::uint32_t last = std::min(longest, forms[0].last);
        std::uint32_t cheapest = cost[(p + min_count) & cost_mask], at_count = min_count;
        for (std::uint32_t k = min_count + 1; k <= last; ++k) {
          const std::uint32_t c = cost[(p + k) & cost_mask];
          if (c < cheapest) {
            cheapest = c;
            at_count = k;
          }
        }
        if (forms[0].bits + cheapest < best) {
          best = forms[0].bits + cheapest;
          choice = at_count;
        }
      }
      for (int f = 1; f < 3; ++f) {
        const std::uint32_t first = forms[f].first;
        if (longest < first) {
          // The range is empty, and so would the deque be once trimmed.
          ranges_[f - 1].clear();
          continue;
        }
        window_minimum& range = ranges_[f - 1];
        range.push_front(p + first, cost[(p + first) & cost_mask]);
        if (!range.trim(p + std::min(longest, forms[f].last))) continue;
        const window_minimum::entry& q = range.back();
        const std::uint32_t bits = forms[f].bits + q.cost;
        if (bits < best) {
          best = bits;
          choice = q.pos - p;
        }
      }
      cost[p & cost_mask] = best;
      m[p] = (run != nullptr ? (run->distance - 1) << 17 : m[p] & ~0x1FFFFu) | choice;
    }
    next_ = std::min(next_, from);
    runs_ = nullptr;
  }

  // The fewest bits for the data from the first position chosen on.
  std::uint64_t bits() const { return cost_[next_ & (ring_size_ - 1)]; }

  // Once all is chosen: chooses the items inside stretches that the parse, walked from the start,
  // reaches. `runs` are all the carried runs, in ascending order.
  void settle(const std::vector<carried_run>& runs = {}) {
    const free_cover& cover = free_cover::table();
    std::size_t at = 0;
    auto distance_bits = [&](std::uint32_t p) {
      while (at < runs.size() && runs[at].high < p) ++at;
      return at < runs.size() && runs[at].low <= p ? (runs[at].distance - 1) << 17 : m_[p] & ~0x1FFFFu;
    };
    auto s = stretches_.rbegin();  // found from the end: lowest first from the back
    for (std::uint32_t p = 0; p < n_;) {
      while (s != stretches_.rend() && s->top < p) ++s;
      if (s == stretches_.rend() || p < s->low) {
        const std::uint32_t count = lzss_match_count(m_[p]);
        p += count == 0 ? 1 : count;
        continue;
      }
      std::uint32_t exit = s->exit(p, cover);
      for (std::uint64_t k = exit - p; k > 0;) {
        const std::uint32_t item = cover.item(k);
        m_[p] = distance_bits(p) | (item == 1 ? 0 : item);
        p += item;
        k -= item;
      }
    }
  }

 private:
  // Positions [low, top] whose longest matches all reach `end` (capped), left by the exits
  // (top, end]: at most max_exits of them, with their costs.
  struct stretch_record {
    std::uint32_t low, top, end;
    std::uint32_t exit_cost[16];
    // The exit of the cheapest way on from q, and its cost.
    std::uint32_t exit(std::uint32_t q, const free_cover& cover, std::uint64_t* bits = nullptr) const {
      std::uint64_t best = ~std::uint64_t{0};
      std::uint32_t where = 0;
      for (std::uint32_t x = top + 1; x <= end; ++x) {
        const std::uint64_t b = cover.bits(x - q) + exit_cost[x - top - 1];
        if (b < best) {
          best = b;
          where = x;
        }
      }
      if (bits != nullptr) *bits = best;
      return where;
    }
    std::uint32_t cost(std::uint32_t q, const free_cover& cover) const {
      std::uint64_t b;
      exit(q, cover, &b);
      return static_cast<std::uint32_t>(b);
    }
  };
  static constexpr std::uint32_t max_exits = std::size(stretch_record{}.exit_cost);
  // Shorter stretches cost less position by position.
  static constexpr std::uint32_t min_stretch = 1024;

  // The carried run holding data position p, if any; `at` is a cursor into the runs that only moves
  // down.
  const carried_run* run_at(std::uint32_t p, std::ptrdiff_t* at) const {
    if (runs_ == nullptr) return nullptr;
    const std::vector<carried_run>& runs = *runs_;
    while (*at >= 0 && runs[static_cast<std::size_t>(*at)].low > p) --*at;
    return *at >= 0 && p <= runs[static_cast<std::size_t>(*at)].high ? &runs[static_cast<std::size_t>(*at)]
                                                                     : nullptr;
  }
  std::uint32_t longest_at(std::uint32_t p, std::ptrdiff_t* at) const {
    const carried_run* run = run_at(p, at);
    return run != nullptr ? std::min(run->end - p, max_count) : lzss_match_count(m_[p]);
  }

  // Whether p tops a stretch, or continues one whose scan stopped at a previous `from`; if so, takes
  // the stretch down to its lowest position at or above `from` and records it. `at` is the main
  // loop's cursor into the carried runs.
  bool stretch(std::uint32_t p, std::uint32_t from, std::ptrdiff_t at) {
    auto reaches = [this, &at](std::uint32_t q, std::uint32_t end) {
      return longest_at(q, &at) == std::min(end - q, max_count);
    };
    const bool continues =
        !stretches_.empty() && stretches_.back().low == p + 1 && reaches(p, stretches_.back().end);
    const std::uint32_t longest = longest_at(p, &at);
    if (!continues && longest > max_exits) return false;
    stretch_record r{};
    if (continues) {
      r = stretches_.back();
    } else {
      r.top = p;
      r.end = p + longest;
    }
    std::uint32_t low = p;
    while (low > from) {
      // A carried run that ends where the stretch does lies in it whole.
      const carried_run* run = run_at(low - 1, &at);
      if (run != nullptr && run->end == r.end) {
        low = std::max(run->low, from);
        continue;
      }
      if (!reaches(low - 1, r.end)) break;
      --low;
    }
    unscanned_ = low;
    if (!continues && p - low + 1 < min_stretch) return false;
    if (!continues)
      for (std::uint32_t x = p + 1; x <= r.end; ++x) r.exit_cost[x - p - 1] = cost_[x & (ring_size_ - 1)];
    r.low = low;
    if (continues)
      stretches_.back() = r;
    else
      stretches_.push_back(r);
    enter_below(r);
    return true;
  }

  // Leaves the costs and the deques as going through the stretch position by position would.
  void enter_below(const stretch_record& r) {
    const free_cover& cover = free_cover::table();
    const std::uint32_t mask = ring_size_ - 1;
    const std::uint32_t a = r.low;
    const std::uint32_t longest = std::min(r.end - a, max_count);
    auto cost_at = [&](std::uint32_t q) {
      return q <= r.top ? r.cost(q, cover) : r.exit_cost[q - r.top - 1];
    };
    std::vector<std::uint32_t>& falls = falls_;
    for (int f = 1; f < 3; ++f) {
      window_minimum& range = ranges_[f - 1];
      range.clear();
      const std::uint32_t lo = a + forms[f].first;
      const std::uint32_t hi = a + std::min(longest, forms[f].last);
      if (lo > hi) continue;
      // Where the cost may fall below all before it: the range's first position, each position where
      // an exit's free-cover bits fall, then the last two positions and the exits.
      falls.clear();
      falls.push_back(lo);
      if (r.top >= 2 && lo + 1 <= std::min(hi, r.top - 2)) {
        const std::uint32_t q_high = std::min(hi, r.top - 2);
        for (std::uint32_t x = r.top + 1; x <= r.end; ++x)
          cover.each_rise(x - q_high + 1, x - lo,
                          [&](std::uint64_t k) { falls.push_back(x + 1 - static_cast<std::uint32_t>(k)); });
      }
      for (std::uint32_t q = std::max(lo + 1, r.top >= 1 ? r.top - 1 : 0); q <= hi; ++q) falls.push_back(q);
      std::sort(falls.begin(), falls.end());
      falls.erase(std::unique(falls.begin(), falls.end()), falls.end());
      // The deque, front to back: positions rising, costs falling.
      records_.clear();
      for (std::uint32_t q : falls) {
        const std::uint32_t c = cost_at(q);
        if (records_.empty() || c < records_.back().cost) records_.push_back({q, c});
      }
      for (auto it = records_.rbegin(); it != records_.rend(); ++it) range.push_front(it->pos, it->cost);
    }
    // The costs the positions below read: the lowest ones, which copies and literals reach from there.
    for (std::uint32_t q = a; q <= std::min(r.top, a + forms[2].first - 1); ++q) cost_[q & mask] = cost_at(q);
  }

  // Room for a form's range and one more position, as the deque holds before it is trimmed.
  static std::uint32_t range_ring(const copy_form& form, std::uint32_t n) {
    return std::bit_ceil(std::min(n, form.last - form.first + 1) + 2);
  }

  std::uint32_t* m_;
  std::uint32_t ring_size_;
  std::vector<std::uint32_t> cost_;
  window_minimum ranges_[2];  // of the two longer forms; the shortest one's range is read directly
  std::uint32_t n_;
  std::uint32_t next_;
  std::uint32_t unscanned_;  // positions from here up were scanned for a stretch already
  std::vector<stretch_record> stretches_;
  const std::vector<carried_run>* runs_ = nullptr;  // those of the positions being chosen
  std::vector<std::uint32_t> falls_;
  std::vector<window_minimum::entry> records_;
};

}  // namespace

std::uint64_t lzss_choose_parse(std::uint32_t* m, std::size_t count) {
  parse_chooser chooser(m, static_cast<std::uint32_t>(count));
  chooser.choose_from(0);
  chooser.settle();
  return chooser.bits();
}

namespace {

void write_container(const unsigned char* input, const std::uint32_t* parse, std::uint32_t n,
                     std::uint64_t bits, std::vector<unsigned char>* container) {
  // The size is known exactly (see the opening essay), so the items are written through a pointer.
  container->resize(header_size + 4 + static_cast<std::size_t>((bits + 7) / 8));
  unsigned char* out = container->data();
  out = std::copy(input, input + header_size, out);
  *out++ = 0x11;
  *out++ = static_cast<unsigned char>(n);
  *out++ = static_cast<unsigned char>(n >> 8);
  *out++ = static_cast<unsigned char>(n >> 16);
  unsigned char* flags = out;
  unsigned bit = 0;
  auto byte = [](std::uint32_t v) { return static_cast<unsigned char>(v & 0xFF); };
  const unsigned char* data = input + header_size;
  for (std::uint32_t p = 0; p < n;) {
    if (bit == 0) {
      flags = out++;
      *flags = 0;
      bit = 0x80;
    }
    const std::uint32_t count = lzss_match_count(parse[p]);
    if (count == 0) {
      *out++ = data[p];
      ++p;
    } else {
      *flags = static_cast<unsigned char>(*flags | bit);
      const std::uint32_t d = lzss_match_distance(parse[p]) - 1;
      if (count <= 16) {
        *out++ = byte((count - 1) << 4 | d >> 8);
      } else if (count <= 0x110) {
        const std::uint32_t c = count - 0x11;
        *out++ = byte(c >> 4);
        *out++ = byte((c & 0x0F) << 4 | d >> 8);
      } else {
        const std::uint32_t c = count - 0x111;
        *out++ = byte(0x10 | c >> 12);
        *out++ = byte(c >> 4);
        *out++ = byte((c & 0x0F) << 4 | d >> 8);
      }
      *out++ = byte(d);
      p += count;
    }
    bit >>= 1;
  }
  assert(out == container->data() + container->size());
}

// The one array of 4 bytes per data byte. Not cleared, as every entry is written before it is read.
struct per_position_array {
  explicit per_position_array(std::size_t n)
      : data(static_cast<std::uint32_t*>(BulkAllocate(n * sizeof(std::uint32_t)))) {
    if (data == nullptr) throw std::bad_alloc();
  }
  ~per_position_array() { BulkFree(data); }
  per_position_array(const per_position_array&) = delete;
  per_position_array& operator=(const per_position_array&) = delete;
  std::uint32_t* data;
};

}  // namespace

namespace {

// The search and the choice of items over fixed parts of the data, on up to two threads. Searches are
// handed out from the last part to the first, and the choice, which runs backwards, takes each part as
// soon as its search is done and the choice after it too; a thread chooses when it can and searches
// otherwise. Where the parts meet depends on the size alone, so the container does not
// depend on the threads.
class encode_schedule {
 public:
  encode_schedule(const unsigned char* input, std::uint32_t size, std::uint32_t* parse)
      : input_(input),
        size_(size),
        parse_(parse),
        chooser_(parse, size - static_cast<std::uint32_t>(header_size)) {
    const std::uint32_t n = size - static_cast<std::uint32_t>(header_size);
    const std::uint32_t count =
        n >= lzss_split_min_data ? std::clamp<std::uint32_t>(n / part_data, 2, max_parts) : 1;
    for (std::uint32_t k = 0; k < count; ++k) starts_[k] = n / count * k;
    starts_[count] = n;
    count_ = static_cast<int>(count);
    next_search_ = count_ - 1;
    next_choice_ = count_ - 1;
  }

  // Runs everything; rethrows what a thread threw (std::bad_alloc).
  std::uint64_t run() {
    std::thread other;
    if (count_ > 1 && std::thread::hardware_concurrency() != 1) {
      try {
        other = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        // One thread does it all.
      }
    }
    work();
    if (other.joinable()) other.join();
    if (failure_) std::rethrow_exception(failure_);
    std::vector<carried_run> all_runs;
    for (int k = 0; k < count_; ++k) all_runs.insert(all_runs.end(), runs_[k].begin(), runs_[k].end());
    chooser_.settle(all_runs);
    return chooser_.bits();
  }

 private:
  static constexpr std::uint32_t part_data = std::uint32_t{1} << 20;
  static constexpr int max_parts = 16;

  void work() {
    // Each thread keeps its chains from part to part: allocating them anew costs more than
    // emptying them.
    std::optional<match_finder> finder;
    std::unique_lock<std::mutex> hold(lock_);
    while (!failure_ && next_choice_ >= 0) {
      int k = -1;
      bool choose = false;
      if (!choosing_ && searched_[next_choice_]) {
        k = next_choice_;
        choose = choosing_ = true;
      } else if (next_search_ >= 0) {
        k = next_search_--;
      } else {
        changed_.wait(hold);
        continue;
      }
      hold.unlock();
      try {
        if (choose) {
          chooser_.choose_from(starts_[k], &runs_[k]);
        } else {
          if (finder)
            finder->clear();
          else
            finder.emplace(input_, size_);
          search(k, &*finder);
        }
      } catch (...) {
        hold.lock();
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      hold.lock();
      if (choose) {
        choosing_ = false;
        --next_choice_;
      } else {
        searched_[k] = true;
      }
      changed_.notify_all();
    }
  }

  void search(int k, match_finder* finder) {
    const auto from = starts_[k] + static_cast<std::uint32_t>(header_size);
    const auto to = starts_[k + 1] + static_cast<std::uint32_t>(header_size);
    if (k > 0) finder->link_window(from - window, from);
    finder->find(k > 0 ? from : 0, to, parse_, &runs_[k]);
  }

  const unsigned char* input_;
  std::uint32_t size_;
  std::uint32_t* parse_;
  parse_chooser chooser_;
  std::uint32_t starts_[max_parts + 1] = {};  // data positions
  int count_ = 1;
  std::mutex lock_;
  std::condition_variable changed_;
  bool searched_[max_parts] = {};
  std::vector<carried_run> runs_[max_parts];  // each part's, found by its search
  int next_search_;
  int next_choice_;
  bool choosing_ = false;
  std::exception_ptr failure_;
};

}  // namespace

lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size,
                               std::vector<unsigned char>* container) {
  if (size < header_size) return lzss_encode_no_header;
  if (size - header_size > lzss_encode_max_data) return lzss_encode_too_large;
  try {
    const auto n = static_cast<std::uint32_t>(size - header_size);
    const per_position_array parse(n);
    const std::uint64_t bits = encode_schedule(input, static_cast<std::uint32_t>(size), parse.data).run();
    write_container(input, parse.data, n, bits, container);
  } catch (const std::bad_alloc&) {
    return lzss_encode_out_of_memory;
  }
  return lzss_encoded;
}
