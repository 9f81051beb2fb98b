// Tests of decode_lzss_stuff: round trips through the test encoder, the container's edge cases, limits
// and read errors.
#include "delzss/DeLZSS.h"
#include "testing/LzssEncoder.h"
#include "testing/ScratchFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t untouched = 0xDEADBEEF;
const std::string negative_start =
    "Error:  Copy start index is < 0, this probably is wrong.\nCopying uninitialized data?  I think not!\n";
const std::string not_compressed = "Input file does not appear to be LZSS compressed.\n";
const std::string no_memory = "Unable to allocate memory.\n";

struct decoded {
  lzss_result result;
  bool returned;  // a buffer came back
  std::uint32_t length;
  bytes data;
  std::string messages;
};

decoded decode_stream(std::FILE* in, std::uint32_t max_length, bool with_length) {
  decoded d{};
  d.length = untouched;
  d.result = lzss_complete;
  testing::internal::CaptureStdout();
  unsigned char* buffer = decode_lzss_stuff(in, with_length ? &d.length : nullptr, &d.result, max_length);
  std::fflush(stdout);
  d.messages = testing::internal::GetCapturedStdout();
  d.returned = buffer != nullptr;
  if (buffer != nullptr && with_length) d.data.assign(buffer, buffer + d.length);
  std::free(buffer);
  return d;
}

decoded decode(const bytes& input, std::uint32_t max_length = lzss_max_output, bool with_length = true) {
  std::FILE* in = scratch_file();
  EXPECT_NE(in, nullptr);
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  decoded d = decode_stream(in, max_length, with_length);
  std::fclose(in);
  return d;
}

const bytes header = sample_header(1);

