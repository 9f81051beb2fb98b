// Decoding speed and peak memory of decode_lzss_stuff on 64 MiB outputs, beside memcpy of the same bytes.
#include "BestRunReporter.h"
#include "delzss/DeLZSS.h"
#include "testing/LzssEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <utility>

namespace {

constexpr std::size_t output_size = 64u << 20;
constexpr int repeats = 5;

struct data_kind {
  const char* name;
  const char* key;  // in benchmark names
  bytes (*make)(std::size_t, std::uint32_t);
};

constexpr data_kind kinds[] = {
    {"text-like", "text", text_payload},
    {"binary-like", "binary", binary_payload},
    {"long runs", "runs", runs_payload},
    {"incompressible", "random", random_payload},
};
constexpr std::size_t kind_count = std::size(kinds);

std::filesystem::path stream_path;
std::size_t stream_sizes[kind_count];
bool failed = false;

// The bytes of one kind at a time: its benchmarks run one after another, and holding all four kinds
// would put half a gigabyte more beside every measurement.
struct kind_data {
  std::size_t kind = kind_count;
  bytes header = sample_header(1);
  bytes payload;
};
kind_data current;

// memcpy's destination, touched once so that it measures the copy alone.
bytes touched;

// The kind's bytes, with its stream written to the stream file; null when the file cannot be written.
const kind_data* data_for(std::size_t kind) {
  if (current.kind != kind) {
    current.kind = kind_count;
    current.payload = bytes();
    current.payload = kinds[kind].make(output_size - lzss_header_size, 1);
    bytes stream = encode_greedy(current.header, current.payload).stream();
    std::ofstream out(stream_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    out.close();
    if (!out) return nullptr;
    stream_sizes[kind] = stream.size();
    current.kind = kind;
  }
  return &current;
}

// Removes the stream file when the program ends.
struct stream_file {
  ~stream_file() {
    std::error_code ec;
    std::filesystem::remove(stream_path, ec);
  }
};

// A field of /proc/self/status in kB, or -1.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  return -1;
}

// Writing 5 to clear_refs starts the peak resident size over from the current one.
bool reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// The decoded bytes, or null when the stream cannot be opened or does not decode completely.
unsigned char* decode_file(std::uint32_t* length) {
  std::FILE* in = std::fopen(stream_path.c_str(), "rb");
  if (in == nullptr) return nullptr;
  lzss_result result;
  unsigned char* out = decode_lzss_stuff(in, length, &result);
  std::fclose(in);
  if (result != lzss_complete) {
    std::free(out);
    return nullptr;
  }
  return out;
}

bool decoded_right(const kind_data& data, const unsigned char* out, std::uint32_t length) {
  return out != nullptr && length == output_size && std::memcmp(out, data.header.data(), lzss_header_size) == 0 &&
         std::memcmp(out + lzss_header_size, data.payload.data(), data.payload.size()) == 0;
}

// A benchmark of a wrong result measures nothing.
void fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

void decode(benchmark::State& state, std::size_t kind) {
  const kind_data* made = data_for(kind);
  if (made == nullptr) return fail(state, "cannot write the stream file");
  const kind_data& data = *made;
  // The first decode after the stream is written runs much slower than the rest; it is left untimed.
  std::uint32_t warm_length = 0;
  std::free(decode_file(&warm_length));
  for (auto _ : state) {
    std::uint32_t length = 0;
    unsigned char* out = decode_file(&length);
    state.PauseTiming();
    const bool right = decoded_right(data, out, length);
    std::free(out);
    state.ResumeTiming();
    if (!right) {
      fail(state, "decoded bytes differ from the payload");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(output_size));
  state.counters["ratio"] = static_cast<double>(output_size) / static_cast<double>(stream_sizes[kind]);

  // Peak resident memory of one decode beyond what the process held before it.
  const long before = status_kb("VmRSS");
  if (reset_peak_rss() && before > 0) {
    std::uint32_t length = 0;
    unsigned char* out = decode_file(&length);
    const long grown_kb = status_kb("VmHWM") - before;
    const bool right = decoded_right(data, out, length);
    std::free(out);
    if (!right) {
      fail(state, "decoded bytes differ from the payload");
      return;
    }
    state.counters["peak_MiB"] = static_cast<double>(grown_kb) / 1024;
    state.counters["peak/out"] = static_cast<double>(grown_kb) * 1024 / output_size;
  }
}

void copy_touched(benchmark::State& state, std::size_t kind) {
  const kind_data* made = data_for(kind);
  if (made == nullptr) return fail(state, "cannot write the stream file");
  const kind_data& data = *made;
  for (auto _ : state) {
    std::memcpy(touched.data() + lzss_header_size, data.payload.data(), data.payload.size());
    benchmark::ClobberMemory();
  }
  if (std::memcmp(touched.data() + lzss_header_size, data.payload.data(), data.payload.size()) != 0) {
    fail(state, "copied bytes differ from the payload");
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.payload.size()));
}

// The decoder writes into memory it has just allocated, which the system must first map and clear;
// memcpy into fresh memory pays the same.
void copy_fresh(benchmark::State& state, std::size_t kind) {
  const kind_data* made = data_for(kind);
  if (made == nullptr) return fail(state, "cannot write the stream file");
  const kind_data& data = *made;
  for (auto _ : state) {
    auto* fresh = static_cast<unsigned char*>(std::malloc(data.payload.size()));
    if (fresh == nullptr) {
      fail(state, "out of memory");
      return;
    }
    std::memcpy(fresh, data.payload.data(), data.payload.size());
    state.PauseTiming();
    const bool right = std::memcmp(fresh, data.payload.data(), data.payload.size()) == 0;
    std::free(fresh);
    state.ResumeTiming();
    if (!right) {
      fail(state, "copied bytes differ from the payload");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.payload.size()));
}

std::string bench_name(std::size_t kind, const char* what) {
  return std::string("delzss/") + kinds[kind].key + "/" + what;
}

void print_table(const TBestRunReporter& reporter) {
  std::printf("\noutput %zu MiB per run, best of %d; MB/s = 10^6 output bytes per second\n", output_size >> 20,
              repeats);
  std::printf(
      "memcpy: into memory already touched / into freshly allocated memory; peak: resident memory\n"
      "one decode added, beside the output size\n");
  std::printf("%-15s %7s %12s %12s %12s %10s %10s %9s %9s\n", "data", "ratio", "decode MB/s", "memcpy MB/s",
              "fresh MB/s", "vs memcpy", "vs fresh", "peak MiB", "peak/out");
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    const auto* decoded = reporter.Best(bench_name(kind, "decode"));
    const auto* copied = reporter.Best(bench_name(kind, "memcpy"));
    const auto* fresh = reporter.Best(bench_name(kind, "memcpy-fresh"));
    if (decoded == nullptr || copied == nullptr || fresh == nullptr) {
      std::printf("%-15s (not measured)\n", kinds[kind].name);
      continue;
    }
    const double payload_size = static_cast<double>(output_size - lzss_header_size);
    const double decode_mbs = static_cast<double>(output_size) / decoded->Seconds / 1e6;
    const double memcpy_mbs = payload_size / copied->Seconds / 1e6;
    const double fresh_mbs = payload_size / fresh->Seconds / 1e6;
    std::string peak = "n/a";
    std::string peak_ratio = "n/a";
    const auto peak_mib = decoded->Counters.find("peak_MiB");
    const auto peak_out = decoded->Counters.find("peak/out");
    if (peak_mib != decoded->Counters.end() && peak_out != decoded->Counters.end()) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", peak_mib->second.value);
      peak = text;
      std::snprintf(text, sizeof text, "%.2f", peak_out->second.value);
      peak_ratio = text;
    }
    std::printf("%-15s %7.2f %12.0f %12.0f %12.0f %9.0f%% %9.0f%% %9s %9s\n", kinds[kind].name,
                static_cast<double>(output_size) / static_cast<double>(stream_sizes[kind]), decode_mbs,
                memcpy_mbs, fresh_mbs, 100 * decode_mbs / memcpy_mbs, 100 * decode_mbs / fresh_mbs, peak.c_str(),
                peak_ratio.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  stream_path = std::filesystem::temp_directory_path() / "delzss_bench_stream.bin";
  stream_file cleanup;
  touched.assign(output_size, 1);

  // Every kind's benchmarks run one after another, so each kind is made and encoded once. A round
  // is one decode or one copy, long enough to time on its own.
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    const std::pair<const char*, void (*)(benchmark::State&, std::size_t)> runs[] = {
        {"decode", decode}, {"memcpy", copy_touched}, {"memcpy-fresh", copy_fresh}};
    for (const auto& [what, body] : runs)
      benchmark::RegisterBenchmark(bench_name(kind, what).c_str(), body, kind)
          ->Iterations(1)
          ->Repetitions(repeats)
          ->UseRealTime();
  }
  TBestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_table(reporter);
  return failed ? 1 : 0;
}
