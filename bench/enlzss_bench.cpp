// GrindelPack on 16 MiB − 1 of each kind of data beside gzip -6 and gzip -9 run on the same bytes, and
// the test encoder's greedy parse: time and size, how far the greedy parse is above the minimum, and
// GrindelPack's peak memory against its bound of 8 × the input + 16 MiB. Inputs that defeat naive
// longest-match searches (one long run, short periods, integer tables) show that none is pathological.
#include "BestRunReporter.h"
#include "ChildRun.h"
#include "DataKind.h"
#include "enlzss/EnLZSS.h"
#include "testing/LzssEncoder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t data_size = lzss_encode_max_data;

// Appends the files, in the order given, until `out` holds `size` bytes.
void gather(const std::vector<fs::path>& files, std::size_t size, bytes* out) {
  for (const fs::path& f : files) {
    if (out->size() == size) return;
    std::ifstream in(f, std::ios::binary);
    const bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out->insert(out->end(), content.begin(),
                content.begin() + static_cast<long>(std::min(content.size(), size - out->size())));
  }
}

// The regular files (not links, which would bring the same file twice) under `dir`, in name order,
// that `keep` accepts.
template <class Keep>
std::vector<fs::path> files_under(const fs::path& dir, bool recursive, Keep keep) {
  std::vector<fs::path> files;
  std::error_code ec;
  auto take = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec) && !e.is_symlink(ec) && keep(e)) files.push_back(e.path());
  };
  if (recursive)
    for (const auto& e :
         fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec))
      take(e);
  else
    for (const auto& e : fs::directory_iterator(dir, ec)) take(e);
  std::sort(files.begin(), files.end());
  return files;
}

// The text users pack, from the machine's own files: the licence texts, every package's copyright
// file, then Perl and Python sources, until 16 MiB − 1 are gathered.
bytes real_text(std::size_t size, std::uint32_t) {
  bytes out;
  gather(files_under("/usr/share/common-licenses", false, [](const auto&) { return true; }), size, &out);
  std::vector<fs::path> copyrights;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/doc", ec))
    if (fs::is_regular_file(e.path() / "copyright", ec) && !fs::is_symlink(e.path() / "copyright", ec))
      copyrights.push_back(e.path() / "copyright");
  std::sort(copyrights.begin(), copyrights.end());
  gather(copyrights, size, &out);
  const auto with = [](const char* extension) {
    return [extension](const fs::directory_entry& e) { return e.path().extension() == extension; };
  };
  for (const char* dir : {"/usr/share/perl", "/usr/share/perl5", "/usr/lib/x86_64-linux-gnu/perl",
                          "/usr/lib/x86_64-linux-gnu/perl5", "/usr/lib/x86_64-linux-gnu/perl-base"})
    gather(files_under(dir, true, with(".pm")), size, &out);
  for (const char* dir : {"/usr/lib/python3", "/usr/lib/python3.11"})
    gather(files_under(dir, true, with(".py")), size, &out);
  return out;
}