bytes with_header(const bytes& payload) {
  bytes out = header;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bytes container(const bytes& tokens) {
  bytes out = header;
  out.insert(out.end(), {0x11, 0xAA, 0xBB, 0xCC});
  out.insert(out.end(), tokens.begin(), tokens.end());
  return out;
}

// The forms exactly as the container defines them, checked on their bytes.
TEST(LzssWriter, WritesEachCopyFormAsDefined) {
  struct {
    std::size_t count, distance;
    bytes item;
  } cases[] = {
      {16, 2, {0xF0, 0x01}},
      {3, 4096, {0x2F, 0xFF}},
      {35, 838, {0x01, 0x23, 0x45}},
      {17, 1, {0x00, 0x00, 0x00}},
      {272, 4096, {0x0F, 0xFF, 0xFF}},
      {65808, 1, {0x1F, 0xFF, 0xF0, 0x00}},
      {273, 4096, {0x10, 0x00, 0x0F, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " distance " << c.distance);
    lzss_writer w(header);
    w.copy(c.count, c.distance);
    bytes expected = container({0x80});
    expected[17] = expected[18] = expected[19] = 0;
    expected.insert(expected.end(), c.item.begin(), c.item.end());
    EXPECT_EQ(w.stream(), expected);
  }
}

struct edge_case {
  const char* name;
  bytes input;
  bytes payload;  // expected after the header
  std::string messages;
  lzss_result result;
};

// Header plus `literals` distinct bytes, so later copies have a history to reach into.
bytes literals(std::size_t n) {
  bytes out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(i * 7 + 1));
  return out;
}

// The payload a copy produces, one byte at a time.
bytes after_copy(bytes payload, std::size_t count, std::size_t distance) {
  bytes all = with_header(payload);
  for (std::size_t k = 0; k < count; ++k) {
    unsigned char v = all[all.size() - distance];
    all.push_back(v);
  }
  return bytes(all.begin() + lzss_header_size, all.end());
}

bytes tokens_of(const lzss_writer& w) {
  return bytes(w.stream().begin() + 20, w.stream().end());
}

std::vector<edge_case> edge_cases() {
  std::vector<edge_case> cases;
  bytes prologue = container({});
  for (std::size_t size : {17u, 18u, 19u, 20u})
    cases.push_back({"prologue only",
                     bytes(prologue.begin(), prologue.begin() + static_cast<long>(size)),
                     {},
                     "",
                     lzss_complete});
  cases.push_back({"literal, overlapping copy, then the input ends inside the group",
                   container({0x40, 0x41, 0x20, 0x00}),
                   {0x41, 0x41, 0x41, 0x41},
                   "",
                   lzss_complete});
  cases.push_back({"flag byte alone at the end",
                   container({0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF}),
                   {1, 2, 3, 4, 5, 6, 7, 8},
                   "",
                   lzss_complete});
  cases.push_back(
      {"copy at distance 16 reads the header", container({0x80, 0xF0, 0x0F}), header, "", lzss_complete});
  cases.push_back({"F0 01: count 16 at distance 2", container({0x80, 0xF0, 0x01}), after_copy({}, 16, 2), "",
                   lzss_complete});
  {
    lzss_writer w(header);
    for (unsigned char b : literals(822)) w.literal(b);
    w.copy(35, 838);
    bytes tokens = tokens_of(w);
    EXPECT_EQ(bytes(tokens.end() - 3, tokens.end()), (bytes{0x01, 0x23, 0x45}));
    cases.push_back({"01 23 45: count 35 at distance 838", container(tokens),
                     after_copy(literals(822), 35, 838), "", lzss_complete});
  }
  cases.push_back({"1F FF F0 00: count 65,808 at distance 1", container({0x80, 0x1F, 0xFF, 0xF0, 0x00}),
                   after_copy({}, 65808, 1), "", lzss_complete});
  {
    // The third copy crosses the old guard margin (index 163,825 of a 163,840-byte block) and must
    // complete all the same.
    lzss_writer w(header);
    w.literal('x');
    for (int i = 0; i < 3; ++i) w.copy(65808, 1);
    w.literal('y');
    bytes payload = after_copy({'x'}, 3 * 65808, 1);
    payload.push_back('y');
    cases.push_back(
        {"long copies across the first capacity", container(tokens_of(w)), payload, "", lzss_complete});
  }
  cases.push_back({"first copy at distance 17 starts before index 0",
                   container({0x80, 0x20, 0x10, 0x42}),
                   {0x42},
                   negative_start,
                   lzss_damaged});
  cases.push_back({"every copy before index 0 prints both messages",
                   container({0xC0, 0x0F, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0x43}),
                   {0x43},
                   negative_start + negative_start,
                   lzss_damaged});
  cases.push_back({"a good copy after a damaged one",
                   container({0xC0, 0x00, 0x10, 0x20, 0x30, 0x00, 0x44}),
                   {header[15], header[15], header[15], header[15], 0x44},
                   negative_start,
                   lzss_damaged});
  cases.push_back({"copy cut after 1 of its 2 bytes",
                   container({0x20, 0x41, 0x42, 0x20}),
                   {0x41, 0x42},
                   "",
                   lzss_complete});
  cases.push_back({"copy cut after 2 of its 3 bytes",
                   container({0x20, 0x41, 0x42, 0x01, 0x23}),
                   {0x41, 0x42},
                   "",
                   lzss_complete});
  cases.push_back({"copy cut after 3 of its 4 bytes",
                   container({0x20, 0x41, 0x42, 0x1F, 0xFF, 0xF0}),
                   {0x41, 0x42},
                   "",
                   lzss_complete});
  cases.push_back({"stream ends on a group boundary",
                   container({0x00, 1, 2, 3, 4, 5, 6, 7, 8}),
                   {1, 2, 3, 4, 5, 6, 7, 8},
                   "",
                   lzss_complete});
  return cases;
}

TEST(DecodeLzss, EdgeCases) {
  for (const edge_case& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    decoded d = decode(c.input);
    EXPECT_EQ(d.result, c.result);
    ASSERT_TRUE(d.returned);
    EXPECT_EQ(d.length, lzss_header_size + c.payload.size());
    EXPECT_EQ(d.data, with_header(c.payload));
    EXPECT_EQ(d.messages, c.messages);
  }
}

TEST(DecodeLzss, NotCompressed) {
  bytes good = container({0x00, 'a', 'b'});
  struct {
    const char* name;
    bytes input;
  } cases[] = {
      {"empty input", {}},
      {"header cut short", bytes(good.begin(), good.begin() + 9)},
      {"header without type byte", bytes(good.begin(), good.begin() + 16)},
      {"type byte 0x10", with_header({0x10, 0, 0, 0, 0x00, 'a'})},
      {"type byte 0x00", with_header({0x00})},
      {"type byte 0xFF", with_header({0xFF, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoded d = decode(c.input);
    EXPECT_EQ(d.result, lzss_not_compressed);
    EXPECT_FALSE(d.returned);
    EXPECT_EQ(d.length, untouched);
    EXPECT_EQ(d.messages, not_compressed);
  }
}

TEST(DecodeLzss, NullLengthPointerStillReturnsTheBuffer) {
  decoded d = decode(container({0x40, 0x41, 0x20, 0x00}), lzss_max_output, false);
  EXPECT_EQ(d.result, lzss_complete);
  EXPECT_TRUE(d.returned);
  EXPECT_EQ(d.messages, "Hey, invalid length pointer supplied!\n");
}

TEST(DecodeLzss, OutputLimit) {
  lzss_writer w(header);
  for (unsigned char b : literals(40)) w.literal(b);
  w.copy(1000, 7);  // output 1,056
  w.literal('z');   // output 1,057
  bytes ends_on_literal = w.stream();
  w.copy(70, 70);  // output 1,127
  bytes ends_on_copy = w.stream();
  bytes big = encode_greedy(header, runs_payload(400000, 5)).stream();
  struct {
    const char* name;
    const bytes& input;
    std::uint32_t limit;
    lzss_result result;
  } cases[] = {
      {"literal fills the limit exactly", ends_on_literal, 1057, lzss_complete},
      {"literal one past the limit", ends_on_literal, 1056, lzss_over_limit},
      {"copy fills the limit exactly", ends_on_copy, 1127, lzss_complete},
      {"copy one past the limit", ends_on_copy, 1126, lzss_over_limit},
      {"header alone fits", container({}), 16, lzss_complete},
      {"limit below the header", container({}), 15, lzss_over_limit},
      {"limit between two doublings", big, 200000, lzss_over_limit},
      {"limit that is no power-of-two capacity", big, 400016, lzss_complete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoded d = decode(c.input, c.limit);
    EXPECT_EQ(d.result, c.result);
    if (c.result == lzss_over_limit) {
      EXPECT_FALSE(d.returned);
      EXPECT_EQ(d.length, untouched);
      EXPECT_EQ(d.messages, no_memory);
    } else {
      EXPECT_TRUE(d.returned);
      EXPECT_EQ(d.length, c.limit);
      EXPECT_EQ(d.messages, "");
    }
  }
}

// Wide copies must leave what one-byte steps leave, for every short distance, around the 16-byte
// steps, and whether or not source and destination overlap.
TEST(DecodeLzss, CopiesMatchByteByByteForEveryShapeOfOverlap) {
  lzss_writer w(header);
  for (unsigned char b : literals(100)) w.literal(b);
  std::size_t counts[] = {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 100, 272, 273, 4097, 65808};
  for (std::size_t distance = 1; distance <= 70; ++distance)
    for (std::size_t count : counts) {
      w.copy(count, distance);
      w.literal(static_cast<unsigned char>(distance + count));
    }
  for (std::size_t distance : {256u, 1000u, 4095u, 4096u})
    for (std::size_t count : counts) w.copy(count, distance);
  decoded d = decode(w.stream());
  reference_output expected = reference_decode(w.stream().data(), w.stream().size());
  ASSERT_EQ(expected.result, lzss_complete);
  EXPECT_EQ(d.result, lzss_complete);
  EXPECT_TRUE(d.data == expected.data);
}

// Random items, valid or not, against the byte-by-byte reference.
TEST(DecodeLzss, RandomStreamsMatchTheReference) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    bytes input = container({});
    std::size_t tokens = rng() % 400;
    for (std::size_t i = 0; i < tokens; ++i) {
      // Mostly short items with small distances, so copies often land inside the output.
      unsigned char b = static_cast<unsigned char>(rng());
      if (rng() % 3 == 0) b = static_cast<unsigned char>(b & 0x1F);
      input.push_back(b);
    }
    std::uint32_t limit = rng() % 4 == 0 ? 16 + static_cast<std::uint32_t>(rng() % 5000) : lzss_max_output;
    reference_output expected = reference_decode(input.data(), input.size(), limit);
    decoded d = decode(input, limit);
    EXPECT_EQ(d.result, expected.result);
    EXPECT_TRUE(d.data == expected.data);
  }
}

struct round_trip_case {
  const char* kind;
  std::size_t size;
  bool random_items;
};

class RoundTrip : public testing::TestWithParam<round_trip_case> {};

bytes payload_of(const round_trip_case& c) {
  std::string kind = c.kind;
  std::uint32_t seed = static_cast<std::uint32_t>(c.size);
  if (kind == "text") return text_payload(c.size, seed);
  if (kind == "binary") return binary_payload(c.size, seed);
  if (kind == "runs") return runs_payload(c.size, seed);
  if (kind == "zeros") return bytes(c.size, 0);
  return random_payload(c.size, seed);
}

TEST_P(RoundTrip, DecodesToThePayload) {
  const round_trip_case& c = GetParam();
  bytes payload = payload_of(c);
  std::mt19937 rng(static_cast<std::uint32_t>(c.size) + 1);
  lzss_writer w = c.random_items ? encode_random(header, payload, rng) : encode_greedy(header, payload);
  decoded d = decode(w.stream());
  EXPECT_EQ(d.result, lzss_complete);
  EXPECT_EQ(d.messages, "");
  ASSERT_EQ(d.length, lzss_header_size + payload.size());
  EXPECT_TRUE(d.data == with_header(payload));  // EXPECT_EQ would print megabytes
}

std::vector<round_trip_case> round_trip_cases() {
  std::vector<round_trip_case> cases;
  // Output sizes just below, at and above the block's first two capacities, and a few MB.
  std::size_t sizes[] = {0, 1, 1000, 163823, 163824, 163825, 327663, 327664, 327665, 3u << 20};
  for (const char* kind : {"text", "binary", "runs", "zeros", "random"})
    for (std::size_t size : sizes)
      for (bool random_items : {false, true}) cases.push_back({kind, size, random_items});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Payloads, RoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<round_trip_case>& p) {
                           return std::string(p.param.kind) + "_" + std::to_string(p.param.size) +
                                  (p.param.random_items ? "_random_items" : "_greedy");
                         });

// The round trips above are only as strong as the items in them: show that the encoders write every
// kind of copy the container has.
TEST(RoundTrip, EncodersWriteEveryKindOfCopy) {
  bytes payload = header;  // the payload opens with the header, so the first copy reaches into it
  for (const bytes& part : {text_payload(50000, 1), bytes(200000, 0), binary_payload(50000, 2)})
    payload.insert(payload.end(), part.begin(), part.end());
  std::mt19937 rng(3);
  for (bool random_items : {false, true}) {
    SCOPED_TRACE(random_items ? "random items" : "greedy");
    lzss_writer w = random_items ? encode_random(header, payload, rng) : encode_greedy(header, payload);
    const lzss_stats& s = w.stats();
    EXPECT_GT(s.literals, 0u);
    EXPECT_GT(s.two_byte_copies, 0u);
    EXPECT_GT(s.three_byte_copies, 0u);
    EXPECT_GT(s.four_byte_copies, 0u);
    EXPECT_GT(s.overlapping, 0u);
    EXPECT_GT(s.from_header, 0u);
    if (!random_items) {
      EXPECT_GT(s.maximal, 0u);
    }
    decoded d = decode(w.stream());
    EXPECT_EQ(d.result, lzss_complete);
    EXPECT_TRUE(d.data == with_header(payload));
  }
}

// What the streaming core handed on, and what it reported.
struct streamed {
  lzss_result result = lzss_complete;
  bytes data;
  std::size_t largest_call = 0;
  std::size_t empty_calls = 0;
  std::vector<std::size_t> damaged_at;  // bytes handed on when each damaged copy was reported
};

bool take_chunk(void* context, const unsigned char* data, std::size_t size) {
  auto* s = static_cast<streamed*>(context);
  s->data.insert(s->data.end(), data, data + size);
  s->largest_call = std::max(s->largest_call, size);
  if (size == 0) ++s->empty_calls;
  return true;
}

void note_damage(void* context) {
  auto* s = static_cast<streamed*>(context);
  s->damaged_at.push_back(s->data.size());
}

streamed stream_decode(const bytes& input, std::size_t chunk, std::size_t input_block,
                       std::uint32_t max_length = lzss_max_output) {
  streamed s;
  std::FILE* in = scratch_file();
  EXPECT_NE(in, nullptr);
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  lzss_stream_options options;
  options.chunk = chunk;
  options.input_block = input_block;
  options.max_length = max_length;
  s.result = lzss_decode_stream(in, lzss_sink{&s, take_chunk, note_damage}, options);
  std::fclose(in);
  return s;
}

// Output of the core against the whole-buffer result: the same bytes in calls no larger than the chunk,
// with copies that reach into the header and across every chunk edge, through window slides.
TEST(StreamingCore, GivesTheWholeBufferResultForEveryChunkSize) {
  bytes opening = header;  // the payload opens with the header, so early copies reach into it
  for (const bytes& part : {text_payload(600000, 31), runs_payload(900000, 32), binary_payload(300000, 33)})
    opening.insert(opening.end(), part.begin(), part.end());
  std::mt19937 rng(34);
  const bytes inputs[] = {encode_greedy(header, opening).stream(),
                          encode_random(header, opening, rng).stream(),
                          encode_greedy(header, random_payload(70000, 35)).stream()};
  const std::size_t chunks[] = {
      1, 2, 3, 15, 16, 17, 4095, 4096, 4097, 65808, 300000, lzss_default_chunk, 3u << 20};
  for (const bytes& input : inputs) {
    const decoded whole = decode(input);
    ASSERT_EQ(whole.result, lzss_complete);
    const std::size_t blocks[] = {1, 41, 4096, lzss_default_input_block};
    for (std::size_t i = 0; i < std::size(chunks); ++i) {
      // The input blocks take turns, so that each meets small chunks and large ones.
      const std::size_t chunk = chunks[i];
      const std::size_t block = blocks[i % std::size(blocks)];
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", input block " << block);
      streamed s = stream_decode(input, chunk, block);
      EXPECT_EQ(s.result, lzss_complete);
      EXPECT_TRUE(s.data == whole.data);
      EXPECT_LE(s.largest_call, chunk);
      EXPECT_EQ(s.empty_calls, 0u);
    }
  }
}

// Damaged copies are reported when they are met, before the bytes after them are handed on; the limit stops
// the core after at most that many bytes; a wrong type byte hands on nothing.
TEST(StreamingCore, ReportsWhatHappensInStep) {
  auto make = [](bool with_damage) {
    lzss_writer w(header);
    if (with_damage) {
      w.literal('a');
      w.copy(3, 18);  // from before index 0
    }
    for (unsigned char b : literals(5000)) w.literal(b);
    w.copy(100, 4096);
    w.copy(3, 4096);
    return w.stream();
  };
  const bytes good = make(false);
  const bytes damaged = make(true);
  bytes wrong_type = good;
  wrong_type[16] = 0x12;
  struct {
    const char* name;
    const bytes& input;
    std::uint32_t limit;
    lzss_result result;
    std::size_t handed_on;
    std::vector<std::size_t> damaged_at;
  } cases[] = {
      {"complete", good, lzss_max_output, lzss_complete, 16 + 5103, {}},
      {"damaged copy after 17 bytes", damaged, lzss_max_output, lzss_damaged, 17 + 5103, {17}},
      {"limit reached", good, 16 + 5100, lzss_over_limit, 16 + 5000, {}},
      {"limit met exactly", good, 16 + 5103, lzss_complete, 16 + 5103, {}},
      {"wrong type byte", wrong_type, lzss_max_output, lzss_not_compressed, 0, {}},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, lzss_default_chunk}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      streamed s = stream_decode(c.input, chunk, lzss_default_input_block, c.limit);
      EXPECT_EQ(s.result, c.result);
      EXPECT_LE(s.data.size(), c.handed_on);
      if (c.result == lzss_complete || c.result == lzss_damaged) {
        EXPECT_EQ(s.data.size(), c.handed_on);
      }
      // Reported as met: no byte decoded after the damaged copy has been handed on by then.
      ASSERT_EQ(s.damaged_at.size(), c.damaged_at.size());
      for (std::size_t i = 0; i < c.damaged_at.size(); ++i) EXPECT_LE(s.damaged_at[i], c.damaged_at[i]);
    }
}

