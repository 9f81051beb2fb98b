// The parse chooser: the parse of fewest bits over the longest matches, one backward pass with a
// sliding window minimum per copy form, long stretches taken at once through the fewest bits of
// a free cut; and settle, which picks the items inside stretches that the parse's walk enters.
#pragma once

#include "base/BulkMemory.h"
#include "enlzss/EncodeBasics.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace lzss_internal {

// A deque of data positions with their costs in a ring: positions grow from front to back, costs fall.
// The ring holds at most the positions of one form's range and the one that last left it. The deque only
// points at its ring, which the chooser owns, so that the backward pass can hold it in locals: there its
// ends stay in registers, where as members every store to the costs or the table, which may alias them,
// would reload them.
struct window_minimum {
  struct entry {
    std::uint32_t pos, cost;
  };
  // Adds `pos`, lower than every position held; those that cost no less can no longer be the minimum.
  void push_front(std::uint32_t pos, std::uint32_t cost) {
    while (front != back && ring[front & ring_mask].cost >= cost) ++front;
    ring[--front & ring_mask] = {pos, cost};
  }
  // Drops the positions past `last`; then the back is the cheapest one left. Only after a push of a
  // position up to `last`, which stops the loop without a check for an empty deque.
  void trim(std::uint32_t last) {
    while (ring[(back - 1) & ring_mask].pos > last) --back;
  }
  const entry& back_entry() const { return ring[(back - 1) & ring_mask]; }
  void clear() { front = back; }

  entry* ring;
  std::uint32_t ring_mask;
  std::uint32_t front = 0;  // counts down and wraps, as back does; only their difference matters
  std::uint32_t back = 0;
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

// The lowest and the highest bit set in x, which is not 0: a single instruction each, where the
// standard's functions would first test for 0.
inline std::uint32_t lowest_bit(std::uint32_t x) {
  return static_cast<std::uint32_t>(__builtin_ctz(x));
}
inline std::uint32_t highest_bit(std::uint32_t x) {
  return 31 ^ static_cast<std::uint32_t>(__builtin_clz(x));
}

// A form's deque ring in data of n bytes: room for its range and one more position, as the deque holds
// before it is trimmed.
constexpr std::uint32_t range_ring(const copy_form& form, std::uint32_t n = max_count) {
  return std::bit_ceil(std::min(n, form.last - form.first + 1) + 2);
}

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
  // At most 9 bits per byte of fewer than 2^24 bytes: the costs fit in 32 bits. A chooser that starts
  // below the data's end, at a cut (see adopt), counts its costs from there.
  parse_chooser(std::uint32_t* table, std::uint32_t n, std::uint32_t start)
      : table_(table),
        cost_(cost_ring),
        longest_ring_(range_ring(forms[2], n)),
        n_(n),
        next_(start),
        unscanned_(start) {
    if (!cost_ || !longest_ring_) throw std::bad_alloc();
    cost_.Get()[start & cost_mask] = 0;
    ranges_[0] = {middle_ring_, range_ring(forms[1]) - 1};
    ranges_[1] = {longest_ring_.Get(), range_ring(forms[2], n) - 1};
  }
  // The deques point into the rings.
  parse_chooser(const parse_chooser&) = delete;
  parse_chooser& operator=(const parse_chooser&) = delete;

  // Chooses the items starting at positions [from, next), the positions after them already chosen;
  // `runs` are the carried runs among them, in ascending order (none where every entry was written).
  void choose_from(std::uint32_t from, const std::vector<carried_run>& runs) {
    runs_ = &runs;
    run_cursor here(runs), ahead(runs);  // ahead: for the stretches' quick test, min_stretch − 1 below
    std::uint32_t p = next_;
    // A stretch can be continued only from the position just below the last one's low, which is where
    // the previous call stopped or where the loop lands once it takes one; so that position is tried
    // apart, and the loop only looks for stretches that it tops. Where that try fails, the loop's own
    // test does too: stretch() moved unscanned_ to it, or it tops none with so long a match.
    auto take_stretches = [&] {
      while (p > from && !stretches_.empty() && stretches_.back().low == p && p - 1 < unscanned_) {
        const carried_run* run = here.holding(p - 1);
        if (longest_match(run, table_, p - 1) < min_count || !stretch(p - 1, from, here.at)) return;
        p = stretches_.back().low;
      }
    };
    take_stretches();
    while (go_through(&p, from, &here, &ahead)) {
      if (stretch(p, from, here.at)) {
        p = stretches_.back().low;
        take_stretches();
      } else {
        // Goes through p again; its scan moved unscanned_ down to it, so the test passes it by.
        ++p;
      }
    }
    next_ = std::min(next_, from);
    runs_ = nullptr;
  }

