// Tests of the encoder: round trips through the project's decoder, sizes against an exhaustive
// reference of the smallest parse, and the longest matches against a brute-force search.
#include "enlzss/EnLZSSInternal.h"
#include "testing/FewestBits.h"
#include "testing/LzssEncoder.h"
#include "testing/ScratchFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr std::size_t window = 4096;
constexpr std::size_t max_count = 0xFFFF + 0x111;

bytes join(const bytes& header, const bytes& data) {
  bytes all = header;
  all.insert(all.end(), data.begin(), data.end());
  return all;
}

// The longest match at every data position, by trying every distance: for each distance, the number
// of agreeing bytes from each position on, counted from the end backwards.
std::vector<std::size_t> brute_force_longest(const bytes& all) {
  const std::size_t n = all.size() - lzss_header_size;
  std::vector<std::size_t> longest(n, 0);
  std::vector<std::size_t> agree(all.size() + 1);
  for (std::size_t d = 1; d <= window && d < all.size(); ++d) {
    agree[all.size()] = 0;
    for (std::size_t i = all.size(); i-- > d;) agree[i] = all[i] == all[i - d] ? agree[i + 1] + 1 : 0;
    for (std::size_t p = 0; p < n; ++p) {
      const std::size_t i = p + lzss_header_size;
      if (i >= d) longest[p] = std::max(longest[p], std::min(agree[i], max_count));
    }
  }
  for (auto& l : longest)
    if (l < 3) l = 0;
  return longest;
}

std::size_t copy_bits(std::size_t count) {
  return count <= 16 ? 17 : count <= 0x110 ? 25 : 33;
}

// The smallest container: every count from 3 to the longest match tried at every position.
std::size_t minimum_size(const bytes& all) {
  const std::vector<std::size_t> longest = brute_force_longest(all);
  const std::size_t n = longest.size();
  std::vector<std::size_t> bits(n + 1, 0);
  for (std::size_t p = n; p-- > 0;) {
    bits[p] = 9 + bits[p + 1];
    for (std::size_t k = 3; k <= longest[p]; ++k) bits[p] = std::min(bits[p], copy_bits(k) + bits[p + k]);
  }
  return 20 + (bits[0] + 7) / 8;
}

bytes encode(const bytes& all) {
  bytes container;
  EXPECT_EQ(lzss_encode(all.data(), all.size(), &container), lzss_encoded);
  return container;
}

// Decodes with the project's decoder, as Grindel does, through a file.
bytes decode(const bytes& container) {
  std::FILE* f = scratch_file();
  EXPECT_NE(f, nullptr) << "no scratch file";
  if (f == nullptr) return {};
  std::fwrite(container.data(), 1, container.size(), f);
  std::rewind(f);
  std::uint32_t length = 0;
  lzss_result result = lzss_not_compressed;
  unsigned char* out = decode_lzss_stuff(f, &length, &result);
  std::fclose(f);
  EXPECT_EQ(result, lzss_complete);
  bytes decoded = out != nullptr ? bytes(out, out + length) : bytes{};
  std::free(out);
  return decoded;
}

void expect_container(const bytes& all, const bytes& container) {
  ASSERT_GE(container.size(), 20u);
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + 16, container.begin()));
  const std::size_t n = all.size() - 16;
  EXPECT_EQ(container[16], 0x11);
  EXPECT_EQ(container[17] | container[18] << 8 | container[19] << 16, static_cast<int>(n));
  EXPECT_TRUE(decode(container) == all) << "round trip differs";
}