// A group decodes unchecked only when a whole group's output fits in the window. Groups of eight
// maximal copies, after 0 to 7 leading literals and with windows whose room is swept in steps smaller
// than one copy, start at every amount of room, so a margin of less than eight maximal copies writes
// past the window (which AddressSanitizer reports) or corrupts the output (which the reference shows).
TEST(StreamingCore, GroupsOfMaximalCopiesFitWhateverRoomTheyStartAt) {
  for (std::size_t lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE(testing::Message() << lead << " leading literals");
    lzss_writer w(header);
    for (std::size_t i = 0; i < lead; ++i) w.literal(static_cast<unsigned char>('a' + i));
    w.literal('z');
    for (int i = 0; i < 8 * 5; ++i) w.copy(lzss_max_count, i % 8 == 7 ? 17 : 1);
    const bytes& input = w.stream();
    reference_output expected = reference_decode(input.data(), input.size());
    ASSERT_EQ(expected.result, lzss_complete);
    EXPECT_TRUE(decode(input).data == expected.data);
    for (std::size_t chunk = 1; chunk < (3u << 19); chunk = chunk < (1u << 18) ? chunk << 9 : chunk + 30000) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk);
      streamed s = stream_decode(input, chunk, lzss_default_input_block);
      EXPECT_EQ(s.result, lzss_complete);
      EXPECT_TRUE(s.data == expected.data);
    }
  }
}