  std::uint32_t size() const { return n_; }

  // The fewest bits for the data from the first position chosen on.
  std::uint64_t bits() const { return cost_.Get()[next_ & cost_mask]; }

  // Where a chooser may start below the positions chosen so far: the position after the highest two of
  // [from, to) in a row without a copy (`from` where there are none), not in a carried run. Every item
  // from below such a cut ends at it or below. The reach R(p) = p + L(p) of a copy (p + 1 of a literal)
  // is at most max(R(p + 1), p + 3): a copy of 4 bytes or more at p leaves one of 3 or more at p + 1,
  // only one of 3 may leave none. So from the two positions before the cut, which reach no further than
  // it, down to `from`, no item reaches past the cut, and every parse passes through it.
  static std::uint32_t cut(const std::uint32_t* table, std::uint32_t from, std::uint32_t to,
                           const std::vector<carried_run>& runs) {
    std::size_t r = runs.size();
    bool after_literal = false;  // whether position j + 1 has no copy
    for (std::uint32_t j = to; j > from;) {
      --j;
      while (r > 0 && runs[r - 1].low > j) --r;
      if (r > 0 && runs[r - 1].high >= j) {
        j = runs[r - 1].low;
        after_literal = false;
        continue;
      }
      const bool literal = lzss_match_count(table[j]) == 0;
      if (literal && after_literal) return j + 2;
      after_literal = literal;
    }
    return from;
  }

  // Takes over from `below`, which started at this chooser's next position, a cut, and chose on from
  // there: as every parse passes through the cut, the fewest bits from a position below it are those to
  // the cut plus the cut's own, and each choice there is the one this chooser would have made, its
  // comparisons all shifted alike. Nor does any state of this one's reach below a cut: the deques'
  // entries all lie past the reach of what follows and are trimmed at its first push, the position
  // before the cut tops no stretch and continues none, and a stretch's scan stops there. So the state
  // is `below`'s with the cut's cost added to every cost.
  void adopt(const parse_chooser& below) {
    assert(below.n_ == n_);
    const std::uint32_t cut = next_;
    const std::uint32_t delta = cost_.Get()[cut & cost_mask];
    // The costs below reads from on: each position's that `below` went through, up to the cut.
    const std::uint32_t last = std::min(cut, below.next_ + (cost_ring - 1));
    for (std::uint32_t q = below.next_; q <= last; ++q)
      cost_.Get()[q & cost_mask] = below.cost_.Get()[q & cost_mask] + delta;
    for (int f = 0; f < 2; ++f) {
      window_minimum& range = ranges_[f];
      const window_minimum& from = below.ranges_[f];
      range.front = from.front;
      range.back = from.back;
      for (std::uint32_t q = from.front; q != from.back; ++q)
        range.ring[q & range.ring_mask] = {from.ring[q & from.ring_mask].pos,
                                           from.ring[q & from.ring_mask].cost + delta};
    }
    shortest_ = below.shortest_;
    next_ = below.next_;
    unscanned_ = below.unscanned_;
    for (stretch_record r : below.stretches_) {
      for (std::uint32_t& c : r.exit_cost) c += delta;
      stretches_.push_back(r);
    }
  }

  // Once all is chosen: walks the parse from the start, choosing the items inside the stretches it
  // enters, and leaves its k-th item in entry k, as the count (0 for a literal) and the distance. The
  // writer then reads the items as a stream, where following counts from entry to entry would have each
  // load wait for the one before it; and as an item is a byte long at least, entry k is never one the
  // walk has still to read. `runs` are all the carried runs, in ascending order. Returns how many items
  // there are.
  std::uint32_t settle(const std::vector<carried_run>& runs = {}) {
    std::uint64_t bytes = 0;
    return settle_range(0, n_, runs, &bytes);
  }