bytes run_of(std::size_t count, unsigned char value) {
  return bytes(count, value);
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct sized_case {
  std::string name;
  bytes header;
  bytes data;
};

std::vector<sized_case> table() {
  const bytes h = sample_header(7);
  std::vector<sized_case> cases = {
      {"no data", h, {}},
      {"one byte", h, {'x'}},
      {"three bytes of the header", h, {h[5], h[6], h[7]}},
      {"text", h, text_payload(3000, 1)},
      {"binary", h, binary_payload(3000, 2)},
      {"runs", h, runs_payload(6000, 3)},
      {"random", h, random_payload(2000, 4)},
      {"header repeated", h, concat({h, h, {1, 2}, h})},
      {"header's tail then a run from it", run_of(16, 'h'), run_of(300, 'h')},
      {"period 3 reaching into the header", bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1},
       concat({bytes{2, 3}, bytes(1000, 0)})},
      {"far sources just inside and outside the window", h,
       concat({random_payload(40, 5), random_payload(4096 - 40, 6), random_payload(40, 5),
               random_payload(4097 - 80, 8), random_payload(40, 6)})},
      {"integer table", h,
       [] {
         bytes t;
         for (std::uint32_t v = 0; v < 1500; ++v)
           for (int k = 0; k < 4; ++k) t.push_back(static_cast<unsigned char>(v * 7 >> (8 * k)));
         return t;
       }()},
  };
  // Each form's shortest and longest counts, and one more: a run after a literal, and for counts a
  // distance can span, a block repeated once.
  for (std::size_t count : {std::size_t{3}, std::size_t{16}, std::size_t{17}, std::size_t{272},
                            std::size_t{273}, window, max_count})
    for (std::size_t c : {count, count + 1}) {
      cases.push_back({"run copying " + std::to_string(c), h,
                       concat({random_payload(5, 9), run_of(c + 1, 'a'), random_payload(5, 10)})});
      if (c <= window) {
        const bytes block = random_payload(c, static_cast<std::uint32_t>(c));
        cases.push_back({"block repeated, " + std::to_string(c), h, concat({block, block, {0}})});
      }
    }
  return cases;
}

TEST(EnLZSS, SmallestContainerAndRoundTripOnTheTable) {
  for (const sized_case& c : table()) {
    SCOPED_TRACE(c.name);
    const bytes all = join(c.header, c.data);
    const bytes container = encode(all);
    expect_container(all, container);
    EXPECT_EQ(container.size(), minimum_size(all));
  }
}

// Inputs from small alphabets, where matches of every length and distance abound.
TEST(EnLZSS, SmallestContainerOnRandomSmallInputs) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = rng() % 400;
    const auto alphabet = static_cast<unsigned>(1 + rng() % (round % 3 == 0 ? 2 : 5));
    bytes data(size);
    for (auto& b : data) b = static_cast<unsigned char>(rng() % alphabet);
    bytes header(16);
    for (auto& b : header) b = static_cast<unsigned char>(rng() % alphabet);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << size << " bytes of " << alphabet
                                    << " values");
    const bytes all = join(header, data);
    const bytes container = encode(all);
    expect_container(all, container);
    ASSERT_EQ(container.size(), minimum_size(all));
  }
}

