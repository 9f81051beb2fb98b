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
// sliding window minimum, kept by a deque per form: O(1) amortised per position.
//
// Why the longest matches are exact. Let E be the end of the furthest-reaching match known at p (its
// distance d carries it from p−1 to p). A match at p whose bytes one further back also agree
// (data[q−1] == data[p−1] for its source q) was, one byte longer, a match at p−1, so it ends no later
// than E did. Only sources whose preceding byte differs can reach further; each hash chain entry keeps
// a pointer past the entries behind it with the same preceding byte, so runs and short periods, where
// almost all entries precede alike, are crossed in one step. A source must share the 4 bytes at p to
// beat a match of 4 or more, so the chains are keyed by 4 bytes; a second chain by 3 bytes answers
// whether a copy of exactly 3 is possible when nothing longer is. Sources are tried oldest first: in a
// run or a period the oldest source usually reaches furthest at once, and the rest are turned down by
// the one byte at E, where the best so far stops matching.
//
// Map of the passes: lzss_find_matches (forward, per position: chain-4 search, chain-3 search when no
// match of 4 was found, insertion) -> lzss_choose_parse (backward, the deques) -> write_container
// (forward, items and flag bytes).
#include "enlzss/EnLZSS.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t header_size = lzss_encode_header_size;
constexpr std::uint32_t window = 4096;
constexpr std::uint32_t window_mask = window - 1;
constexpr std::uint32_t min_count = 3;
constexpr std::uint32_t max_count = 0xFFFF + 0x111;
constexpr int hash_bits = 16;
constexpr std::uint32_t literal_bits = 9;

struct copy_form {
  std::uint32_t first, last, bits;
};
constexpr copy_form forms[3] = {{3, 16, 17}, {17, 0x110, 25}, {0x111, max_count, 33}};

// The preceding byte of a chain entry; the first byte of the input has none, and differs from all.
inline int preceding(const unsigned char* b, std::int32_t pos) {
  return pos == 0 ? 256 : b[pos - 1];
}

inline std::uint32_t hash4(const unsigned char* p) {
  std::uint32_t v =
      std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return (v * 2654435761u) >> (32 - hash_bits);
}

inline std::uint32_t hash3(const unsigned char* p) {
  std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  return (v * 2654435761u) >> (32 - hash_bits);
}