// Wide copies store past their end, into slack behind the window. Here a group of eight maximal copies
// starts with exactly one group's room left (the window holds 4,096 bytes of history, the pending
// chunk and one group), so its last copy ends on the window's last byte; each period of that copy
// stores a different amount past it, and a slack too small for any of them is written past the
// allocation, which AddressSanitizer reports.
TEST(StreamingCore, CopiesEndingTheWindowStoreOnlyIntoItsSlack) {
  const std::size_t group = 8 * lzss_max_count;
  const std::size_t opening = lzss_header_size + 8;  // one group of literals
  const std::size_t chunk = opening + group - 4096;  // the second group of copies fills the window
  for (std::size_t distance = 1; distance <= 33; ++distance) {
    SCOPED_TRACE(testing::Message() << "last copy of each group at distance " << distance);
    lzss_writer w(header);
    for (unsigned char b : literals(8)) w.literal(b);
    for (int i = 0; i < 8 * 4; ++i) w.copy(lzss_max_count, i % 8 == 7 ? distance : 1);
    const bytes& input = w.stream();
    reference_output expected = reference_decode(input.data(), input.size());
    ASSERT_EQ(expected.result, lzss_complete);
    streamed s = stream_decode(input, chunk, lzss_default_input_block);
    EXPECT_EQ(s.result, lzss_complete);
    EXPECT_TRUE(s.data == expected.data);
  }
}

