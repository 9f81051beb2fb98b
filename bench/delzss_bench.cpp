// Grindel's decoder and the built program: in-memory decoding of 64 MiB outputs beside memcpy, and whole
// runs (64 MiB, 3 GiB) beside lz4 and dd writing as much into the same folder, with peak memory.
#include "BestRunReporter.h"
#include "ChildRun.h"
#include "DataKind.h"
#include "delzss/DeLZSS.h"
#include "testing/LzssEncoder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t output_size = 64u << 20;
constexpr std::uint64_t big_output_size = std::uint64_t{3} << 30;
constexpr int repeats = 5;
constexpr int big_repeats = 5;

constexpr data_kind kinds[] = {
    {"text-like", "text", text_payload},
    {"binary-like", "binary", binary_payload},
    {"long runs", "runs", runs_payload},
    {"incompressible", "random", random_payload},
};
constexpr std::size_t kind_count = std::size(kinds);

fs::path folder;  // where streams and outputs go
std::size_t stream_sizes[kind_count];
bool failed = false;

// The bytes of one kind at a time: its benchmarks run one after another, and holding all four kinds
// would put half a gigabyte more beside every measurement.
struct kind_data {
  std::size_t kind = kind_count;
  bytes header = sample_header(1);
  bytes payload;
  bytes stream;
};
kind_data current;

// memcpy's destination, touched once so that it measures the copy alone.
bytes touched;

fs::path stream_path() {
  return folder / "delzss-bench-in.bin";
}
fs::path output_path() {
  return folder / "delzss-bench-out.bin";
}

