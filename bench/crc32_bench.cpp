// CRC-32 speed: every kernel and the dispatched UpdateCRC32 beside zlib's crc32() on the same
// buffers, and a whole FileCRC32 pass beside a plain read loop over the same cached file.
#include "quillmark/crc32.h"
#include "quillmark/crc32_kernels.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps every checksum alive, so no measured call can be dropped as dead code.
volatile std::uint32_t gSink;

// Best of several rounds; each round repeats the work until it has run for a while, so short
// buffers are timed over many calls and long ones over at least one.
double BestSeconds(const std::function<std::uint32_t()>& Work, double RoundSeconds) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    std::size_t calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      gSink = gSink ^ Work();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < RoundSeconds);
    best = std::min(best, elapsed / static_cast<double>(calls));
  }
  return best;
}

void MemoryTable() {
  const std::size_t sizes[] = {4096, 1048575, std::size_t{256} << 20};
  std::vector<std::uint8_t> data(sizes[2]);
  std::mt19937_64 rng(1);
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const std::uint64_t v = rng();
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, data.data() + i);
  }

  std::printf("UpdateCRC32 in memory, GB/s (10^9 bytes per second), best of 5 rounds\n");
  std::printf("%-22s %12s %12s %12s\n", "kernel", "4 KiB", "1,048,575 B", "256 MiB");
  std::vector<double> zlibSpeed;
  auto row = [&](const char* Name, const std::function<std::uint32_t(std::size_t)>& Crc, bool IsZlib) {
    std::printf("%-22s", Name);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t n = sizes[i];
      const double s = BestSeconds([&] { return Crc(n); }, n > (1u << 24) ? 0.5 : 0.2);
      const double gbs = static_cast<double>(n) / s / 1e9;
      if (IsZlib) zlibSpeed.push_back(gbs);
      if (IsZlib || zlibSpeed.size() <= i)
        std::printf(" %12.2f", gbs);
      else
        std::printf(" %6.2f %4.1fx", gbs, gbs / zlibSpeed[i]);
    }
    std::printf("\n");
  };
  row(
      "zlib crc32()",
      [&](std::size_t n) {
        return static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(n)));
      },
      true);
  for (TCRCKernel k : AllCRCKernels) {
    const TCRCKernelProc proc = CRCKernelProc(k);
    if (!proc) {
      std::printf("%-22s not supported here\n", CRCKernelName(k));
      continue;
    }
    row(
        CRCKernelName(k), [&](std::size_t n) { return ~proc(~0u, data.data(), n); }, false);
  }
  std::string dispatched = std::string("UpdateCRC32 (") + CRCKernelName(ActiveCRCKernel()) + ")";
  row(
      dispatched.c_str(),
      [&](std::size_t n) {
        std::uint32_t crc = 0;
        UpdateCRC32(crc, data.data(), static_cast<std::int32_t>(n));
        return crc;
      },
      false);
  std::printf("(ratios are to zlib on the same buffer)\n\n");
}

// Removes the big file on every way out of the benchmark.
struct TTempFile {
  std::filesystem::path Path;
  ~TTempFile() {
    std::error_code ec;
    std::filesystem::remove(Path, ec);
  }
};

std::uint32_t PlainReadLoop(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[ReadBlockSize]);
  std::uint32_t touched = 0;
  ssize_t n;
  do {
    n = ::read(fd, buffer.get(), static_cast<std::size_t>(ReadBlockSize));
    if (n > 0) touched ^= buffer[0];
  } while (n == ReadBlockSize);
  ::close(fd);
  return touched;
}

void FilePass(const std::filesystem::path& Folder) {
  constexpr std::size_t fileSize = std::size_t{1} << 30;
  TTempFile file{Folder / "qm-crc32-bench.bin"};
  {
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    std::mt19937_64 rng(2);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    std::FILE* f = std::fopen(file.Path.c_str(), "wb");
    if (!f) {
      std::printf("cannot write %s\n", file.Path.c_str());
      return;
    }
    for (std::size_t done = 0; done < fileSize; done += block.size()) {
      block[0] = static_cast<std::uint8_t>(done >> 20);
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
  }
  const std::string path = file.Path.string();
  PlainReadLoop(path);  // into the page cache

  // Rounds of one call each: a pass is long enough to time on its own.
  const double plain = BestSeconds([&] { return PlainReadLoop(path); }, 0);
  const double pass = BestSeconds([&] { return FileCRC32(path, nullptr); }, 0);
  std::printf("Whole pass over a 1 GiB file in the page cache, blocks of %d bytes, best of 5\n",
              ReadBlockSize);
  std::printf("%-28s %8.1f ms  %6.2f GB/s\n", "plain read loop", plain * 1e3,
              static_cast<double>(fileSize) / plain / 1e9);
  std::printf("%-28s %8.1f ms  %6.2f GB/s  (%+.1f%% against the read loop)\n", "FileCRC32", pass * 1e3,
              static_cast<double>(fileSize) / pass / 1e9, (pass / plain - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
  // The 1 GiB file goes to the folder given, or the current one (the build folder).
  const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
  std::printf("dispatched kernel: %s\n\n", CRCKernelName(ActiveCRCKernel()));
  MemoryTable();
  FilePass(folder);
  return 0;
}