// A group decodes unchecked only while a whole group's output stays under the limit. Every other limit
// test lies below the room the fast path needs (one group, 526,464 bytes), so here groups of eight
// maximal copies run into limits well above it, swept in steps smaller than a group so that some
// group starts inside the fast path with less than its own room left (with a chunk of 1 MiB the fast
// path runs two groups between slides, with 3 MiB six). A fast path blind to that runs the group past
// the limit and, the room left having wrapped, keeps going: the collector's block, held to the limit,
// overflows (which AddressSanitizer reports) and the core hands on past the limit.
TEST(StreamingCore, LimitsAboveTheFastPathsRoomStopTheOutputThere) {
  lzss_writer w(header);
  for (unsigned char b : literals(8)) w.literal(b);
  for (int i = 0; i < 8 * 6; ++i) w.copy(lzss_max_count, i % 8 == 7 ? 9 : 1);
  const bytes& input = w.stream();
  const reference_output whole = reference_decode(input.data(), input.size());
  ASSERT_EQ(whole.result, lzss_complete);
  for (std::uint32_t limit = 600000; limit < 3000000; limit += 100000) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    decoded d = decode(input, limit);
    EXPECT_EQ(d.result, lzss_over_limit);
    EXPECT_FALSE(d.returned);
    EXPECT_EQ(d.messages, no_memory);
    for (std::size_t chunk : {lzss_default_chunk, std::size_t{3} << 20}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk);
      streamed s = stream_decode(input, chunk, lzss_default_input_block, limit);
      EXPECT_EQ(s.result, lzss_over_limit);
      ASSERT_LE(s.data.size(), limit);
      EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), whole.data.begin()));
    }
  }
}