  // The same over positions [from, to), where the parse's walk passes through both (the data's ends, or
  // cuts): its items go to the entries from `from` on, entry `from` + k holding the k-th, and the bytes
  // they take in the container are added to *bytes. Returns how many items there are. Ranges apart may
  // be settled at once, on threads of their own.
  std::uint32_t settle_range(std::uint32_t from, std::uint32_t to, const std::vector<carried_run>& runs,
                             std::uint64_t* bytes) const {
    const free_cover* cover = nullptr;  // made where a stretch is first entered: most text has none
    // The first run that ends at `from` or above; the stretches lowest first from the back.
    std::size_t at = static_cast<std::size_t>(
        std::lower_bound(runs.begin(), runs.end(), from,
                         [](const carried_run& r, std::uint32_t p) { return r.high < p; }) -
        runs.begin());
    auto distance_at = [&](std::uint32_t p) {
      while (at < runs.size() && runs[at].high < p) ++at;
      return at < runs.size() && runs[at].low <= p ? runs[at].distance : lzss_match_distance(table_[p]);
    };
    std::uint32_t items = from;
    std::uint64_t sizes = 0;  // of the items, in bytes
    auto s = stretches_.rbegin();
    while (s != stretches_.rend() && s->top < from) ++s;
    for (std::uint32_t p = from; p < to;) {
      while (s != stretches_.rend() && s->top < p) ++s;
      if (s == stretches_.rend() || p < s->low) {
        const std::uint32_t entry = table_[p];
        const std::uint32_t count = lzss_match_count(entry);
        table_[items++] = entry;
        sizes += item_bytes(count);
        p += count == 0 ? 1 : count;
        continue;
      }
      if (cover == nullptr) cover = &free_cover::table();
      const std::uint32_t exit = s->exit(p, *cover);
      for (std::uint64_t k = exit - p; k > 0;) {
        const std::uint32_t item = cover->item(k);
        const std::uint32_t entry = lzss_match(item == 1 ? 0 : item, distance_at(p));
        table_[items++] = entry;
        sizes += item_bytes(item == 1 ? 0 : item);
        p += item;
        k -= item;
      }
    }
    *bytes += sizes;
    return items - from;
  }

 private:
  // Positions [low, top] whose longest matches all reach `end` (capped), left by the exits
  // (top, end]: at most max_exits of them, with their costs.
  struct stretch_record {
    std::uint32_t low, top, end;
    // At most 16 exits: the backward pass meets a stretch at its top, next to its end, and each cost
    // in the stretch is a minimum over all its exits, so few keep it cheap. A top further from its end
    // is not taken for one, and its positions are gone through one by one.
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
    const std::vector<carried_run>& runs = *runs_;
    while (*at >= 0 && runs[static_cast<std::size_t>(*at)].low > p) --*at;
    return *at >= 0 && p <= runs[static_cast<std::size_t>(*at)].high ? &runs[static_cast<std::size_t>(*at)]
                                                                     : nullptr;
  }
  std::uint32_t longest_at(std::uint32_t p, std::ptrdiff_t* at) const {
    return longest_match(run_at(p, at), table_, p);
  }

  // A cursor into the carried runs for positions that only fall from one look-up to the next, which
  // knows where no run can hold them.
  struct run_cursor {
    explicit run_cursor(const std::vector<carried_run>& all)
        : runs(all.data()),
          at(static_cast<std::ptrdiff_t>(all.size()) - 1),
          clear_from(all.empty() ? 0 : ~0u) {}
    const carried_run* holding(std::uint32_t p) {
      if (p >= clear_from) return nullptr;
      while (at >= 0 && runs[at].low > p) --at;
      // The runs past `at` lie above p, so none holds a position from the end of `at`'s up to p.
      clear_from = at >= 0 ? runs[at].high + 1 : 0;
      return at >= 0 && p <= runs[at].high ? &runs[at] : nullptr;
    }
    const carried_run* runs;
    std::ptrdiff_t at;
    std::uint32_t clear_from;
  };

  // Goes through the positions below *p down to `from`, as choose_from does, and stops early at one
  // where a stretch may start (returning true, *p at it) for choose_from to look there.
  //
  // Most positions take one or two deque steps and little else, so this loop calls nothing that is not
  // inlined and is kept out of line, which lets the compiler hold its state in registers: the two
  // shorter forms' deques, the cost of p + 1 carried from the step before, the cursors into the carried
  // runs.
  //
  // A form's range is empty where the longest match is shorter than its first count, yet its deque is
  // not emptied there: as the longest match grows by at most one per position down, the first position
  // where the range is not empty again holds a single count, the form's first, and the trim after the
  // push drops every older entry, all of which lie past it. Nor does the ring overflow meanwhile, as
  // the deque holds at most one range and one more entry.
  __attribute__((noinline)) bool go_through(std::uint32_t* at_p, std::uint32_t from, run_cursor* here_cursor,
                                            run_cursor* ahead_cursor) {
    std::uint32_t* const table = table_;
    run_cursor here = *here_cursor;
    std::uint32_t p = *at_p;
    pass_registers r{cost_.Get(), 0, shortest_, 0, ranges_[0].front, ranges_[0].back};
    r.cost_after = r.cost[p & cost_mask];
    r.front_cost = r.shortest != 0 ? r.cost[(p + lowest_bit(r.shortest)) & cost_mask] : 0;
    stretch_test test(from, unscanned_, *ahead_cursor);
    bool may_top = false;
    while (p > from && !may_top) {
      const std::uint32_t stop = clear_below(p, from, table, &here);
      while (p > stop) {
        --p;
        const std::uint32_t longest = lzss_match_count(table[p]);
        assert(longest <= n_ - p);
        if (longest < min_count) {
          choose_literal(p, longest, table, &r);
          continue;
        }
        if (test.may_top(p, longest, table)) {
          may_top = true;
          break;
        }
        choose_copy(p, longest, table, &r);
      }
    }
    *at_p = p;
    *here_cursor = here;
    *ahead_cursor = test.ahead;
    shortest_ = r.shortest;
    ranges_[0].front = r.middle_front;
    ranges_[0].back = r.middle_back;
    return may_top;
  }

