// CRC-32 speed: UpdateCRC32 on every kernel and as dispatched beside zlib's crc32() on the same
// buffers, and a whole FileCRC32 pass beside a plain read loop over the same cached file.
#include "BestRunReporter.h"
#include "crc32/crc32.h"
#include "crc32/crc32_kernels.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 5;

struct TSize {
  std::size_t Bytes;
  const char* Name;   // in benchmark names
  const char* Title;  // in the comparison table
  double RoundSeconds;
};

// Each round repeats the call until it has run for a while, so short buffers are timed over
// many calls and the long one over several.
constexpr TSize Sizes[] = {
    {4096, "4KiB", "4 KiB", 0.2},
    {1048575, "1048575B", "1,048,575 B", 0.2},
    {std::size_t{256} << 20, "256MiB", "256 MiB", 0.5},
};

std::vector<std::uint8_t> Data;           // the largest buffer; the smaller ones are its starts
std::uint32_t ZlibCRC[std::size(Sizes)];  // the reference checksum of each
bool Failed = false;

std::uint32_t ZlibCRC32(const std::uint8_t* Bytes, std::size_t Count) {
  return static_cast<std::uint32_t>(::crc32(0, Bytes, static_cast<uInt>(Count)));
}

std::uint32_t DispatchedCRC32(const std::uint8_t* Bytes, std::size_t Count) {
  std::uint32_t crc = 0;
  UpdateCRC32(crc, Bytes, static_cast<std::int32_t>(Count));
  return crc;
}

// A checksum that differs from zlib's fails the benchmark: a wrong result measures nothing.
template <class TProc>
void MemoryPass(benchmark::State& State, std::size_t SizeIndex, TProc Crc) {
  const std::size_t n = Sizes[SizeIndex].Bytes;
  std::uint32_t crc = 0;
  for (auto _ : State) {
    crc = Crc(Data.data(), n);
    benchmark::DoNotOptimize(crc);
  }
  if (crc != ZlibCRC[SizeIndex]) {
    Failed = true;
    State.SkipWithError("checksum differs from zlib's");
    return;
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * static_cast<std::int64_t>(n));
}

std::string MemoryName(const char* Row, std::size_t SizeIndex) {
  return std::string("crc32/") + Row + "/" + Sizes[SizeIndex].Name;
}

void RegisterMemory(const char* Row, std::size_t SizeIndex, void (*Body)(benchmark::State&, std::size_t)) {
  benchmark::RegisterBenchmark(MemoryName(Row, SizeIndex).c_str(), Body, SizeIndex)
      ->MinTime(Sizes[SizeIndex].RoundSeconds)
      ->Repetitions(Rounds)
      ->UseRealTime();
}

// The kernel UpdateCRC32 uses is switched for the benchmark and given back to the dispatcher after it.
template <TCRCKernel Kernel>
void ForcedKernel(benchmark::State& State, std::size_t SizeIndex) {
  if (!ForceCRCKernel(Kernel)) {
    State.SkipWithError("kernel not supported");
    return;
  }
  MemoryPass(State, SizeIndex, DispatchedCRC32);
  ResetCRCKernelChoice();
}

using TMemoryBody = void (*)(benchmark::State&, std::size_t);

TMemoryBody ForcedKernelBody(TCRCKernel Kernel) {
  switch (Kernel) {
    case TCRCKernel::Bytewise:
      return ForcedKernel<TCRCKernel::Bytewise>;
    case TCRCKernel::Slice16:
      return ForcedKernel<TCRCKernel::Slice16>;
    case TCRCKernel::Clmul:
      return ForcedKernel<TCRCKernel::Clmul>;
    case TCRCKernel::Avx512:
      return ForcedKernel<TCRCKernel::Avx512>;
  }
  return nullptr;
}

void FillData() {
  Data.resize(Sizes[std::size(Sizes) - 1].Bytes);
  std::mt19937_64 rng(1);
  for (std::size_t i = 0; i < Data.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(Data.data() + i, &v, 8);
  }
  for (std::size_t i = 0; i < std::size(Sizes); ++i) ZlibCRC[i] = ZlibCRC32(Data.data(), Sizes[i].Bytes);
}

