// Test-only encoder of type-0x11 containers, payload makers, and a byte-by-byte reference decoder.
#include "testing/LzssEncoder.h"

#include <algorithm>
#include <string_view>

// The header is cut or padded with zeros to its fixed size. The type byte follows, then the low 24
// bits of size_field, lowest byte first: 0x012345 is stored as 45 23 01. Higher bits are dropped,
// and nothing compares the field with the items written later.
lzss_writer::lzss_writer(const bytes& header, std::uint32_t size_field) : stream_(header) {
  stream_.resize(lzss_header_size);
  stream_.push_back(0x11);
  stream_.push_back(static_cast<unsigned char>(size_field));
  stream_.push_back(static_cast<unsigned char>(size_field >> 8));
  stream_.push_back(static_cast<unsigned char>(size_field >> 16));
}

// A flag byte stands before the up to eight items it describes, highest bit first, with 1 for a
// copy. It is written as 0 and filled in as items arrive: copy, literal, copy gives 0xA0. After
// the eighth item the bit is shifted out to 0, and the next item opens a new flag byte.
void lzss_writer::start_item(bool is_copy) {
  if (next_bit_ == 0) {
    // Kept as an index, because growing the stream can move its bytes.
    flag_at_ = stream_.size();
    stream_.push_back(0);
    next_bit_ = 0x80;
  }
  if (is_copy) stream_[flag_at_] = static_cast<unsigned char>(stream_[flag_at_] | next_bit_);
  next_bit_ >>= 1;
}

void lzss_writer::literal(unsigned char value) {
  start_item(false);
  stream_.push_back(value);
  ++stats_.literals;
  ++output_size_;
}

// Writes the shortest form that can hold count and checks nothing. Distance must be 1 to 4096,
// since distance - 1 gets 12 bits, and count must be 3 to 65808. A smaller count would put 0 or 1
// into the top four bits, which mark the two longer forms.
void lzss_writer::copy(std::size_t count, std::size_t distance) {
  start_item(true);
  std::size_t d = distance - 1;
  auto byte = [](std::size_t v) { return static_cast<unsigned char>(v & 0xFF); };
  if (count <= 16) {
    // Count 5 at distance 0x124 gives d = 0x123 and the bytes 41 23.
    stream_.insert(stream_.end(), {byte(((count - 1) << 4) | (d >> 8)), byte(d)});
    ++stats_.two_byte_copies;
  } else if (count <= 0x110) {
    // Counts 0x11 to 0x110 become 0 to 0xFF, so the first byte's top four bits stay 0. Count 0x20
    // with d = 0x123 gives 00 F1 23.
    std::size_t c = count - 0x11;
    stream_.insert(stream_.end(), {byte(c >> 4), byte(((c & 0x0F) << 4) | (d >> 8)), byte(d)});
    ++stats_.three_byte_copies;
  } else {
    // Here c has 16 bits and the first byte starts with 1. Count 0x234 with d = 0x123 gives 10 12
    // 31 23.
    std::size_t c = count - 0x111;
    stream_.insert(stream_.end(),
                   {byte(0x10 | (c >> 12)), byte(c >> 4), byte(((c & 0x0F) << 4) | (d >> 8)), byte(d)});
    ++stats_.four_byte_copies;
  }
  // Such a copy reads bytes that it has itself written.
  if (count > distance) ++stats_.overlapping;
  // Counts copies whose source starts in the header. The first test keeps the subtraction from
  // wrapping when the distance reaches back beyond the output.
  if (distance <= output_size_ && output_size_ - distance < lzss_header_size) ++stats_.from_header;
  if (count == lzss_max_count) ++stats_.maximal;
  output_size_ += count;
}

namespace {

// Finds earlier occurrences of the three bytes at a position through hash chains.
class match_finder {
 public:
  // head_ holds the newest position for each of the 32768 hash values, and prev_ leads from a
  // position to the one before it with the same hash; -1 ends a chain.
  explicit match_finder(const bytes& all) : all_(all), head_(1u << 15, -1), prev_(all.size(), -1) {}

  // Positions must be inserted in rising order, because longest relies on chains that run from
  // near to far. The last two positions have no three bytes to hash and are left out.
  void insert(std::size_t pos) {
    if (pos + 3 > all_.size()) return;
    std::size_t h = hash(pos);
    prev_[pos] = head_[h];
    head_[h] = static_cast<long>(pos);
  }