  // What go_through holds in locals from position to position: the costs' ring, the cost of p + 1, the
  // shortest form's deque and the cost at its front, its lowest offset, which the next push compares
  // first (0 where the deque is empty, as popping an empty one leaves it empty), and the middle form's
  // deque's ends.
  struct pass_registers {
    std::uint32_t* cost;
    std::uint32_t cost_after;
    std::uint32_t shortest, front_cost;
    std::uint32_t middle_front, middle_back;
  };

  // Where go_through may look for stretches to top, and the ends it found no stretch reaching.
  struct stretch_test {
    // The positions min_stretch − 1 above `from` or more, not scanned yet (stretch() alone moves
    // unscanned_, and only once go_through returns).
    stretch_test(std::uint32_t from, std::uint32_t unscanned, run_cursor runs_ahead)
        : quick_from(from + (min_stretch - 1)),
          quick_span(unscanned > quick_from ? unscanned - quick_from : 0),
          ahead(runs_ahead) {}

    // A stretch topped at p needs its min_stretch − 1 positions below to reach its end as well, so
    // the lowest of them is tested first; where that fails, so would the scan. Unlike a failed scan,
    // the test leaves unscanned_ where it was: the positions below that such a scan would have
    // passed are tested again, and a scan from any of them would stop where that one did.
    // Once the test fails for an end, no position below that shares it tops a stretch, as the longest
    // match grows by at most one per position down: where the position tested falls short of the
    // end, so do all below it, and where it reaches past it, the scans from those positions, which
    // lie less than 16 apart, stop there, too soon.
    __attribute__((always_inline)) bool may_top(std::uint32_t p, std::uint32_t longest,
                                                const std::uint32_t* table) {
      if (longest <= max_exits && p - quick_from < quick_span && p + longest != failed_end) {
        const std::uint32_t q = p - (min_stretch - 1);
        if (longest_match(ahead.holding(q), table, q) == longest + (min_stretch - 1)) return true;
        failed_end = p + longest;
      }
      return false;
    }

    const std::uint32_t quick_from, quick_span;
    run_cursor ahead;              // for the positions tested, min_stretch − 1 below
    std::uint32_t failed_end = 0;  // none: every end is past position 0
  };

  // The lowest position down to which, from p, no carried run needs looking up, `from` at most. Where
  // that is p itself, one position is looked up: one in a run has its entry written here, as the item's
  // count joins its distance when it is chosen.
  __attribute__((always_inline)) std::uint32_t clear_below(std::uint32_t p, std::uint32_t from,
                                                           std::uint32_t* table, run_cursor* here) {
    std::uint32_t stop = std::max(from, here->clear_from);
    if (stop >= p) {
      stop = p - 1;
      if (const carried_run* run = here->holding(stop))
        table[stop] = lzss_match(run->count_at(stop), run->distance);
    }
    return stop;
  }

  // p, where no copy is possible: a literal, and the shortest form's range empty.
  __attribute__((always_inline)) void choose_literal(std::uint32_t p, std::uint32_t longest,
                                                     std::uint32_t* table, pass_registers* r) {
    r->cost_after += literal_bits;
    r->cost[p & cost_mask] = r->cost_after;
    table[p] -= longest;
    r->shortest = 0;
    r->front_cost = 0;
  }