// The choice of items alone, on made-up longest matches (each at most one more than the next
// position's): long stretches reaching one end, capped ones, ends cut short, ends just past a
// stretch. The parse walked from the start uses only counts the matches allow and costs the bits
// reported, which are the fewest.
TEST(EnLZSS, ChosenParseHasTheFewestBits) {
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    // Every fourth round long, with few cuts, so that stretches reach hundreds of KiB.
    const std::size_t n = 1 + rng() % (round % 4 == 0 ? 500000 : 20000);
    const std::uint32_t cut_one_in = round % 4 == 0 ? 300000 : round % 2 ? 1500 : 100;
    std::vector<std::uint32_t> matches(n);
    std::size_t next = 0;  // the longest match at the position after
    for (std::size_t p = n; p-- > 0;) {
      const std::size_t most = std::min({next + 1, n - p, max_count});
      std::size_t longest = most;
      if (rng() % cut_one_in == 0) {
        const auto how = rng() % 3;
        longest = how == 0   ? rng() % (most + 1)
                  : how == 1 ? rng() % 20
                             : most - rng() % std::min<std::size_t>(most + 1, 20);
        longest = std::min(longest, most);
      }
      if (longest < 3) longest = rng() % 8 == 0 ? 0 : longest;
      matches[p] = static_cast<std::uint32_t>(longest < 3 ? 0 : longest) | (rng() % 4096) << 17;
      next = longest;
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " positions");
    std::vector<std::uint32_t> parse = matches;
    const std::uint64_t bits = lzss_choose_parse(parse.data(), n);
    EXPECT_EQ(bits, fewest_bits(matches));
    // Chosen in two, the positions below a cut under the split apart and taken over, as the encoder's
    // threads choose parts ahead of their turn: the same items along the walk, the same bits.
    for (const std::size_t split : {n / 3, n / 2, n - 1}) {
      if (split == 0) continue;
      SCOPED_TRACE(testing::Message() << "split at " << split);
      std::vector<std::uint32_t> apart = matches;
      EXPECT_EQ(lzss_choose_parse(apart.data(), n, split), bits);
      for (std::size_t p = 0; p < n;) {
        ASSERT_EQ(apart[p], parse[p]) << "position " << p;
        const std::size_t count = lzss_match_count(parse[p]);
        p += count == 0 ? 1 : count;
      }
    }
    std::uint64_t walked = 0;
    std::size_t p = 0;
    while (p < n) {
      const std::size_t count = lzss_match_count(parse[p]);
      ASSERT_EQ(lzss_match_distance(parse[p]), lzss_match_distance(matches[p])) << "position " << p;
      if (count == 0) {
        walked += 9;
        ++p;
        continue;
      }
      ASSERT_TRUE(count >= 3 && count <= lzss_match_count(matches[p]))
          << "position " << p << ", count " << count;
      walked += copy_bits(count);
      p += count;
    }
    EXPECT_EQ(walked, bits);
  }
}