// A sink that refuses the call numbered `refuse_at` and takes every other, so that a decoder which
// went on after a refusal would be seen handing on more.
struct refusing_sink {
  std::size_t refuse_at = 0;
  std::size_t calls = 0;
  bytes accepted;
  std::size_t calls_after_refusal = 0;
};

bool refuse_one(void* context, const unsigned char* data, std::size_t size) {
  auto* s = static_cast<refusing_sink*>(context);
  ++s->calls;
  if (s->calls == s->refuse_at) return false;
  if (s->calls > s->refuse_at)
    ++s->calls_after_refusal;
  else
    s->accepted.insert(s->accepted.end(), data, data + size);
  return true;
}

// A refusal stops decoding wherever the sink is called: between groups once a chunk is pending, at the
// end, and when the window slides. With a chunk below the window's pending room the window slides with
// output still pending, so some of the calls swept here hand it on from inside a slide; a slide that
// went on after a refusal would drop those bytes and hand on the ones after them as if nothing had
// happened.
TEST(StreamingCore, StopsAtTheSinksRefusal) {
  const bytes input = encode_greedy(header, text_payload(700000, 41)).stream();
  const std::size_t chunk = 100000;
  auto run = [&](std::size_t refuse_at) {
    refusing_sink s;
    s.refuse_at = refuse_at;
    std::FILE* in = scratch_file();
    EXPECT_NE(in, nullptr);
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    lzss_stream_options options;
    options.chunk = chunk;
    const lzss_result result = lzss_decode_stream(in, lzss_sink{&s, refuse_one, nullptr}, options);
    std::fclose(in);
    return std::pair{result, s};
  };
  const auto [whole_result, whole] = run(SIZE_MAX);
  ASSERT_EQ(whole_result, lzss_complete);
  ASSERT_GE(whole.calls, 8u);
  for (std::size_t refuse_at = 1; refuse_at <= whole.calls; ++refuse_at) {
    SCOPED_TRACE(testing::Message() << "refused call " << refuse_at << " of " << whole.calls);
    const auto [result, s] = run(refuse_at);
    EXPECT_EQ(result, lzss_sink_refused);
    EXPECT_EQ(s.calls_after_refusal, 0u);
    ASSERT_LE(s.accepted.size(), whole.accepted.size());
    EXPECT_TRUE(std::equal(s.accepted.begin(), s.accepted.end(), whole.accepted.begin()));
  }
}