void RegisterMemoryBenchmarks() {
  for (std::size_t i = 0; i < std::size(Sizes); ++i)
    RegisterMemory("zlib", i, [](benchmark::State& State, std::size_t SizeIndex) {
      MemoryPass(State, SizeIndex, ZlibCRC32);
    });
  for (TCRCKernel k : AllCRCKernels)
    if (CRCKernelSupported(k))
      for (std::size_t i = 0; i < std::size(Sizes); ++i)
        RegisterMemory(CRCKernelName(k), i, ForcedKernelBody(k));
  for (std::size_t i = 0; i < std::size(Sizes); ++i)
    RegisterMemory("dispatched", i, [](benchmark::State& State, std::size_t SizeIndex) {
      ResetCRCKernelChoice();
      MemoryPass(State, SizeIndex, DispatchedCRC32);
    });
}

void PrintMemoryTable(const TBestRunReporter& Reporter) {
  std::printf("\nUpdateCRC32 in memory, GB/s (10^9 bytes per second), best of %d rounds\n", Rounds);
  std::printf("%-32s", "kernel");
  for (const TSize& size : Sizes) std::printf(" %12s", size.Title);
  std::printf("\n");
  double zlibSpeed[std::size(Sizes)] = {};
  auto row = [&](const char* Title, const char* Row, bool IsZlib) {
    std::printf("%-32s", Title);
    for (std::size_t i = 0; i < std::size(Sizes); ++i) {
      const auto* best = Reporter.Best(MemoryName(Row, i));
      if (!best) {  // failed or filtered out
        std::printf(" %12s", "-");
        continue;
      }
      const double gbs = static_cast<double>(Sizes[i].Bytes) / best->Seconds / 1e9;
      if (IsZlib) zlibSpeed[i] = gbs;
      if (IsZlib || zlibSpeed[i] <= 0)
        std::printf(" %12.2f", gbs);
      else
        std::printf(" %6.2f %4.1fx", gbs, gbs / zlibSpeed[i]);
    }
    std::printf("\n");
  };
  row("zlib crc32()", "zlib", true);
  for (TCRCKernel k : AllCRCKernels) {
    if (CRCKernelSupported(k))
      row(CRCKernelName(k), CRCKernelName(k), false);
    else
      std::printf("%-32s not supported here\n", CRCKernelName(k));
  }
  ResetCRCKernelChoice();
  const std::string dispatched = std::string("UpdateCRC32 (") + CRCKernelName(ActiveCRCKernel()) + ")";
  row(dispatched.c_str(), "dispatched", false);
  std::printf("(ratios are to zlib on the same buffer)\n");
}

constexpr std::size_t FileSize = std::size_t{1} << 30;

// The big file is removed on every way out: the normal end by the destructor, an interrupt
// by the handler, which may only call what is safe in a signal handler.
char TempFilePath[4096];

extern "C" void RemoveTempFileAndDie(int Signal) {
  ::unlink(TempFilePath);
  std::signal(Signal, SIG_DFL);
  std::raise(Signal);
}

struct TTempFile {
  explicit TTempFile(const std::filesystem::path& Path) {
    std::snprintf(TempFilePath, sizeof TempFilePath, "%s", Path.c_str());
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, RemoveTempFileAndDie);
  }
  ~TTempFile() {
    ::unlink(TempFilePath);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
};

// Writes the file and returns zlib's checksum of it, or false when it cannot be written.
bool WriteRandomFile(const char* Path, std::uint32_t& Crc) {
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  std::mt19937_64 rng(2);
  for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  std::FILE* f = std::fopen(Path, "wb");
  if (!f) return false;
  bool ok = true;
  uLong crc = ::crc32(0, nullptr, 0);
  for (std::size_t done = 0; done < FileSize && ok; done += block.size()) {
    block[0] = static_cast<std::uint8_t>(done >> 20);
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    crc = ::crc32(crc, block.data(), static_cast<uInt>(block.size()));
  }
  ok = std::fclose(f) == 0 && ok;
  Crc = static_cast<std::uint32_t>(crc);
  return ok;
}