// Long stretches where every match reaches the same end are chosen through without going position by
// position: the container stays the smallest, for every short period, for stretches just around the
// length from which that pays, for tails that match elsewhere further, for a stretch that reaches the
// data's end, and for stretches that the encoder's two threads share.
TEST(EnLZSS, SmallestContainerThroughLongStretches) {
  std::mt19937 rng(7);
  auto stretch = [&](std::size_t period, std::size_t length) {
    bytes unit(period);
    for (auto& b : unit) b = static_cast<unsigned char>(rng());
    bytes out(length);
    for (std::size_t k = 0; k < length; ++k) out[k] = unit[k % period];
    return out;
  };
  bytes periods;
  for (std::size_t period = 1; period <= 8; ++period)
    for (const std::size_t length :
         {std::size_t{1000}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{1030},
          std::size_t{5000}, std::size_t{70000}}) {
      const bytes s = stretch(period, length);
      periods.insert(periods.end(), s.begin(), s.end());
      periods.push_back(static_cast<unsigned char>(rng()));
    }
  // A tail of a run, with the byte after it, seen before the run: there the matches reach further.
  bytes tails = concat({run_of(5, 'a'),
                        {'x'},
                        random_payload(20, 3),
                        run_of(3000, 'a'),
                        {'x'},
                        run_of(2000, 'b'),
                        {'y', 'b', 'b', 'b', 'b', 'y'},
                        run_of(1500, 'b'),
                        {'y'}});
  bytes shared = concat({random_payload(100000, 4),
                         run_of(400000, 'r'),
                         random_payload(50, 5),
                         stretch(3, 350000),
                         {1},
                         run_of(3, 'r')});
  // Stretches of a small alphabet that other stretches, before them, match in part.
  auto small_alphabet = [&](std::size_t size) {
    bytes out;
    while (out.size() < size) {
      bytes unit(1 + rng() % 4);
      for (auto& b : unit) b = static_cast<unsigned char>(rng() % 3);
      const std::size_t length = 1 + rng() % (rng() % 2 ? 40 : 4000);
      for (std::size_t k = 0; k < length; ++k) out.push_back(unit[k % unit.size()]);
      out.push_back(static_cast<unsigned char>(rng() % 3));
    }
    out.resize(size);
    return out;
  };
  const struct {
    const char* name;
    bytes header, data;
  } cases[] = {
      {"small alphabet", sample_header(2), small_alphabet(200000)},
      {"small alphabet again", bytes(16, 0), small_alphabet(200000)},
      {"every short period", sample_header(4), periods},
      {"tails matched elsewhere", sample_header(5), tails},
      {"a run from the header to the end", run_of(16, 'z'), run_of(9000, 'z')},
      {"a run ending two bytes before the end", sample_header(6), concat({run_of(9000, 'q'), {1, 2}})},
      {"stretches the threads share", sample_header(8), shared},
      // Two parts meeting at 300,000: the stretch's last 500 bytes lie in the second, too few to be taken
      // at once, so the first part goes through its share position by position.
      {"a stretch ending just past where the threads' parts meet", sample_header(9),
       concat({random_payload(200000, 10), stretch(2, 100500), random_payload(299500, 11)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes all = join(c.header, c.data);
    std::vector<std::uint32_t> matches(c.data.size());
    lzss_find_matches(all.data(), all.size(), matches.data());
    const bytes container = encode(all);
    expect_container(all, container);
    EXPECT_EQ(container.size(), 20 + (fewest_bits(matches) + 7) / 8);
  }
}

// The longest match at every position, on data where the search takes its shortcuts: runs and short
// periods cut by noise, tables of small integers, repeats just inside the window's reach.
TEST(EnLZSS, LongestMatchesAreExact) {
  std::mt19937 rng(17);
  auto noisy_periods = [&](std::size_t size) {
    bytes out;
    while (out.size() < size) {
      const std::size_t period = 1 + rng() % 4;
      const std::size_t length = 1 + rng() % 600;
      bytes unit(period);
      for (auto& b : unit) b = static_cast<unsigned char>(rng() % 3);
      for (std::size_t k = 0; k < length; ++k) out.push_back(unit[k % period]);
      if (rng() % 2) out.push_back(static_cast<unsigned char>(rng() % 3));
    }
    out.resize(size);
    return out;
  };
  auto integers = [&](std::size_t size, int width) {
    bytes out;
    for (std::uint32_t v = 0; out.size() < size; v += rng() % 4 == 0 ? 2u : 1u)
      for (int k = 0; k < width; ++k) out.push_back(static_cast<unsigned char>(k < 4 ? v >> (8 * k) : 0));
    out.resize(size);
    return out;
  };
  const struct {
    const char* name;
    bytes data;
  } inputs[] = {
      {"noisy periods", noisy_periods(20000)},
      {"32-bit integers", integers(12000, 4)},
      {"64-bit integers", integers(12000, 8)},
      {"runs", runs_payload(12000, 5)},
      {"repeats at the window's edge", concat({random_payload(4100, 1), random_payload(4100, 1)})},
      // At input position 4,096 the header's first bytes again: the only source is the input's first
      // position, the oldest a copy reaches, which the chains that keep skips leave out.
      {"the header's first bytes 4,096 bytes on",
       [] {
         const bytes header = sample_header(3);
         return concat({random_payload(4096 - 16, 21), bytes(header.begin(), header.begin() + 12),
                        random_payload(100, 22)});
       }()},
      // Periods a little longer than a window and cut by a byte seen nowhere else, where positions are
      // linked a period at a time and the next search needs the oldest of them; in "aaaab" and
      // "aabaabab" some phases share their first 3 or 4 bytes, and so a chain.
      // The header's first bytes again, after bytes that the header's own positions are also
      // preceded by: the input's first position, which no byte precedes, is the only source of the
      // longest match, and the search must not pass it by with the others.
      {"the header again",
       [] {
         const bytes header = sample_header(3);
         bytes out;
         for (int k = 0; k < 3; ++k) {
           out.insert(out.end(), header.begin() + 1, header.end());
           out.push_back(header[0]);
           out.insert(out.end(), header.begin(), header.begin() + 12 + k);
           out.push_back(static_cast<unsigned char>(k));
         }
         return out;
       }()},
      {"periods a window long, cut",
       [] {
         bytes out;
         unsigned char cut = 200;
         for (const char* unit : {"ab", "ab", "aaaab", "aaaab", "abcdefgh", "aabaabab", "aabaabab"})
           for (const std::size_t length : {std::size_t{4101}, std::size_t{4096 + 9}, std::size_t{5000}}) {
             const std::size_t period = std::char_traits<char>::length(unit);
             for (std::size_t k = 0; k < length; ++k)
               out.push_back(static_cast<unsigned char>(unit[k % period]));
             out.push_back(cut++);
           }
         return out;
       }()},
      // Longer than the longest copy and the window together, where positions go unsearched.
      {"long runs and periods",
       [] {
         bytes period2;
         for (int k = 0; k < 36000; ++k) period2.insert(period2.end(), {'a', 'b'});
         return concat({run_of(72000, 'a'),
                        {1, 2},
                        run_of(3000, 'a'),
                        {1},
                        run_of(71000, 'a'),
                        period2,
                        {'a'},
                        period2,
                        {7}});
       }()},
  };
  for (const auto& in : inputs) {
    const bytes all = join(sample_header(3), in.data);
    const std::vector<std::size_t> expected = brute_force_longest(all);
    // One pass over all, and a second pass started, as every part of the encoder's after the first
    // starts, in the window's first bytes, in the middle (inside a run in the long runs) and near the end.
    for (const std::size_t split : {std::size_t{0}, std::size_t{100}, all.size() / 2, all.size() - 3}) {
      SCOPED_TRACE(std::string(in.name) + ", split at " + std::to_string(split));
      std::vector<std::uint32_t> matches(all.size() - 16);
      lzss_find_matches(all.data(), all.size(), matches.data(), split);
      ASSERT_EQ(matches.size(), expected.size());
      std::size_t wrong = 0;
      for (std::size_t p = 0; p < matches.size(); ++p) {
        const std::uint32_t count = lzss_match_count(matches[p]);
        if (count != expected[p] && wrong++ < 5)
          ADD_FAILURE() << "position " << p << ": " << count << " instead of " << expected[p];
        // The distance given must carry the whole count.
        const std::size_t i = p + 16, d = lzss_match_distance(matches[p]);
        if (count != 0 &&
            (d > window || d > i ||
             !std::equal(all.begin() + static_cast<long>(i - d),
                         all.begin() + static_cast<long>(i - d + count), all.begin() + static_cast<long>(i))))
          ADD_FAILURE() << "position " << p << ": distance " << d << " does not give " << count << " bytes";
      }
    }
  }
}

TEST(EnLZSS, RefusesInputsTheContainerCannotHold) {
  bytes container{1, 2, 3};
  const bytes short_input(15, 'h');
  EXPECT_EQ(lzss_encode(short_input.data(), short_input.size(), &container), lzss_encode_no_header);
  bytes too_large(16 + lzss_encode_max_data + 1, 0);
  EXPECT_EQ(lzss_encode(too_large.data(), too_large.size(), &container), lzss_encode_too_large);
  EXPECT_EQ(container, (bytes{1, 2, 3}));
}

// The largest data the size field holds, back through the decoder.
TEST(EnLZSS, LargestDataRoundTrips) {
  const bytes all = join(sample_header(12), runs_payload(lzss_encode_max_data, 11));
  const bytes container = encode(all);
  expect_container(all, container);
}

// Every build must write the same bytes, on any number of threads: the digests of containers, the same on
// every target. The inputs are made here, step by step, so that they are the same bytes on every compiler
// too: one of two parts, and one of four, whose first two are shorter.
TEST(EnLZSS, SameBytesOnEveryBuild) {
  auto made = [](std::size_t data_size) {
    bytes all(16, 'h');
    std::uint32_t state = 21;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 16;
    };
    const char* const words[] = {"the ", "container ", "of ", "header ", "copy ", "and ", "data ", "\n"};
    while (all.size() < 16 + data_size) {
      const std::uint32_t kind = next() % 4;
      const std::uint32_t length = 1 + next() % 2000;
      for (std::uint32_t k = 0; k < length; ++k) {
        if (kind == 0) {
          const char* word = words[next() % 8];
          all.insert(all.end(), word, word + std::char_traits<char>::length(word));
        } else if (kind == 1) {
          all.push_back(static_cast<unsigned char>(length));
        } else if (kind == 2) {
          all.push_back(static_cast<unsigned char>(next()));
        } else {
          all.push_back(static_cast<unsigned char>(k % 3 + (length & 0xF0)));
        }
      }
    }
    return all;
  };
  const struct {
    std::size_t data_size;
    std::size_t container_size;
    std::uint64_t digest;
  } cases[] = {
      // Above the size from which two threads share the work.
      {lzss_split_min_data + 100000, 97518u, 8134260271829063688u},
      {(std::size_t{9} << 19) + 12345, 1135196u, 6431180834171581303u},
  };
  for (const auto& c : cases) {
    const bytes all = made(c.data_size);
    // On one, two, three and more threads than there are parts, whatever the CPUs: the threads choose
    // parts ahead of their turn and write the container in segments.
    for (const unsigned threads : {1u, 2u, 3u, 16u}) {
      SCOPED_TRACE(testing::Message() << c.data_size << " bytes, " << threads << " threads");
      bytes container;
      ASSERT_EQ(lzss_encode_on_threads(all.data(), all.size(), threads, &container), lzss_encoded);
      if (threads == 1) expect_container(all, container);
      std::uint64_t digest = 1469598103934665603u;
      for (unsigned char b : container) digest = (digest ^ b) * 1099511628211u;
      EXPECT_EQ(container.size(), c.container_size);
      EXPECT_EQ(digest, c.digest);
    }
  }
}

// Long stretches are taken at once wherever the encoder took them when it first did so, and their items
// are chosen as then. Where a stretch is long enough, going through it position by position would choose
// other items of the same bits, so the digests of the containers, which that encoder wrote, tell the two
// apart.
TEST(EnLZSS, StretchesTakenWhereTheyWere) {
  // Inputs: stretches of short periods long enough that their items differ from those chosen position
  // by position, alone and shared by the two threads' parts, which meet at the middle of the data.
  std::uint32_t state = 77;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<unsigned char>(state >> 16);
  };
  auto random_bytes = [&](bytes* out, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) out->push_back(next());
  };
  auto periodic = [&](bytes* out, std::size_t period, std::size_t length) {
    bytes unit;
    random_bytes(&unit, period);
    for (std::size_t k = 0; k < length; ++k) out->push_back(unit[k % period]);
    out->push_back(static_cast<unsigned char>(unit[length % period] ^ 0x80));  // breaks the period
  };
  std::vector<bytes> inputs;
  bytes alone(16, 's');
  for (std::size_t period = 1; period <= 3; ++period) {
    random_bytes(&alone, 100);
    periodic(&alone, period, 200000 + period);
  }
  inputs.push_back(alone);
  const std::size_t n = 600000, length = 220000, past = 150000;
  bytes shared(16, 't');
  random_bytes(&shared, n / 2 + past - length);
  periodic(&shared, 1, length - 1);
  random_bytes(&shared, n - (shared.size() - 16));
  inputs.push_back(shared);
  const struct {
    std::size_t size;
    std::uint64_t digest;
  } expected[] = {{418, 13161613333812377226u}, {427449, 18282264286170620535u}};
  ASSERT_EQ(inputs.size(), std::size(expected));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const bytes container = encode(inputs[i]);
    expect_container(inputs[i], container);
    std::uint64_t digest = 1469598103934665603u;
    for (unsigned char b : container) digest = (digest ^ b) * 1099511628211u;
    EXPECT_EQ(container.size(), expected[i].size);
    EXPECT_EQ(digest, expected[i].digest);
  }
}

}  // namespace