// Any chunk and input block are taken, brought into their bounds first. Near SIZE_MAX the window's and
// the block's sizes once wrapped around to a few bytes, which decoding then wrote far past (which
// AddressSanitizer reports). A chunk above the limit acts as the limit does. On a 32-bit system a
// chunk of 4 GiB with no lower limit asks for a window larger than memory can count: refused, with
// nothing handed on (where size_t is wider, that window of 4 GiB is left out as too costly a test).
TEST(StreamingCore, TakesAnyChunkAndInputBlock) {
  bytes payload = text_payload(300000, 51);
  const bytes runs = runs_payload(600000, 52);
  payload.insert(payload.end(), runs.begin(), runs.end());
  const bytes input = encode_greedy(header, payload).stream();
  const reference_output expected = reference_decode(input.data(), input.size());
  ASSERT_EQ(expected.result, lzss_complete);
  const auto output = static_cast<std::uint32_t>(expected.data.size());
  const std::size_t window_wraps = SIZE_MAX - (4096 + 8 * lzss_max_count) + 1;  // window size 0
  const std::size_t chunk = 300000;  // below the limit, so the window holds it
  const std::size_t window = 4096 + chunk + 8 * lzss_max_count;
  constexpr std::size_t any = lzss_default_input_block;
  struct extreme {
    const char* name;
    std::size_t chunk, input_block;
    std::uint32_t limit;
    lzss_result result;
  };
  std::vector<extreme> cases = {
      {"zero for both", 0, 0, output, lzss_complete},
      {"one for both", 1, 1, output, lzss_complete},
      {"input block just below its least", 1000, 39, output, lzss_complete},
      {"input block at its least", 1000, 40, output, lzss_complete},
      {"input block just above its least", 1000, 41, output, lzss_complete},
      {"input block at its most", 1000, lzss_max_input_block, output, lzss_complete},
      {"input block just above its most", 1000, lzss_max_input_block + 1, output, lzss_complete},
      {"input block SIZE_MAX / 2", chunk, SIZE_MAX / 2, output, lzss_complete},
      {"input block whose sum with the window wraps to 0", chunk, SIZE_MAX - window + 1, output,
       lzss_complete},
      {"input block whose sum with the window is just below the wrap", chunk, SIZE_MAX - window - 8, output,
       lzss_complete},
      {"input block SIZE_MAX", chunk, SIZE_MAX, output, lzss_complete},
      {"chunk one below the limit", output - 1, any, output, lzss_complete},
      {"chunk at the limit", output, any, output, lzss_complete},
      {"chunk one above the limit", std::size_t{output} + 1, any, output, lzss_complete},
      {"chunk above a limit the output passes", 200000, any, 100000, lzss_over_limit},
      {"chunk 2^32 - 1", UINT32_MAX, any, output, lzss_complete},
      {"chunk SIZE_MAX / 2", SIZE_MAX / 2, any, output, lzss_complete},
      {"chunk whose window wraps to 0", window_wraps, any, output, lzss_complete},
      {"chunk one below that", window_wraps - 1, any, output, lzss_complete},
      {"chunk one above that", window_wraps + 1, any, output, lzss_complete},
      {"chunk SIZE_MAX", SIZE_MAX, any, output, lzss_complete},
      {"chunk and input block SIZE_MAX", SIZE_MAX, SIZE_MAX, output, lzss_complete},
  };
  if (sizeof(std::size_t) == 4)
    cases.push_back(
        {"chunk SIZE_MAX without a lower limit", SIZE_MAX, any, lzss_max_output, lzss_out_of_memory});
  for (const extreme& c : cases) {
    SCOPED_TRACE(c.name);
    streamed s = stream_decode(input, c.chunk, c.input_block, c.limit);
    EXPECT_EQ(s.result, c.result);
    if (c.result == lzss_complete) {
      EXPECT_TRUE(s.data == expected.data);
    } else {
      EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), expected.data.begin()));
      EXPECT_LE(s.data.size(), c.limit < output ? c.limit : 0);
    }
    EXPECT_LE(s.largest_call, std::max<std::size_t>(c.chunk, 1));
    EXPECT_EQ(s.empty_calls, 0u);
  }
}