// How many bytes from a and b agree, at most `limit`.
inline std::uint32_t common_length(const unsigned char* a, const unsigned char* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (limit - n >= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      const std::uint64_t diff = x ^ y;
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
      else
        return n + static_cast<std::uint32_t>(std::countl_zero(diff)) / 8;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Hash chains over the last 4,096 positions. Entries are positions, -1 for none; an entry older than
// the window may still be linked, and walks stop there.
struct chains {
  std::vector<std::int32_t> head4 = std::vector<std::int32_t>(std::size_t{1} << hash_bits, -1);
  std::vector<std::int32_t> head3 = std::vector<std::int32_t>(std::size_t{1} << hash_bits, -1);
  std::vector<std::int32_t> prev4 = std::vector<std::int32_t>(window, -1);
  // The next older entry whose preceding byte differs from this entry's.
  std::vector<std::int32_t> skip4 = std::vector<std::int32_t>(window, -1);
  std::vector<std::int32_t> prev3 = std::vector<std::int32_t>(window, -1);
  std::vector<std::int32_t> sources;  // one search's candidates, newest first
};

}  // namespace

void lzss_find_matches(const unsigned char* b, std::size_t size, std::vector<std::uint32_t>* matches) {
  assert(size >= header_size && size - header_size <= lzss_encode_max_data);
  const auto end = static_cast<std::uint32_t>(size);
  matches->assign(size - header_size, 0);
  chains ch;
  ch.sources.reserve(window);
  // The furthest-reaching match known, as its end and distance. Header positions are searched too,
  // so that E is right at the first data byte.
  std::uint32_t reach = 0;
  std::uint32_t distance = 0;
  for (std::uint32_t i = 0; i < end; ++i) {
    const std::int32_t oldest = static_cast<std::int32_t>(i) - static_cast<std::int32_t>(window);
    const int before = preceding(b, static_cast<std::int32_t>(i));
    std::uint32_t length = reach > i ? reach - i : 0;
    const bool has4 = end - i >= 4;
    const std::uint32_t h4 = has4 ? hash4(b + i) : 0;
    if (has4) {
      ch.sources.clear();
      for (std::int32_t c = ch.head4[h4]; c >= 0 && c >= oldest;) {
        if (preceding(b, c) == before) {
          c = ch.skip4[static_cast<std::uint32_t>(c) & window_mask];
          continue;
        }
        ch.sources.push_back(c);
        c = ch.prev4[static_cast<std::uint32_t>(c) & window_mask];
      }
      for (auto it = ch.sources.rbegin(); it != ch.sources.rend() && i + length < end; ++it) {
        const unsigned char* source = b + *it;
        std::uint32_t n;
        if (length >= 4) {
          // Only a source that also agrees at the byte where the best match stops can beat it.
          if (source[length] != b[i + length] || common_length(source, b + i, length) != length) continue;
          n = length + 1 + common_length(source + length + 1, b + i + length + 1, end - i - length - 1);
        } else {
          n = common_length(source, b + i, end - i);
          if (n <= length) continue;
        }
        length = n;
        distance = i - static_cast<std::uint32_t>(*it);
        reach = i + length;
      }
    }
    if (length < min_count && end - i >= 3) {
      // Nothing of 4 bytes or more: any source of the same 3 bytes gives a copy of exactly 3.
      for (std::int32_t c = ch.head3[hash3(b + i)]; c >= 0 && c >= oldest;
           c = ch.prev3[static_cast<std::uint32_t>(c) & window_mask]) {
        if (std::memcmp(b + c, b + i, 3) == 0) {
          length = 3;
          distance = i - static_cast<std::uint32_t>(c);
          reach = i + 3;
          break;
        }
      }
    }
    // Entries too old for the next position's window are not linked, so that a walk never follows a
    // slot the ring has since given to a newer position.
    const std::uint32_t slot = i & window_mask;
    if (has4) {
      const std::int32_t old = ch.head4[h4];
      if (old >= 0 && old > oldest) {
        const auto old_slot = static_cast<std::uint32_t>(old) & window_mask;
        ch.prev4[slot] = old;
        ch.skip4[slot] = preceding(b, old) != before ? old : ch.skip4[old_slot];
      } else {
        ch.prev4[slot] = -1;
        ch.skip4[slot] = -1;
      }
      ch.head4[h4] = static_cast<std::int32_t>(i);
    }
    if (end - i >= 3) {
      const std::uint32_t h3 = hash3(b + i);
      ch.prev3[slot] = ch.head3[h3] > oldest ? ch.head3[h3] : -1;  // -1 stays -1
      ch.head3[h3] = static_cast<std::int32_t>(i);
    }
    if (i >= header_size && length >= min_count)
      (*matches)[i - header_size] = std::min(length, max_count) | (distance - 1) << 17;
  }
}

namespace {

// A deque of data positions in a ring: positions grow from front to back, their costs fall. Costs are
// kept in a ring too, masked by `cost_mask`: a copy reaches at most 65,808 positions ahead.
class window_minimum {
 public:
  window_minimum(std::uint32_t ring_size, const std::vector<std::uint32_t>& cost)
      : ring_(ring_size),
        ring_mask_(ring_size - 1),
        cost_(cost.data()),
        cost_mask_(static_cast<std::uint32_t>(cost.size() - 1)) {}
  // Adds `pos`, lower than every position held; those that cost no less can no longer be the minimum.
  void push_front(std::uint32_t pos) {
    while (front_ != back_ && cost_[ring_[front_ & ring_mask_] & cost_mask_] >= cost_[pos & cost_mask_])
      ++front_;
    ring_[--front_ & ring_mask_] = pos;
  }
  // Drops the positions past `last`; then the back is the cheapest one left, if any.
  bool trim(std::uint32_t last) {
    while (front_ != back_ && ring_[(back_ - 1) & ring_mask_] > last) --back_;
    return front_ != back_;
  }
  std::uint32_t back() const { return ring_[(back_ - 1) & ring_mask_]; }

 private:
  std::vector<std::uint32_t> ring_;
  std::uint32_t ring_mask_;
  const std::uint32_t* cost_;
  std::uint32_t cost_mask_;
  std::uint32_t front_ = 0;  // counts down and wraps, as back_ does; only their difference matters
  std::uint32_t back_ = 0;
};

}  // namespace

std::uint64_t lzss_choose_parse(std::vector<std::uint32_t>* matches) {
  std::vector<std::uint32_t>& m = *matches;
  const auto n = static_cast<std::uint32_t>(m.size());
  // At most 9 bits per byte of fewer than 2^24 bytes: the costs fit in 32 bits. The rings hold the
  // positions a copy reaches (and a deque never more), which is fewer than that in small inputs.
  const std::uint32_t ring_size = std::bit_ceil(std::min(n, max_count) + 2);
  std::vector<std::uint32_t> cost(ring_size);
  const std::uint32_t cost_mask = ring_size - 1;
  window_minimum ranges[3] = {{ring_size, cost}, {ring_size, cost}, {ring_size, cost}};
  cost[n & cost_mask] = 0;
  for (std::uint32_t p = n; p-- > 0;) {
    const std::uint32_t longest = lzss_match_count(m[p]);
    assert(longest <= n - p);
    std::uint32_t best = literal_bits + cost[(p + 1) & cost_mask];
    std::uint32_t choice = 0;
    for (int f = 0; f < 3; ++f) {
      if (forms[f].first <= n - p) ranges[f].push_front(p + forms[f].first);
      if (!ranges[f].trim(p + std::min(longest, forms[f].last))) continue;
      const std::uint32_t q = ranges[f].back();
      const std::uint32_t bits = forms[f].bits + cost[q & cost_mask];
      if (bits < best) {
        best = bits;
        choice = q - p;
      }
    }
    cost[p & cost_mask] = best;
    m[p] = (m[p] & ~0x1FFFFu) | choice;
  }
  return cost[0];
}

namespace {

void write_container(const unsigned char* input, const std::vector<std::uint32_t>& parse, std::uint64_t bits,
                     std::vector<unsigned char>* container) {
  const auto n = static_cast<std::uint32_t>(parse.size());
  std::vector<unsigned char>& out = *container;
  out.clear();
  out.reserve(header_size + 4 + static_cast<std::size_t>((bits + 7) / 8));
  out.insert(out.end(), input, input + header_size);
  out.insert(out.end(), {0x11, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                         static_cast<unsigned char>(n >> 16)});
  std::size_t flags_at = 0;
  unsigned bit = 0;
  auto byte = [](std::uint32_t v) { return static_cast<unsigned char>(v & 0xFF); };
  const unsigned char* data = input + header_size;
  for (std::uint32_t p = 0; p < n;) {
    if (bit == 0) {
      flags_at = out.size();
      out.push_back(0);
      bit = 0x80;
    }
    const std::uint32_t count = lzss_match_count(parse[p]);
    if (count == 0) {
      out.push_back(data[p]);
      ++p;
    } else {
      out[flags_at] = static_cast<unsigned char>(out[flags_at] | bit);
      const std::uint32_t d = lzss_match_distance(parse[p]) - 1;
      if (count <= 16) {
        out.insert(out.end(), {byte((count - 1) << 4 | d >> 8), byte(d)});
      } else if (count <= 0x110) {
        const std::uint32_t c = count - 0x11;
        out.insert(out.end(), {byte(c >> 4), byte((c & 0x0F) << 4 | d >> 8), byte(d)});
      } else {
        const std::uint32_t c = count - 0x111;
        out.insert(out.end(), {byte(0x10 | c >> 12), byte(c >> 4), byte((c & 0x0F) << 4 | d >> 8), byte(d)});
      }
      p += count;
    }
    bit >>= 1;
  }
  assert(out.size() == header_size + 4 + (bits + 7) / 8);
}

}  // namespace

lzss_encode_result lzss_encode(const unsigned char* input, std::size_t size,
                               std::vector<unsigned char>* container) {
  if (size < header_size) return lzss_encode_no_header;
  if (size - header_size > lzss_encode_max_data) return lzss_encode_too_large;
  try {
    std::vector<std::uint32_t> parse;
    lzss_find_matches(input, size, &parse);
    const std::uint64_t bits = lzss_choose_parse(&parse);
    write_container(input, parse, bits, container);
  } catch (const std::bad_alloc&) {
    return lzss_encode_out_of_memory;
  }
  return lzss_encoded;
}