void write_file(const fs::path& p, const bytes& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The kind's bytes and its stream, also written to the stream file.
const kind_data& data_for(std::size_t kind) {
  if (current.kind != kind) {
    current.kind = kind_count;
    current.payload = bytes();
    current.payload = kinds[kind].make(output_size - lzss_header_size, 1);
    current.stream = encode_greedy(current.header, current.payload).stream();
    write_file(stream_path(), current.stream);
    stream_sizes[kind] = current.stream.size();
    current.kind = kind;
  }
  return current;
}

// Removes what the benchmark wrote when the program ends.
struct bench_files {
  ~bench_files() {
    std::error_code ec;
    for (const char* name :
         {"delzss-bench-in.bin", "delzss-bench-out.bin", "delzss-bench-out.lz4", "delzss-bench-raw.bin"})
      fs::remove(folder / name, ec);
  }
};

// Writing 5 to clear_refs starts the peak resident size over from the current one.
bool reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// A benchmark of a wrong result measures nothing.
void fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

// The streaming core's sinks for in-memory decoding: one that checks each chunk against the output it
// must equal, and one that only counts, for the timed rounds.
struct checking_sink {
  const kind_data* data;
  std::size_t at = 0;
  bool right = true;
};

bool check_chunk(void* context, const unsigned char* chunk, std::size_t size) {
  auto* s = static_cast<checking_sink*>(context);
  const bytes& header = s->data->header;
  const bytes& payload = s->data->payload;
  for (std::size_t i = 0; i < size && s->at + i < lzss_header_size; ++i)
    if (chunk[i] != header[s->at + i]) s->right = false;
  const std::size_t skip = s->at < lzss_header_size ? std::min(size, lzss_header_size - s->at) : 0;
  const std::size_t from = s->at + skip - lzss_header_size;
  if (from + (size - skip) > payload.size() ||
      std::memcmp(chunk + skip, payload.data() + from, size - skip) != 0)
    s->right = false;
  s->at += size;
  return true;
}

bool count_chunk(void* context, const unsigned char* chunk, std::size_t size) {
  benchmark::DoNotOptimize(chunk);
  *static_cast<std::size_t*>(context) += size;
  return true;
}

// Decodes the kind's stream from memory through the core; true when the output was the payload, or, not
// checking, when as many bytes came out.
bool decode_core(const kind_data& data, bool check) {
  std::FILE* in = fmemopen(const_cast<unsigned char*>(data.stream.data()), data.stream.size(), "rb");
  if (in == nullptr) return false;
  checking_sink checked{&data};
  std::size_t counted = 0;
  const lzss_sink sink =
      check ? lzss_sink{&checked, check_chunk, nullptr} : lzss_sink{&counted, count_chunk, nullptr};
  const lzss_result result = lzss_decode_stream(in, sink);
  std::fclose(in);
  if (check) return result == lzss_complete && checked.right && checked.at == output_size;
  return result == lzss_complete && counted == output_size;
}

// Decodes the kind's stream from memory into one buffer, as decode_lzss_stuff returns it.
bool decode_whole(const kind_data& data, bool) {
  std::FILE* in = fmemopen(const_cast<unsigned char*>(data.stream.data()), data.stream.size(), "rb");
  if (in == nullptr) return false;
  std::uint32_t length = 0;
  lzss_result result;
  unsigned char* out = decode_lzss_stuff(in, &length, &result);
  std::fclose(in);
  const bool right = out != nullptr && result == lzss_complete && length == output_size &&
                     std::memcmp(out, data.header.data(), lzss_header_size) == 0 &&
                     std::memcmp(out + lzss_header_size, data.payload.data(), data.payload.size()) == 0;
  std::free(out);
  return right;
}

template <bool (*Decode)(const kind_data&, bool)>
void decode(benchmark::State& state, std::size_t kind) {
  const kind_data& data = data_for(kind);
  if (!Decode(data, true)) return fail(state, "decoded bytes differ from the payload");
  for (auto _ : state)
    if (!Decode(data, false)) return fail(state, "decoding failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(output_size));
  state.counters["ratio"] = static_cast<double>(output_size) / static_cast<double>(stream_sizes[kind]);
  // Peak resident memory of one decode beyond what the process held before it.
  const long before = status_kb("/proc/self/status", "VmRSS");
  if (reset_peak_rss() && before > 0) {
    if (!Decode(data, true)) return fail(state, "decoded bytes differ from the payload");
    state.counters["peak_MiB"] = static_cast<double>(status_kb("/proc/self/status", "VmHWM") - before) / 1024;
  }
}

void copy_touched(benchmark::State& state, std::size_t kind) {
  const kind_data& data = data_for(kind);
  for (auto _ : state) {
    std::memcpy(touched.data() + lzss_header_size, data.payload.data(), data.payload.size());
    benchmark::ClobberMemory();
  }
  if (std::memcmp(touched.data() + lzss_header_size, data.payload.data(), data.payload.size()) != 0)
    return fail(state, "copied bytes differ from the payload");
}

std::uintmax_t output_file_size() {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(output_path(), ec);
  return ec ? 0 : size;
}

// The 3 GiB container: runs of 65,809 bytes, a literal and one maximal copy of it each.
const bytes& big_stream() {
  static const bytes stream = [] {
    lzss_writer w(sample_header(2));
    std::uint64_t made = lzss_header_size;
    for (unsigned value = 0; made < big_output_size; ++value) {
      w.literal(static_cast<unsigned char>(value * 37));
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(lzss_max_count, big_output_size - made - 1));
      if (count >= lzss_min_count) {
        w.copy(count, 1);
        made += count;
      }
      ++made;
    }
    return w.stream();
  }();
  return stream;
}

// A whole run of a program that writes `size` bytes to the output file, which is removed afterwards.
void whole_run(benchmark::State& state, const std::vector<std::string>& command, std::uint64_t size,
               bool watch_memory) {
  for (auto _ : state) {
    const run_result r = run_command(command, folder, {}, false);
    state.PauseTiming();
    state.counters["cpu_s"] = r.cpu_seconds;
    const bool right = r.ok && output_file_size() == size;
    std::error_code ec;
    fs::remove(output_path(), ec);
    // Dirty pages of one round must not be written back on the next round's time.
    sync();
    state.ResumeTiming();
    if (!right) return fail(state, "the run failed or wrote the wrong amount");
  }
  if (!watch_memory) return;
  // Once more, untimed, with the program's memory watched: the polling would take from its time.
  const run_result watched = run_command(command, folder, {}, true);
  std::error_code ec;
  fs::remove(output_path(), ec);
  if (!watched.ok) return fail(state, "the watched run failed");
  state.counters["peak_MiB"] = static_cast<double>(watched.peak_kb) / 1024;
}

std::string bench_name(std::size_t kind, const char* what) {
  return std::string("delzss/") + kinds[kind].key + "/" + what;
}

std::string round_name(const std::string& name, int round) {
  return name + "/round:" + std::to_string(round);
}

// The best repetition of a benchmark, or for whole runs the best of its rounds; null if none ran.
const TBestRunReporter::TBest* best_of(const TBestRunReporter& reporter, const std::string& name) {
  const TBestRunReporter::TBest* best = reporter.Best(name);
  for (int round = 0; round < std::max(repeats, big_repeats); ++round) {
    const auto* r = reporter.Best(round_name(name, round));
    if (r != nullptr && (best == nullptr || r->Seconds < best->Seconds)) best = r;
  }
  return best;
}

double seconds_of(const TBestRunReporter& reporter, const std::string& name) {
  const auto* best = best_of(reporter, name);
  return best == nullptr ? 0 : best->Seconds;
}

// A counter of the benchmark's best repetition or round; the peak, measured in the first round only,
// from there.
std::string counter_of(const TBestRunReporter& reporter, const std::string& name, const char* counter,
                       const char* format) {
  const TBestRunReporter::TBest* best =
      std::string(counter) == "peak_MiB" ? reporter.Best(round_name(name, 0)) : best_of(reporter, name);
  if (best == nullptr) best = reporter.Best(name);
  if (best == nullptr) return "n/a";
  const auto it = best->Counters.find(counter);
  if (it == best->Counters.end()) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, format, it->second.value);
  return text;
}