  // p, with copies of up to `longest` bytes: the item of fewest bits from there, its count left in p's
  // entry (0 for a literal). Ties go to the literal, then the shorter form, then (in the deque) the
  // lowest position.
  __attribute__((always_inline)) void choose_copy(std::uint32_t p, std::uint32_t longest,
                                                  std::uint32_t* table, pass_registers* r) {
    std::uint32_t* const cost = r->cost;
    std::uint32_t best = literal_bits + r->cost_after;
    std::uint32_t choice = 0;
    // The shortest form's deque, as offsets from p, trimmed to those that `reach` keeps.
    auto take_shortest = [&](std::uint32_t reach) {
      std::uint32_t shortest = r->shortest << 1;
      const std::uint32_t entering = cost[(p + forms[0].first) & cost_mask];
      if (r->front_cost >= entering) {
        do {
          shortest &= shortest - 1;
        } while (shortest != 0 && cost[(p + lowest_bit(shortest)) & cost_mask] >= entering);
      }
      shortest = (shortest | 1u << forms[0].first) & reach;
      r->shortest = shortest;
      r->front_cost = entering;
      const std::uint32_t k = highest_bit(shortest);
      const std::uint32_t bits = forms[0].bits + cost[(p + k) & cost_mask];
      if (bits < best) {
        best = bits;
        choice = k;
      }
    };
    auto take = [&](window_minimum* range, const copy_form& form) {
      range->push_front(p + form.first, cost[(p + form.first) & cost_mask]);
      range->trim(p + std::min(longest, form.last));
      const window_minimum::entry& q = range->back_entry();
      if (form.bits + q.cost < best) {
        best = form.bits + q.cost;
        choice = q.pos - p;
      }
    };
    if (longest < forms[1].first) {
      take_shortest((2u << longest) - 1);
    } else {
      take_shortest((2u << forms[0].last) - 1);
      // The ring's address and mask as constants, which the compiler folds.
      window_minimum middle = {middle_ring_, range_ring(forms[1]) - 1, r->middle_front, r->middle_back};
      take(&middle, forms[1]);
      r->middle_front = middle.front;
      r->middle_back = middle.back;
      if (longest >= forms[2].first) take(&ranges_[1], forms[2]);
    }
    cost[p & cost_mask] = best;
    r->cost_after = best;
    table[p] = table[p] - longest + choice;
  }

  // Whether p tops a stretch, or continues one whose scan stopped at a previous `from`; if so, takes
  // the stretch down to its lowest position at or above `from` and records it. `at` is the main
  // loop's cursor into the carried runs.
  bool stretch(std::uint32_t p, std::uint32_t from, std::ptrdiff_t at) {
    auto reaches = [this, &at](std::uint32_t q, std::uint32_t end) {
      return longest_at(q, &at) == count_reaching(end, q);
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
      for (std::uint32_t x = p + 1; x <= r.end; ++x) r.exit_cost[x - p - 1] = cost_.Get()[x & cost_mask];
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
    const std::uint32_t mask = cost_mask;
    const std::uint32_t a = r.low;
    const std::uint32_t longest = count_reaching(r.end, a);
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
    for (std::uint32_t q = a; q <= std::min(r.top, a + forms[2].first - 1); ++q)
      cost_.Get()[q & mask] = cost_at(q);
    // The shortest form's range lies among those costs, or among the exits just above: read directly.
    shortest_ = 0;
    for (std::uint32_t k = std::min(longest, forms[0].last); k >= forms[0].first; --k) {
      while (shortest_ != 0 && cost_.Get()[(a + lowest_bit(shortest_)) & mask] >= cost_.Get()[(a + k) & mask])
        shortest_ &= shortest_ - 1;
      shortest_ |= 1u << k;
    }
  }

  // The costs of the positions a copy reaches, in a ring whose mask is a constant. Each is written
  // before it is read, so the ring is not cleared, nor, unused, touched in small inputs.
  static constexpr std::uint32_t cost_ring = std::bit_ceil(max_count + 2);
  static constexpr std::uint32_t cost_mask = cost_ring - 1;
  std::uint32_t* table_;
  TBulkArray<std::uint32_t> cost_;
  // The shortest form's deque, whose range spans 14 positions at most, as a mask of offsets from the
  // last position chosen (bit k for that position + k): one shift moves it a position down and one and
  // trims it, the back is the highest bit set and the front the lowest. It holds what a window_minimum
  // would, and breaks ties as it does.
  std::uint32_t shortest_ = 0;
  // The longer forms' deques; the longest form's ring is smaller in small inputs.
  window_minimum::entry middle_ring_[range_ring(forms[1])];
  TBulkArray<window_minimum::entry> longest_ring_;
  window_minimum ranges_[2];  // of the two longer forms, held in locals by the backward pass as it can
  std::uint32_t n_;
  std::uint32_t next_;
  std::uint32_t unscanned_;  // positions from here up were scanned for a stretch already
  std::vector<stretch_record> stretches_;
  const std::vector<carried_run>* runs_ = nullptr;  // those of the positions being chosen
  std::vector<std::uint32_t> falls_;
  std::vector<window_minimum::entry> records_;
};

}  // namespace lzss_internal
