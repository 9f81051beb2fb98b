// A reference for the encoder's choice of items, shared by its tests and its fuzzer.
#pragma once

#include "enlzss/EnLZSSInternal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The fewest bits of any parse, given the longest match at each data position: every form's best count
// at every position, from a tree of the minimum cost over each range of positions behind it.
inline std::uint64_t fewest_bits(const std::vector<std::uint32_t>& matches) {
  constexpr struct {
    std::size_t first, last, bits;
  } forms[] = {{3, 16, 17}, {17, 0x110, 25}, {0x111, 0xFFFF + 0x111, 33}};
  const std::size_t n = matches.size();
  std::size_t leaves = 1;
  while (leaves < n + 1) leaves *= 2;
  std::vector<std::uint64_t> tree(2 * leaves, ~std::uint64_t{0});
  auto set = [&](std::size_t at, std::uint64_t value) {
    for (at += leaves, tree[at] = value; at /= 2;) tree[at] = std::min(tree[2 * at], tree[2 * at + 1]);
  };
  auto lowest = [&](std::size_t from, std::size_t to) {  // over [from, to]
    std::uint64_t low = ~std::uint64_t{0};
    for (from += leaves, to += leaves + 1; from < to; from /= 2, to /= 2) {
      if (from & 1) low = std::min(low, tree[from++]);
      if (to & 1) low = std::min(low, tree[--to]);
    }
    return low;
  };
  set(n, 0);
  for (std::size_t p = n; p-- > 0;) {
    std::uint64_t best = 9 + tree[leaves + p + 1];
    const std::size_t longest = lzss_match_count(matches[p]);
    for (const auto& form : forms)
      if (longest >= form.first)
        best = std::min<std::uint64_t>(best,
                                       form.bits + lowest(p + form.first, p + std::min(longest, form.last)));
    set(p, best);
  }
  return tree[leaves];
}
