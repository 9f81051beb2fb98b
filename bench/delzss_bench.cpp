// Decoding speed and peak memory of decode_lzss_stuff on 64 MiB outputs, beside memcpy of the same bytes.
#include "delzss/DeLZSS.h"
#include "tests/delzss/LzssEncoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t output_size = 64u << 20;
constexpr int repeats = 5;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

unsigned char* decode_file(const std::filesystem::path& path, std::uint32_t* length) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    std::perror("fopen");
    std::exit(1);
  }
  lzss_result result;
  unsigned char* out = decode_lzss_stuff(in, length, &result);
  std::fclose(in);
  if (result != lzss_complete) {
    std::fprintf(stderr, "decoding failed: %d\n", static_cast<int>(result));
    std::exit(1);
  }
  return out;
}

}  // namespace

int main() {
  struct {
    const char* name;
    bytes (*make)(std::size_t, std::uint32_t);
  } kinds[] = {
      {"text-like", text_payload},
      {"binary-like", binary_payload},
      {"long runs", runs_payload},
      {"incompressible", random_payload},
  };
  std::filesystem::path stream_path = std::filesystem::temp_directory_path() / "delzss_bench_stream.bin";
  bytes header = sample_header(1);
  bytes reference(output_size);  // memcpy's destination, touched once so it measures the copy alone
  std::memset(reference.data(), 1, reference.size());

  std::printf("output %zu MiB per run, best of %d; MB/s = 10^6 output bytes per second\n", output_size >> 20,
              repeats);
  std::printf(
      "memcpy: into memory already touched / into freshly allocated memory; peak: resident memory\n"
      "one decode added, beside the output size\n");
  std::printf("%-15s %7s %12s %12s %12s %10s %10s %9s %9s\n", "data", "ratio", "decode MB/s", "memcpy MB/s",
              "fresh MB/s", "vs memcpy", "vs fresh", "peak MiB", "peak/out");
  for (const auto& kind : kinds) {
    bytes payload = kind.make(output_size - lzss_header_size, 1);
    bytes stream = encode_greedy(header, payload).stream();
    {
      std::ofstream out(stream_path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }

    double best_decode = 1e9;
    for (int i = 0; i < repeats; ++i) {
      std::uint32_t length = 0;
      auto start = std::chrono::steady_clock::now();
      unsigned char* out = decode_file(stream_path, &length);
      best_decode = std::min(best_decode, seconds_since(start));
      // A benchmark of a wrong result measures nothing.
      if (length != output_size || std::memcmp(out, header.data(), lzss_header_size) != 0 ||
          std::memcmp(out + lzss_header_size, payload.data(), payload.size()) != 0) {
        std::fprintf(stderr, "%s: decoded bytes differ from the payload\n", kind.name);
        return 1;
      }
      std::free(out);
    }

    double best_memcpy = 1e9;
    for (int i = 0; i < repeats; ++i) {
      auto start = std::chrono::steady_clock::now();
      std::memcpy(reference.data() + lzss_header_size, payload.data(), payload.size());
      best_memcpy = std::min(best_memcpy, seconds_since(start));
    }
    if (std::memcmp(reference.data() + lzss_header_size, payload.data(), payload.size()) != 0) return 1;

    // The decoder writes into memory it has just allocated, which the system must first map and clear;
    // memcpy into fresh memory pays the same.
    double best_fresh = 1e9;
    for (int i = 0; i < repeats; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto* fresh = static_cast<unsigned char*>(std::malloc(payload.size()));
      if (fresh == nullptr) return 1;
      std::memcpy(fresh, payload.data(), payload.size());
      best_fresh = std::min(best_fresh, seconds_since(start));
      if (std::memcmp(fresh, payload.data(), 64) != 0) return 1;
      std::free(fresh);
    }

    // Peak resident memory of one decode beyond what the process held before it.
    std::string peak = "n/a";
    std::string peak_ratio = "n/a";
    long before = status_kb("VmRSS");
    if (reset_peak_rss() && before > 0) {
      std::uint32_t length = 0;
      unsigned char* out = decode_file(stream_path, &length);
      long grown_kb = status_kb("VmHWM") - before;
      std::free(out);
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(grown_kb) / 1024);
      peak = text;
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(grown_kb) * 1024 / output_size);
      peak_ratio = text;
    }

    double decode_mbs = static_cast<double>(output_size) / best_decode / 1e6;
    double memcpy_mbs = static_cast<double>(payload.size()) / best_memcpy / 1e6;
    double fresh_mbs = static_cast<double>(payload.size()) / best_fresh / 1e6;
    std::printf("%-15s %7.2f %12.0f %12.0f %12.0f %9.0f%% %9.0f%% %9s %9s\n", kind.name,
                static_cast<double>(output_size) / static_cast<double>(stream.size()), decode_mbs, memcpy_mbs,
                fresh_mbs, 100 * decode_mbs / memcpy_mbs, 100 * decode_mbs / fresh_mbs, peak.c_str(),
                peak_ratio.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove(stream_path);
  return 0;
}