// Executables of the machine, in name order, until 16 MiB − 1 are gathered: /usr/bin's ELF files of
// 64 KiB or more (smaller ones are mostly scripts), then /usr/lib's shared objects if needed.
bytes executables(std::size_t size, std::uint32_t) {
  auto elf = [](const fs::directory_entry& e) {
    std::error_code ec;
    if (e.file_size(ec) < 65536) return false;
    std::ifstream in(e.path(), std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return std::memcmp(magic,
                       "\x7f"
                       "ELF",
                       4) == 0;
  };
  bytes out;
  for (const char* dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"})
    gather(files_under(dir, false, elf), size, &out);
  return out;
}

// Runs, periods and noise between pieces of `text`. With `long_noise`, also stretches of noise up to
// 5,000 bytes and periods of 2 to 8 bytes repeated up to 40,000 times, as real disk images hold: there
// most positions have no match worth the name, and the periods are long stretches again.
bytes disk_like(std::size_t size, std::uint32_t seed, const bytes& text, bool long_noise) {
  std::mt19937 rng(seed);
  bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const auto what = static_cast<unsigned>(rng() % (long_noise ? 10u : 8u));
    if (what < 3) {
      out.insert(out.end(), 1 + rng() % (rng() % 4 == 0 ? (long_noise ? 300000 : 400000) : 4000),
                 static_cast<unsigned char>(rng() % 4 == 0 ? rng() : 0));
    } else if (what < 6) {
      bytes unit(1 + rng() % 8);
      for (auto& b : unit) b = static_cast<unsigned char>(rng());
      const std::size_t length = 1 + rng() % 40000;
      for (std::size_t k = 0; k < length; ++k) out.push_back(unit[k % unit.size()]);
    } else if (what == 6) {
      const std::size_t length = std::min<std::size_t>(1 + rng() % 3000, text.size());
      const std::size_t at = rng() % (text.size() - length + 1);
      out.insert(out.end(), text.begin() + static_cast<long>(at),
                 text.begin() + static_cast<long>(at + length));
    } else if (what == 8) {
      for (std::size_t k = 1 + rng() % 5000; k > 0; --k) out.push_back(static_cast<unsigned char>(rng()));
    } else if (what == 9) {
      bytes unit(2 + rng() % 7);
      for (auto& b : unit) b = static_cast<unsigned char>(rng());
      for (std::size_t k = 1 + rng() % 40000; k > 0; --k) out.insert(out.end(), unit.begin(), unit.end());
    }
    for (unsigned noise = rng() % 4; noise > 0; --noise) out.push_back(static_cast<unsigned char>(rng()));
  }
  out.resize(size);
  return out;
}

// As disk images and raw bitmaps are: runs of one byte up to hundreds of KiB, stretches of short periods
// (1 to 8 bytes) up to hundreds of KiB, stretches of noise up to 5,000 bytes, each cut by a few noise
// bytes, between pieces of the real text.
bytes real_disk_like(std::size_t size, std::uint32_t seed) {
  return disk_like(size, seed, real_text(size, seed), true);
}

// The same shape around pieces of made-up text.
bytes made_up_disk_like(std::size_t size, std::uint32_t seed) {
  return disk_like(size, seed, text_payload(size, seed + 1), false);
}

bytes one_byte_run(std::size_t size, std::uint32_t) {
  return bytes(size, 0);
}

template <std::size_t Period>
bytes period(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(0x41 + i % Period);
  // A noise byte every 64 KiB: the periods restart, as in a bitmap's rows.
  for (std::size_t i = 65536; i < size; i += 65536) out[i] = static_cast<unsigned char>(rng());
  return out;
}

// Period 2 cut by a noise byte every 4,100 bytes: each cut is a byte no source shares, so nothing is
// passed by there, and each stretch is a little short of a window, so every position is searched.
bytes period_2_cut(std::size_t size, std::uint32_t seed) {
  bytes out = period<2>(size, seed);
  std::mt19937 rng(seed);
  for (std::size_t i = 4100; i < size; i += 4100) out[i] = static_cast<unsigned char>(rng());
  return out;
}

// Little-endian integers counting up, of 4 and of 8 bytes: many earlier sources agree on a few bytes.
template <std::size_t Width>
bytes integers(std::size_t size, std::uint32_t) {
  bytes out;
  out.reserve(size + Width);
  for (std::uint64_t v = 0; out.size() < size; ++v)
    for (std::size_t k = 0; k < Width; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
  out.resize(size);
  return out;
}

// The real kinds first: what users pack. The made-up ones after them are edge cases, each shaped to
// defeat a naive longest-match search somewhere.
constexpr data_kind kinds[] = {
    {"text", "text", real_text},
    {"executables", "binary", executables},
    {"disk-like", "disk", real_disk_like},
    {"made-up text", "madetext", text_payload},
    {"made-up disk", "madedisk", made_up_disk_like},
    {"one 16 MiB run", "one-run", one_byte_run},
    {"period 2", "period2", period<2>},
    {"period 3", "period3", period<3>},
    {"period 2, cut", "period2cut", period_2_cut},
    {"32-bit integers", "int32", integers<4>},
    {"64-bit integers", "int64", integers<8>},
    {"random", "random", random_payload},
};
constexpr std::size_t kind_count = std::size(kinds);

fs::path folder;
const char* keep_inputs = nullptr;  // a folder to leave each kind's input in, for a profiler
std::string pack_program;
bool failed = false;

struct kind_figures {
  std::size_t data = 0;  // bytes actually gathered
  std::size_t pack_size = 0, gzip6_size = 0, gzip9_size = 0, greedy_size = 0;
  long pack_peak_kb = 0, pack2_peak_kb = 0;  // on every CPU, on two
};
kind_figures figures[kind_count];

// The kind being measured: its input file is written once, its benchmarks run one after another.
std::size_t current_kind = kind_count;
bytes current_input;

fs::path input_path() {
  return folder / "enlzss-bench-in.bin";
}
fs::path output_path() {
  return folder / "enlzss-bench-out.bin";
}

const bytes& input_for(std::size_t kind) {
  if (current_kind != kind) {
    current_input = sample_header(1);
    const bytes data = kinds[kind].make(data_size, 1);
    current_input.insert(current_input.end(), data.begin(), data.end());
    figures[kind].data = data.size();
    std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(current_input.data()),
              static_cast<std::streamsize>(current_input.size()));
    out.close();
    current_kind = kind;
    if (keep_inputs != nullptr)
      fs::copy_file(input_path(), fs::path(keep_inputs) / (std::string(kinds[kind].key) + ".bin"),
                    fs::copy_options::overwrite_existing);
  }
  return current_input;
}

struct bench_files {
  ~bench_files() {
    std::error_code ec;
    fs::remove(input_path(), ec);
    fs::remove(output_path(), ec);
  }
};

void fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

// The CPUs this program may run on, and two of them, which GrindelPack is given to run on as `taskset -c`
// would.
cpu_set_t all_cpus;
cpu_set_t two_cpus;
int cpu_count = 0;

// Each CPU's idle time so far, from /proc/stat (in clock ticks), by CPU number.
std::vector<long long> idle_ticks() {
  std::vector<long long> idle;
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    std::size_t cpu = 0;
    long long user, nice, system, idle_now, iowait;
    fields >> cpu >> user >> nice >> system >> idle_now >> iowait;
    if (idle.size() <= cpu) idle.resize(cpu + 1);
    idle[cpu] = idle_now + iowait;
  }
  return idle;
}