// Reads the whole file in FileCRC32's block size and returns the bytes read, or 0 on failure.
std::size_t PlainReadLoop(const char* Path) {
  const int fd = ::open(Path, O_RDONLY);
  if (fd < 0) return 0;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[ReadBlockSize]);
  std::size_t total = 0;
  ssize_t n;
  do {
    n = ::read(fd, buffer.get(), static_cast<std::size_t>(ReadBlockSize));
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      benchmark::DoNotOptimize(buffer[0]);
    }
  } while (n == ReadBlockSize);
  ::close(fd);
  return n < 0 ? 0 : total;
}

std::uint32_t FileZlibCRC;

void FileReadLoop(benchmark::State& State) {
  std::size_t total = 0;
  for (auto _ : State) total = PlainReadLoop(TempFilePath);
  if (total != FileSize) {
    Failed = true;
    State.SkipWithError("the read loop did not read the whole file");
    return;
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                          static_cast<std::int64_t>(FileSize));
}

void FilePass(benchmark::State& State) {
  std::uint32_t crc = 0;
  try {
    for (auto _ : State) crc = FileCRC32(std::string(TempFilePath), nullptr);
  } catch (const std::exception&) {
    Failed = true;
    State.SkipWithError("FileCRC32 raised an exception");
    return;
  }
  if (crc != FileZlibCRC || CRCError) {
    Failed = true;
    State.SkipWithError("FileCRC32 differs from zlib's checksum of the file");
    return;
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) *
                          static_cast<std::int64_t>(FileSize));
}

void PrintFileTable(const TBestRunReporter& Reporter) {
  std::printf("\nWhole pass over a 1 GiB file in the page cache, blocks of %d bytes, best of %d\n",
              ReadBlockSize, Rounds);
  const auto* plain = Reporter.Best("file/read-loop");
  const auto* pass = Reporter.Best("file/FileCRC32");
  if (!plain || !pass) {
    std::printf("(not measured)\n");
    return;
  }
  std::printf("%-28s %8.1f ms  %6.2f GB/s\n", "plain read loop", plain->Seconds * 1e3,
              static_cast<double>(FileSize) / plain->Seconds / 1e9);
  std::printf("%-28s %8.1f ms  %6.2f GB/s  (%+.1f%% against the read loop)\n", "FileCRC32",
              pass->Seconds * 1e3, static_cast<double>(FileSize) / pass->Seconds / 1e9,
              (pass->Seconds / plain->Seconds - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The 1 GiB file goes to the folder given, or the current one (the build folder).
  if (argc > 2 || (argc == 2 && std::strncmp(argv[1], "--", 2) == 0)) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [folder for the 1 GiB file]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
  std::printf("dispatched kernel: %s\n", CRCKernelName(ActiveCRCKernel()));
  std::fflush(stdout);

  FillData();
  RegisterMemoryBenchmarks();

  TTempFile file(folder / "qm-crc32-bench.bin");
  const bool haveFile = WriteRandomFile(TempFilePath, FileZlibCRC);
  if (haveFile) {
    PlainReadLoop(TempFilePath);  // into the page cache
    // A pass is long enough to time on its own: one call per round.
    benchmark::RegisterBenchmark("file/read-loop", FileReadLoop)
        ->Iterations(1)
        ->Repetitions(Rounds)
        ->UseRealTime();
    benchmark::RegisterBenchmark("file/FileCRC32", FilePass)
        ->Iterations(1)
        ->Repetitions(Rounds)
        ->UseRealTime();
  } else {
    std::printf("cannot write %s\n", TempFilePath);
    Failed = true;
  }

  TBestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  PrintMemoryTable(reporter);
  if (haveFile) PrintFileTable(reporter);
  return Failed ? 1 : 0;
}