std::string peak_of(const TBestRunReporter& reporter, const std::string& name) {
  return counter_of(reporter, name, "peak_MiB", "%.1f");
}

void print_tables(const TBestRunReporter& reporter, bool have_lz4) {
  std::printf("\nIn memory: output %zu MiB per run, best of %d; MB/s = 10^6 output bytes per second\n",
              output_size >> 20, repeats);
  std::printf(
      "core: the streaming core into a sink that takes the chunks (checked in a round apart); whole: "
      "decode_lzss_stuff into one "
      "buffer;\nmemcpy into memory already touched; peak: resident memory one decode added\n");
  std::printf("%-15s %7s %10s %10s %10s %10s %11s %11s\n", "data", "ratio", "core MB/s", "whole MB/s",
              "memcpy MB/s", "core/memcpy", "core peak MiB", "whole peak MiB");
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    const double core = seconds_of(reporter, bench_name(kind, "core"));
    const double whole = seconds_of(reporter, bench_name(kind, "whole"));
    const double copied = seconds_of(reporter, bench_name(kind, "memcpy"));
    if (core == 0 || whole == 0 || copied == 0) {
      std::printf("%-15s (not measured)\n", kinds[kind].name);
      continue;
    }
    const double mb = static_cast<double>(output_size) / 1e6;
    std::printf("%-15s %7.2f %10.0f %10.0f %10.0f %10.0f%% %11s %11s\n", kinds[kind].name,
                static_cast<double>(output_size) / static_cast<double>(stream_sizes[kind]), mb / core,
                mb / whole, mb / copied, 100 * copied / core,
                peak_of(reporter, bench_name(kind, "core")).c_str(),
                peak_of(reporter, bench_name(kind, "whole")).c_str());
  }

  std::printf(
      "\nWhole runs (Grindel is %s), output written into %s, best of %d rounds (3 GiB: %d);\n"
      "CPU seconds: the program's own user and system time in that round\n",
      GRINDEL_PATH, folder.c_str(), repeats, big_repeats);
  std::printf("%-36s %10s %10s %12s %10s\n", "run", "seconds", "MB/s", "CPU seconds", "peak MiB");
  auto row = [&](const std::string& label, const std::string& name, double size) {
    const double s = seconds_of(reporter, name);
    if (s == 0) {
      std::printf("%-36s (not measured)\n", label.c_str());
      return;
    }
    std::printf("%-36s %10.3f %10.0f %12s %10s\n", label.c_str(), s, size / s / 1e6,
                counter_of(reporter, name, "cpu_s", "%.3f").c_str(), peak_of(reporter, name).c_str());
  };
  for (std::size_t kind = 0; kind < kind_count; ++kind)
    row(std::string("Grindel, 64 MiB ") + kinds[kind].name, bench_name(kind, "grindel"), output_size);
  row("lz4 -d, the same 64 MiB text-like", "lz4/text", output_size);
  row("Grindel, 3 GiB long runs", "grindel/3GiB", static_cast<double>(big_output_size));
  row("dd, 3 GiB of zeros", "dd/3GiB", static_cast<double>(big_output_size));
  row("dd conv=fsync, 3 GiB of zeros", "dd-fsync/3GiB", static_cast<double>(big_output_size));
  row("Grindel.exe x86_64 under wine64", "wine64/3GiB", static_cast<double>(big_output_size));
  row("Grindel.exe i686 under wine", "wine32/3GiB", static_cast<double>(big_output_size));

  const double text = seconds_of(reporter, bench_name(0, "grindel"));
  const double lz4 = seconds_of(reporter, "lz4/text");
  if (!have_lz4)
    std::printf("Grindel vs lz4 -d, 64 MiB text-like: lz4 is not installed, not compared\n");
  else if (text > 0 && lz4 > 0)
    std::printf("Grindel vs lz4 -d, 64 MiB text-like: %.2fx the time (goal at most 0.8x)\n", text / lz4);
  const double big = seconds_of(reporter, "grindel/3GiB");
  const double dd = seconds_of(reporter, "dd/3GiB");
  if (big > 0 && dd > 0) std::printf("Grindel vs dd, 3 GiB: %.2fx the time (goal at most 1.3x)\n", big / dd);
  const double dd_synced = seconds_of(reporter, "dd-fsync/3GiB");
  if (big > 0 && dd_synced > 0)
    std::printf("Grindel vs dd conv=fsync, 3 GiB, both on the disk at the end: %.2fx the time\n",
                big / dd_synced);
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all = path;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (access((all.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2 || (argc == 2 && std::strncmp(argv[1], "--", 2) == 0)) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [folder for the streams and outputs]\n", argv[0]);
    return 2;
  }
  // Outputs go to the folder given, or the current one; dd writes there too, so both meet the same disk.
  folder = fs::absolute(argc > 1 ? argv[1] : ".");
  bench_files cleanup;
  touched.assign(output_size, 1);
  const std::string grindel = GRINDEL_PATH;
  const std::string in = stream_path().filename().string();
  const std::string out = output_path().filename().string();

  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    const std::pair<const char*, void (*)(benchmark::State&, std::size_t)> runs[] = {
        {"core", decode<decode_core>}, {"whole", decode<decode_whole>}, {"memcpy", copy_touched}};
    for (const auto& [what, body] : runs)
      benchmark::RegisterBenchmark(bench_name(kind, what).c_str(), body, kind)
          ->Iterations(1)
          ->Repetitions(repeats)
          ->UseRealTime();
  }

  // Whole runs go in rounds, each round running every program once, so that programs compared with
  // each other meet the machine in the same state; the tables take each program's best round.
  struct whole {
    std::string name;
    std::vector<std::string> command;
    std::uint64_t size;
    std::function<bool()> prepare;  // writes the input the program reads
  };
  auto register_rounds = [&](const std::vector<whole>& runs, int rounds) {
    for (int round = 0; round < rounds; ++round)
      for (const whole& w : runs)
        benchmark::RegisterBenchmark(round_name(w.name, round).c_str(),
                                     [w, round](benchmark::State& state) {
                                       if (!w.prepare()) return fail(state, "cannot write the input");
                                       whole_run(state, w.command, w.size, round == 0);
                                     })
            ->Iterations(1)
            ->UseRealTime();
  };
  const bool have_lz4 = on_path("lz4");
  if (!have_lz4) std::printf("lz4 is not installed: the comparison with lz4 -d is skipped\n");
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    std::vector<whole> runs{{bench_name(kind, "grindel"), {grindel, in, out}, output_size, [kind] {
                               data_for(kind);
                               return true;
                             }}};
    // lz4 decompresses the same 64 MiB, header included, from its own format made in this run.
    if (kind == 0 && have_lz4)
      runs.push_back(
          {"lz4/text", {"lz4", "-d", "-q", "-f", "delzss-bench-out.lz4", out}, output_size, [kind] {
             const kind_data& data = data_for(kind);
             if (fs::exists(folder / "delzss-bench-out.lz4")) return true;
             bytes raw = data.header;
             raw.insert(raw.end(), data.payload.begin(), data.payload.end());
             write_file(folder / "delzss-bench-raw.bin", raw);
             return run_command({"lz4", "-q", "-f", "delzss-bench-raw.bin", "delzss-bench-out.lz4"}, folder,
                                {}, false)
                 .ok;
           }});
    register_rounds(runs, repeats);
  }

  auto big_input = [] {
    write_file(stream_path(), big_stream());
    return true;
  };
  std::vector<whole> big{
      {"grindel/3GiB", {grindel, in, out}, big_output_size, big_input},
      {"dd/3GiB",
       {"dd", "if=/dev/zero", "of=" + out, "bs=1M", "count=3072", "status=none"},
       big_output_size,
       [] { return true; }},
      // Grindel has its output on the disk before it ends; dd only when asked to.
      {"dd-fsync/3GiB",
       {"dd", "if=/dev/zero", "of=" + out, "bs=1M", "count=3072", "conv=fsync", "status=none"},
       big_output_size,
       [] { return true; }}};
  // The Windows builds, where they were built beside this one, under Wine in the environment given
  // (scripts/wine-env.sh sets the project's prefix).
  const std::pair<const char*, std::pair<const char*, const char*>> windows[] = {
      {"wine64/3GiB", {"/usr/lib/wine/wine64", QM_SOURCE_DIR "/build/mingw-x86_64/grindel/Grindel.exe"}},
      {"wine32/3GiB", {"/usr/lib/wine/wine", QM_SOURCE_DIR "/build/mingw-i686/grindel/Grindel.exe"}}};
  for (const auto& [name, loader_exe] : windows) {
    if (access(loader_exe.first, X_OK) != 0 || access(loader_exe.second, R_OK) != 0) {
      std::printf("%s: %s or %s is missing, not measured\n", name, loader_exe.first, loader_exe.second);
      continue;
    }
    big.push_back({name, {loader_exe.first, loader_exe.second, in, out}, big_output_size, big_input});
  }
  register_rounds(big, big_repeats);

  TBestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_tables(reporter, on_path("lz4"));
  return failed ? 1 : 0;
}