  // Needs a distance from 1 to pos. The source may run past pos, as a decoder's copy would: in
  // "abababab" at position 2 with distance 2 the match is 6 long. The limit keeps it inside the
  // data and within one copy.
  std::size_t match_length(std::size_t pos, std::size_t distance) const {
    std::size_t limit = std::min(lzss_max_count, all_.size() - pos);
    std::size_t n = 0;
    while (n < limit && all_[pos + n] == all_[pos + n - distance]) ++n;
    return n;
  }

  // Best (count, distance) over the chain; count 0 when nothing of 3 bytes or more matches.
  std::pair<std::size_t, std::size_t> longest(std::size_t pos) const {
    std::size_t best = 0;
    std::size_t best_distance = 0;
    if (pos + 3 > all_.size()) return {0, 0};
    // pos itself must not have been inserted yet, or it would be found at distance 0.
    long cand = head_[hash(pos)];
    // After 16 candidates the search gives up, so a longer match further back can be missed.
    for (int depth = 0; cand >= 0 && depth < 16; ++depth, cand = prev_[static_cast<std::size_t>(cand)]) {
      std::size_t distance = pos - static_cast<std::size_t>(cand);
      // Everything further along the chain is even more distant.
      if (distance > lzss_window) break;
      std::size_t n = match_length(pos, distance);
      // Of equally long matches the nearest wins, as it comes first.
      if (n > best) {
        best = n;
        best_distance = distance;
        if (n == std::min(lzss_max_count, all_.size() - pos)) break;
      }
    }
    // Different bytes can share a hash, so a candidate may match for less than the minimum.
    if (best < lzss_min_count) return {0, 0};
    return {best, best_distance};
  }

 private:
  // The shift leaves the top 15 bits, which is the size of head_. Three bytes must exist at pos.
  std::size_t hash(std::size_t pos) const {
    std::uint32_t v = static_cast<std::uint32_t>(all_[pos] | all_[pos + 1] << 8 | all_[pos + 2] << 16);
    return (v * 2654435761u) >> 17;
  }
  // A reference, so the data has to outlive the finder.
  const bytes& all_;
  std::vector<long> head_;
  std::vector<long> prev_;
};

// One buffer for both, so that a position is also the offset in the decoded output and copies can
// reach into the header. The header must have at least lzss_header_size bytes.
bytes joined(const bytes& header, const bytes& payload) {
  bytes all(lzss_header_size + payload.size());
  std::copy_n(header.begin(), lzss_header_size, all.begin());
  std::copy(payload.begin(), payload.end(), all.begin() + lzss_header_size);
  return all;
}

// Choose gets the finder and a position and returns a count and a distance, where count 0 asks for
// a literal. An empty payload gives a stream without items.
template <class Choose>
lzss_writer encode_with(const bytes& header, const bytes& payload, Choose choose) {
  lzss_writer writer(header, static_cast<std::uint32_t>(payload.size()));
  bytes all = joined(header, payload);
  match_finder finder(all);
  // Makes the header available as a source for the first copies.
  for (std::size_t pos = 0; pos < lzss_header_size; ++pos) finder.insert(pos);
  std::size_t pos = lzss_header_size;
  while (pos < all.size()) {
    // Asked before pos is inserted, as longest requires.
    auto [count, distance] = choose(finder, pos);
    if (count == 0) {
      writer.literal(all[pos]);
      // A literal moves on by one byte; with 0 the loop would not end.
      count = 1;
    } else {
      writer.copy(count, distance);
    }
    // Positions inside a copy are inserted too, so later matches can start there.
    for (std::size_t end = pos + count; pos < end; ++pos) finder.insert(pos);
  }
  return writer;
}

}  // namespace

// Takes the longest match found at each position without looking ahead, so a shorter encoding may
// exist.
lzss_writer encode_greedy(const bytes& header, const bytes& payload) {
  return encode_with(header, payload, [](const match_finder& f, std::size_t pos) { return f.longest(pos); });
}