// The two CPUs of this program's mask that were idle most over the last 200 ms: on a machine that
// others share, CPUs 0 and 1 may be the busy ones, and the figure would show their load.
void pick_two_cpus() {
  const std::vector<long long> before = idle_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<long long> after = idle_ticks();
  std::vector<std::pair<long long, std::size_t>> idle;  // idle ticks, CPU
  for (std::size_t cpu = 0; cpu < std::min(before.size(), after.size()); ++cpu)
    if (CPU_ISSET(cpu, &all_cpus)) idle.push_back({after[cpu] - before[cpu], cpu});
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  CPU_ZERO(&two_cpus);
  for (std::size_t k = 0; k < std::min<std::size_t>(2, idle.size()); ++k) CPU_SET(idle[k].second, &two_cpus);
}

// Runs `command` on the CPUs of `cpus`: the spawned program inherits the calling thread's mask.
run_result run_on(const cpu_set_t& cpus, const std::vector<std::string>& command, const fs::path& stdout_to,
                  bool watch) {
  sched_setaffinity(0, sizeof cpus, &cpus);
  const run_result r = run_command(command, {}, stdout_to, watch);
  sched_setaffinity(0, sizeof all_cpus, &all_cpus);
  return r;
}

// GrindelPack as a whole run: read, pack, write, on every CPU or on two. Its container must be the
// encoder's.
template <bool Two>
void pack_run(benchmark::State& state, std::size_t kind) {
  const bytes& input = input_for(kind);
  if (Two) pick_two_cpus();
  const cpu_set_t& cpus = Two ? two_cpus : all_cpus;
  const std::vector<std::string> command = {pack_program, input_path().string(), output_path().string()};
  run_result r{};
  for (auto _ : state) {
    r = run_on(cpus, command, {}, false);
    if (!r.ok) return fail(state, "GrindelPack failed");
  }
  state.counters["cpu_s"] = r.cpu_seconds;
  std::ifstream in(output_path(), std::ios::binary);
  const bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes expected;
  if (lzss_encode(input.data(), input.size(), &expected) != lzss_encoded || written != expected)
    return fail(state, "GrindelPack's container is not the encoder's");
  figures[kind].pack_size = written.size();
  // One more run, watched, for the peak memory.
  (Two ? figures[kind].pack2_peak_kb : figures[kind].pack_peak_kb) = run_on(cpus, command, {}, true).peak_kb;
}

