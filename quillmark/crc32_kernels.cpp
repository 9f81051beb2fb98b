// The portable CRC-32 kernels and the choice, made once, of the kernel UpdateCRC32 uses.
#include "quillmark/crc32_kernels.h"

#include <atomic>

namespace {

// Assembled byte by byte so the code is right on any byte order; compilers make it one load.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

const auto& T = CRCTables;

}  // namespace

std::uint32_t CRC32Bytewise(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) Register = T[0][(Register ^ Data[i]) & 0xFF] ^ (Register >> 8);
  return Register;
}

std::uint32_t CRC32Slice16(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  // Sixteen independent lookups per step: the register enters only the first four, so the
  // loads of one step do not wait on each other.
  while (Count >= 16) {
    const std::uint32_t a = LoadLE32(Data) ^ Register;
    const std::uint32_t b = LoadLE32(Data + 4);
    const std::uint32_t c = LoadLE32(Data + 8);
    const std::uint32_t d = LoadLE32(Data + 12);
    Register = T[15][a & 0xFF] ^ T[14][(a >> 8) & 0xFF] ^ T[13][(a >> 16) & 0xFF] ^ T[12][a >> 24] ^
               T[11][b & 0xFF] ^ T[10][(b >> 8) & 0xFF] ^ T[9][(b >> 16) & 0xFF] ^ T[8][b >> 24] ^
               T[7][c & 0xFF] ^ T[6][(c >> 8) & 0xFF] ^ T[5][(c >> 16) & 0xFF] ^ T[4][c >> 24] ^
               T[3][d & 0xFF] ^ T[2][(d >> 8) & 0xFF] ^ T[1][(d >> 16) & 0xFF] ^ T[0][d >> 24];
    Data += 16;
    Count -= 16;
  }
  return CRC32Bytewise(Register, Data, Count);
}

const char* CRCKernelName(TCRCKernel Kernel) {
  switch (Kernel) {
    case TCRCKernel::Bytewise: return "bytewise";
    case TCRCKernel::Slice16: return "slice-by-16";
    case TCRCKernel::Clmul: return "pclmulqdq";
    case TCRCKernel::Avx512: return "vpclmulqdq-avx512";
  }
  return "?";
}

bool CRCKernelSupported(TCRCKernel Kernel) { return CRCKernelProc(Kernel) != nullptr; }

TCRCKernelProc CRCKernelProc(TCRCKernel Kernel) {
  switch (Kernel) {
    case TCRCKernel::Bytewise: return CRC32Bytewise;
    case TCRCKernel::Slice16: return CRC32Slice16;
    default: return nullptr;
  }
}

namespace {

struct TChoice {
  TCRCKernel Kernel;
  TCRCKernelProc Proc;
};

TChoice FastestKernel() {
  for (auto k : {TCRCKernel::Avx512, TCRCKernel::Clmul})
    if (auto proc = CRCKernelProc(k)) return {k, proc};
  return {TCRCKernel::Slice16, CRC32Slice16};
}

std::uint32_t DispatchFirst(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

// Starts at the dispatcher, which replaces itself with the chosen kernel on first use, so every
// later call costs one indirect jump and no test.
std::atomic<TCRCKernelProc> Active{DispatchFirst};
std::atomic<TCRCKernel> ActiveKind{TCRCKernel::Slice16};

void Choose(TChoice c) {
  ActiveKind.store(c.Kernel, std::memory_order_relaxed);
  Active.store(c.Proc, std::memory_order_relaxed);
}

std::uint32_t DispatchFirst(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  const TChoice c = FastestKernel();
  Choose(c);
  return c.Proc(Register, Data, Count);
}

}  // namespace

// Used by UpdateCRC32 only.
std::uint32_t RunCRCKernel(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  return Active.load(std::memory_order_relaxed)(Register, Data, Count);
}

TCRCKernel ActiveCRCKernel() {
  if (Active.load(std::memory_order_relaxed) == DispatchFirst) Choose(FastestKernel());
  return ActiveKind.load(std::memory_order_relaxed);
}

bool ForceCRCKernel(TCRCKernel Kernel) {
  auto proc = CRCKernelProc(Kernel);
  if (!proc) return false;
  Choose({Kernel, proc});
  return true;
}