// A group decodes unchecked only when a whole group's input is buffered. A long final group cut inside
// its last item starts with 29 to 32 bytes left (33 when whole); with too small a margin the unchecked
// path takes the missing bytes from beyond the input. Input blocks of 40 to 48 bytes put the block's
// edge at every place in and before that group.
TEST(StreamingCore, CutFinalGroupEndsTheStreamWhateverIsBuffered) {
  const bytes maximal_copy = {0x1F, 0xFF, 0xF0, 0x00};  // count 65,808 at distance 1
  for (std::size_t cut_at = 0; cut_at <= 4; ++cut_at)
    for (std::size_t literal_groups = 0; literal_groups < 3; ++literal_groups) {
      bytes tokens;
      for (std::size_t g = 0; g < literal_groups; ++g) {
        tokens.push_back(0x00);
        for (int i = 0; i < 8; ++i) tokens.push_back(static_cast<unsigned char>('a' + i));
      }
      tokens.push_back(0xFF);
      for (int i = 0; i < 7; ++i) tokens.insert(tokens.end(), maximal_copy.begin(), maximal_copy.end());
      tokens.insert(tokens.end(), maximal_copy.begin(), maximal_copy.begin() + static_cast<long>(cut_at));
      const bytes input = container(tokens);
      reference_output expected = reference_decode(input.data(), input.size());
      ASSERT_EQ(expected.result, lzss_complete);
      EXPECT_TRUE(decode(input).data == expected.data);
      for (std::size_t block = 40; block <= 48; ++block) {
        SCOPED_TRACE(testing::Message() << "last item cut after " << cut_at << " bytes, " << literal_groups
                                        << " groups of literals before, input block " << block);
        streamed s = stream_decode(input, lzss_default_chunk, block);
        EXPECT_EQ(s.result, expected.result);
        EXPECT_TRUE(s.data == expected.data);
      }
    }
}

#ifdef __GLIBC__
// A stream whose reads fail once `fail_at` bytes were delivered.
struct failing_source {
  const bytes* data;
  std::size_t pos;
  std::size_t fail_at;
};

ssize_t failing_read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<failing_source*>(cookie);
  if (s->pos >= s->fail_at) return -1;
  std::size_t n = std::min({size, s->fail_at - s->pos, s->data->size() - s->pos});
  std::memcpy(buf, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<ssize_t>(n);
}

TEST(DecodeLzss, ReadErrorIsNotTheEndOfInput) {
  bytes good = encode_greedy(header, text_payload(200000, 9)).stream();
  bytes bad_type = with_header({0x10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  struct {
    const char* name;
    const bytes& input;
    std::size_t fail_at;
    lzss_result result;
    std::string messages;
  } cases[] = {
      {"at the first byte", good, 0, lzss_read_error, ""},
      {"inside the header", good, 10, lzss_read_error, ""},
      {"right after the type byte", good, 17, lzss_read_error, ""},
      {"inside the size bytes", good, 19, lzss_read_error, ""},
      {"inside the tokens", good, 5000, lzss_read_error, ""},
      {"after the last byte, in place of the end", good, good.size(), lzss_read_error, ""},
      // A byte-wise reader stops at the type byte and never meets the failure behind it.
      {"behind a wrong type byte", bad_type, 20, lzss_not_compressed, not_compressed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failing_source source{&c.input, 0, c.fail_at};
    std::FILE* in =
        fopencookie(&source, "rb", cookie_io_functions_t{failing_read, nullptr, nullptr, nullptr});
    ASSERT_NE(in, nullptr);
    decoded d = decode_stream(in, lzss_max_output, true);
    std::fclose(in);
    EXPECT_EQ(d.result, c.result);
    EXPECT_FALSE(d.returned);
    EXPECT_EQ(d.length, untouched);
    EXPECT_EQ(d.messages, c.messages);
  }
}
#endif

}  // namespace