template <int Level>
void gzip_run(benchmark::State& state, std::size_t kind) {
  input_for(kind);
  run_result r{};
  const std::string level = "-" + std::to_string(Level);
  for (auto _ : state) {
    r = run_command({"gzip", level, "-c", "-n", input_path().string()}, {}, output_path(), false);
    if (!r.ok) return fail(state, "gzip failed");
  }
  state.counters["cpu_s"] = r.cpu_seconds;
  (Level == 6 ? figures[kind].gzip6_size : figures[kind].gzip9_size) = fs::file_size(output_path());
}

void greedy(benchmark::State& state, std::size_t kind) {
  const bytes& input = input_for(kind);
  const bytes header(input.begin(), input.begin() + lzss_header_size);
  const bytes data(input.begin() + lzss_header_size, input.end());
  std::size_t size = 0;
  for (auto _ : state) size = encode_greedy(header, data).stream().size();
  figures[kind].greedy_size = size;
}

double seconds_of(const TBestRunReporter& reporter, const std::string& name) {
  const TBestRunReporter::TBest* best = reporter.Best(name);
  return best == nullptr ? 0 : best->Seconds;
}

double cpu_of(const TBestRunReporter& reporter, const std::string& name) {
  const TBestRunReporter::TBest* best = reporter.Best(name);
  if (best == nullptr) return 0;
  const auto it = best->Counters.find("cpu_s");
  return it == best->Counters.end() ? 0 : it->second.value;
}

double load_average() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