// About a quarter of the choices are literals, a quarter use a random distance and half start from
// the longest match, so the stream decodes to the same payload by many different routes. The
// generator moves on, and a second call gives another stream.
lzss_writer encode_random(const bytes& header, const bytes& payload, std::mt19937& rng) {
  return encode_with(header, payload, [&rng](const match_finder& f, std::size_t pos) {
    std::pair<std::size_t, std::size_t> none{0, 0};
    switch (rng() % 4) {
      case 0:
        return none;
      case 1: {  // a random distance that may happen to match
        // pos starts behind the header, so it is above 0 and the distance stays from 1 to pos.
        std::size_t distance = 1 + rng() % std::min(lzss_window, pos);
        std::size_t n = f.match_length(pos, distance);
        if (n < lzss_min_count) return none;
        // The start of a match is itself a match at the same distance. With a minimum of 3 and n =
        // 7 the count is 3 to 7.
        return std::pair{lzss_min_count + rng() % (n - lzss_min_count + 1), distance};
      }
      default: {  // the longest match, or a random cut of it
        auto [n, distance] = f.longest(pos);
        if (n == 0) return none;
        if (rng() % 2) n = lzss_min_count + rng() % (n - lzss_min_count + 1);
        return std::pair{n, distance};
      }
    }
  });
}

// The same size and seed give the same bytes.
bytes text_payload(std::size_t size, std::uint32_t seed) {
  static constexpr std::string_view words[] = {
      "the",   "of",      "and",    "to",       "in",      "a",      "is",         "that",   "for",
      "it",    "as",      "was",    "with",     "be",      "by",     "on",         "not",    "he",
      "this",  "are",     "or",     "his",      "from",    "at",     "which",      "but",    "have",
      "an",    "had",     "they",   "you",      "were",    "their",  "one",        "all",    "we",
      "can",   "her",     "has",    "there",    "been",    "if",     "more",       "when",   "will",
      "would", "who",     "so",     "no",       "decoder", "window", "checksum",   "stream", "header",
      "copy",  "literal", "buffer", "distance", "count",   "output", "compressed", "file",   "group"};
  constexpr std::size_t word_count = sizeof(words) / sizeof(words[0]);
  std::mt19937 rng(seed);
  bytes out;
  out.reserve(size + 16);
  std::size_t sentence = 0;
  while (out.size() < size) {
    // Skewed choice: common words far more often than rare ones, as in prose.
    std::size_t r = rng() % word_count;
    // Squaring favours the front of the list: with 63 words, r from 0 to 7 all give index 0, while
    // 60, 61 and 62 give 57, 59 and 61.
    std::string_view w = words[(r * r) / word_count];
    out.insert(out.end(), w.begin(), w.end());
    // The divisor, 5 to 16, is drawn anew for each word, so sentence lengths vary.
    if (++sentence % (5 + rng() % 12) == 0) {
      out.push_back('.');
      out.push_back(rng() % 4 == 0 ? '\n' : ' ');
    } else {
      out.push_back(rng() % 9 == 0 ? ',' : ' ');
      if (out.back() == ',') out.push_back(' ');
    }
  }
  // The last word may have gone past size and is cut off.
  out.resize(size);
  return out;
}

bytes binary_payload(std::size_t size, std::uint32_t seed) {
  // Records like a table in an executable: a counter, small flags, offsets that grow, some noise.
  std::mt19937 rng(seed);
  bytes out;
  out.reserve(size + 16);
  std::uint32_t offset = 0x1000;
  for (std::uint32_t id = 0; out.size() < size; ++id) {
    // Grows by 4 to 256 and stays a multiple of 4.
    offset += 4 * (1 + static_cast<std::uint32_t>(rng() % 64));
    // Values in braces are worked out from left to right, which fixes the order of the random
    // draws. Each record takes 16 bytes, lowest byte first.
    std::uint32_t fields[4] = {id, offset, rng() % 8 == 0 ? static_cast<std::uint32_t>(rng()) : 0x20u,
                               static_cast<std::uint32_t>(rng() % 3)};
    for (std::uint32_t f : fields)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(f >> (8 * b)));
  }
  out.resize(size);
  return out;
}

bytes runs_payload(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    // One run in eight may reach 100000 bytes, more than the 65808 a single copy can cover; the
    // others end at 3000.
    std::size_t run = 1 + rng() % (rng() % 8 == 0 ? 100000 : 3000);
    // The last run is shortened to fit, so no cut is needed afterwards.
    out.insert(out.end(), std::min(run, size - out.size()), static_cast<unsigned char>(rng()));
  }
  return out;
}