void print_tables(const TBestRunReporter& reporter, double load_before) {
  std::printf(
      "\n16 MiB - 1 of data per kind (+16 header bytes); seconds = best whole run's wall clock (CPU);\n"
      "GrindelPack on all %d CPUs of this program's affinity mask, and on the two idlest (pack2)\n",
      cpu_count);
  std::printf("%-16s %13s %13s %13s %13s %8s %9s %9s %9s %8s %7s %7s %7s %7s\n", "data", "GrindelPack s",
              "pack2 s", "gzip -6 s", "gzip -9 s", "greedy s", "pack MiB", "gzip6 MiB", "gzip9 MiB", "greedy",
              "vs -6", "CPU -6", "2 vs -6", "2 CPU");
  for (std::size_t k = 0; k < kind_count; ++k) {
    const std::string key = kinds[k].key;
    const auto cell = [&](const std::string& name) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f (%.2f)", seconds_of(reporter, name + "/" + key),
                    cpu_of(reporter, name + "/" + key));
      return std::string(text);
    };
    const kind_figures& f = figures[k];
    if (f.data == 0) {
      std::printf("%-16s (not measured)\n", kinds[k].name);
      continue;
    }
    const double mib = 1024.0 * 1024.0;
    const double gzip6 = seconds_of(reporter, "gzip-6/" + key), gzip6_cpu = cpu_of(reporter, "gzip-6/" + key);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-16s %13s %13s %13s %13s %8.2f %9.3f %9.3f %9.3f %+7.2f%% %6.2fx %6.2fx %6.2fx %6.2fx\n",
                kinds[k].name, cell("GrindelPack").c_str(), cell("GrindelPack2").c_str(),
                cell("gzip-6").c_str(), cell("gzip-9").c_str(), seconds_of(reporter, "greedy/" + key),
                static_cast<double>(f.pack_size) / mib, static_cast<double>(f.gzip6_size) / mib,
                static_cast<double>(f.gzip9_size) / mib,
                f.pack_size == 0
                    ? 0.0
                    : 100.0 * (static_cast<double>(f.greedy_size) / static_cast<double>(f.pack_size) - 1),
                ratio(seconds_of(reporter, "GrindelPack/" + key), gzip6),
                ratio(cpu_of(reporter, "GrindelPack/" + key), gzip6_cpu),
                ratio(seconds_of(reporter, "GrindelPack2/" + key), gzip6),
                ratio(cpu_of(reporter, "GrindelPack2/" + key), gzip6_cpu));
  }
  std::printf("greedy = the test encoder's greedy container, how far above GrindelPack's (the minimum)\n");
  std::printf("vs -6 = GrindelPack's wall time over gzip -6's (goal on the real kinds: at most 0.50x with\n");
  std::printf("four CPUs or more, 1.00x on two; random data at most 1.00x on two); CPU -6 = the same for\n");
  std::printf("CPU time, all of GrindelPack's threads against gzip's one; 2 = on two CPUs\n");
  std::printf("load average: %.1f before, %.1f after\n", load_before, load_average());
  std::printf("\nPeak memory of a GrindelPack run (VmHWM) against 8 x input + 16 MiB: all CPUs, two\n");
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (figures[k].data == 0) continue;
    const double bound =
        (8.0 * static_cast<double>(figures[k].data + lzss_header_size) + 16.0 * 1048576.0) / 1048576.0;
    std::printf("%-16s %8.1f MiB %8.1f MiB of %8.1f MiB\n", kinds[k].name,
                static_cast<double>(figures[k].pack_peak_kb) / 1024.0,
                static_cast<double>(figures[k].pack2_peak_kb) / 1024.0, bound);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const double load_before = load_average();
  sched_getaffinity(0, sizeof all_cpus, &all_cpus);
  cpu_count = CPU_COUNT(&all_cpus);
  // Another build of GrindelPack to measure, such as the one before a change; its containers must
  // still be the encoder's.
  const char* other_pack = std::getenv("ENLZSS_BENCH_PACK");
  pack_program = other_pack != nullptr ? other_pack : GRINDELPACK_PATH;
  folder = fs::temp_directory_path();
  const char* only = std::getenv("ENLZSS_BENCH_KINDS");  // e.g. "text,disk": only these kinds
  keep_inputs = std::getenv("ENLZSS_BENCH_KEEP");
  bench_files cleanup;
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (only != nullptr && std::string(",").append(only).append(",").find("," + std::string(kinds[k].key) +
                                                                          ",") == std::string::npos)
      continue;
    // The best of five runs each (of three for gzip -9, the slowest and only a reference): a single run
    // on a shared machine can take twice as long.
    const int repeats = 5;
    const std::string key = kinds[k].key;
    benchmark::RegisterBenchmark(("GrindelPack/" + key).c_str(), pack_run<false>, k)
        ->Iterations(1)
        ->Repetitions(repeats)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("GrindelPack2/" + key).c_str(), pack_run<true>, k)
        ->Iterations(1)
        ->Repetitions(repeats)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gzip-6/" + key).c_str(), gzip_run<6>, k)
        ->Iterations(1)
        ->Repetitions(repeats)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gzip-9/" + key).c_str(), gzip_run<9>, k)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("greedy/" + key).c_str(), greedy, k)
        ->Iterations(1)
        ->Repetitions(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  TBestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_tables(reporter, load_before);
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