bytes random_payload(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out(size);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

bytes sample_header(std::uint32_t seed) {
  bytes header = random_payload(lzss_header_size, seed);
  header[0] = 'H';
  return header;
}

namespace {

// Calls literal(value) and copy(count, distance) for the items after the prologue, in order, until the
// input ends (an item cut short by the end is no item) or a call returns false; false then.
template <class Literal, class Copy>
bool for_each_item(const unsigned char* input, std::size_t size, Literal literal, Copy copy) {
  // Skips the header, the type byte and the size field, whose value is not used. Input that ends
  // before the items gives none and returns true.
  std::size_t i = std::min(size, lzss_header_size + 4);
  while (i < size) {
    unsigned flags = input[i++];
    for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
      // The last flag byte may have bits left over; they are not items.
      if (i >= size) return true;
      if ((flags & bit) == 0) {
        if (!literal(input[i++])) return false;
        continue;
      }
      unsigned b0 = input[i];
      // The top four bits choose the form: 0 for three bytes, 1 for four, and otherwise two bytes
      // with those bits as count - 1.
      std::size_t item = (b0 >> 4) == 0 ? 3 : (b0 >> 4) == 1 ? 4 : 2;
      if (i + item > size) return true;
      const unsigned char* b = input + i;
      i += item;
      std::size_t count, distance;
      // Reverses lzss_writer::copy: 41 23 gives count 5 and distance 0x124, 00 F1 23 gives count
      // 0x20, and 10 12 31 23 gives count 0x234. The distance is at least 1.
      if (item == 2) {
        count = (b[0] >> 4) + 1u;
        distance = ((b[0] & 0x0Fu) << 8 | b[1]) + 1;
      } else if (item == 3) {
        count = ((b[0] & 0x0Fu) << 4 | b[1] >> 4) + 0x11u;
        distance = ((b[1] & 0x0Fu) << 8 | b[2]) + 1;
      } else {
        count = ((b[0] & 0x0Fu) << 12 | unsigned{b[1]} << 4 | b[2] >> 4) + 0x111u;
        distance = ((b[2] & 0x0Fu) << 8 | b[3]) + 1;
      }
      if (!copy(count, distance)) return false;
    }
  }
  return true;
}

// The size is tested first, so a short input is not read past its end.
bool compressed(const unsigned char* input, std::size_t size) {
  return size >= lzss_header_size + 1 && input[lzss_header_size] == 0x11;
}

}  // namespace

reference_output reference_decode(const unsigned char* input, std::size_t size, std::uint32_t max_length) {
  reference_output r;
  reference_decode(input, size, max_length, r);
  return r;
}

// Everything in r is set anew, so one object can serve many calls and keep its buffer. An input of
// the wrong type is reported as such even when the limit is also too small.
void reference_decode(const unsigned char* input, std::size_t size, std::uint32_t max_length,
                      reference_output& r) {
  bytes& out = r.data;
  out.clear();
  r.damaged_copies = 0;
  r.result = !compressed(input, size)        ? lzss_not_compressed
             : max_length < lzss_header_size ? lzss_over_limit
                                             : lzss_complete;
  if (r.result != lzss_complete) return;
  out.assign(input, input + lzss_header_size);
  auto literal = [&](unsigned char value) {
    // The limit counts the header too.
    if (out.size() + 1 > max_length) return false;
    out.push_back(value);
    return true;
  };
  auto copy = [&](std::size_t count, std::size_t distance) {
    // A copy from before the start of the output adds nothing, and decoding goes on with the next
    // item.
    if (distance > out.size()) {
      ++r.damaged_copies;
      return true;
    }
    if (out.size() + count > max_length) return false;
    // One byte at a time, each read after the one before it was written.
    const std::size_t at = out.size();
    // Grown before the pointers are taken, because growing can move the data.
    out.resize(at + count);
    unsigned char* to = out.data() + at;
    const unsigned char* from = to - distance;
    // With "ab" written, distance 2 and count 5 add "ababa"; a block copy could not be relied on
    // for this.
    for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
    return true;
  };
  if (!for_each_item(input, size, literal, copy)) {
    // Going over the limit outweighs damage found earlier and discards the output, while a damaged
    // result keeps its data.
    r.result = lzss_over_limit;
    out.clear();
  } else if (r.damaged_copies != 0) {
    r.result = lzss_damaged;
  }
}

// Adds up lengths without storing output, in 64 bits because small inputs can expand enormously.
// It gives 0 when the type byte is missing or different.
std::uint64_t reference_output_length(const unsigned char* input, std::size_t size) {
  if (!compressed(input, size)) return 0;
  std::uint64_t length = lzss_header_size;
  for_each_item(
      input, size,
      [&](unsigned char) {
        ++length;
        return true;
      },
      [&](std::size_t count, std::size_t distance) {
        // The same test as in reference_decode, so the length agrees with what that would produce
        // without a limit.
        if (distance <= length) length += count;
        return true;
      });
  return length;
}
