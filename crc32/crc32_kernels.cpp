// The portable CRC-32 kernels and the choice, made once, of the kernel UpdateCRC32 uses.
#include "crc32/crc32_kernels.h"

#include <atomic>

#if defined(QM_CRC32_X86)
#include <cpuid.h>
#endif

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
    case TCRCKernel::Bytewise:
      return "bytewise";
    case TCRCKernel::Slice16:
      return "slice-by-16";
    case TCRCKernel::Clmul:
      return "pclmulqdq";
    case TCRCKernel::Avx512:
      return "vpclmulqdq-avx512";
  }
  return "?";
}

bool CRCKernelSupported(TCRCKernel Kernel) {
  return CRCKernelProc(Kernel) != nullptr;
}

namespace {

struct TCpu {
  bool Clmul = false;
  bool Avx512 = false;
};

#if defined(QM_CRC32_X86)
// XCR0: which register state the operating system saves on a task switch. An instruction set
// the processor has is still unusable if the system would lose its registers.
std::uint64_t EnabledRegisterState() {
  std::uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<std::uint64_t>(high) << 32 | low;
}

TCpu DetectCpu() {
  TCpu cpu;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
  const bool pclmul = c & (1u << 1), osxsave = c & (1u << 27), avx = c & (1u << 28);
  // Without XSAVE enabled only the legacy XMM state exists, which every x86-64 system and every
  // 32-bit Windows since XP saves; with it, XCR0 bit 1 must say so too.
  const std::uint64_t xcr0 = osxsave ? EnabledRegisterState() : 0;
  cpu.Clmul = pclmul && (!osxsave || (xcr0 & 0x2));
  // XMM (bit 1), YMM (2), the opmask registers (5), the upper halves of ZMM0-15 (6) and
  // ZMM16-31 (7).
  constexpr std::uint64_t zmmState = 0xE6;
  if (cpu.Clmul && avx && (xcr0 & zmmState) == zmmState && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx512f = b & (1u << 16), avx512vl = b & (1u << 31), vpclmulqdq = c & (1u << 10);
    cpu.Avx512 = avx512f && avx512vl && vpclmulqdq;
  }
  return cpu;
}
#else
TCpu DetectCpu() {
  return {};
}
#endif

const TCpu& Cpu() {
  static const TCpu cpu = DetectCpu();
  return cpu;
}

}  // namespace

TCRCKernelProc CRCKernelProc(TCRCKernel Kernel) {
  switch (Kernel) {
    case TCRCKernel::Bytewise:
      return CRC32Bytewise;
    case TCRCKernel::Slice16:
      return CRC32Slice16;
#if defined(QM_CRC32_X86)
    case TCRCKernel::Clmul:
      return Cpu().Clmul ? CRC32Clmul : nullptr;
    case TCRCKernel::Avx512:
      return Cpu().Avx512 ? CRC32Avx512 : nullptr;
#else
    default:
      return nullptr;
#endif
  }
  return nullptr;
}

namespace {

TCRCKernelProc FastestKernel() {
  for (auto k : {TCRCKernel::Avx512, TCRCKernel::Clmul})
    if (auto proc = CRCKernelProc(k)) return proc;
  return CRC32Slice16;
}

std::uint32_t DispatchFirst(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

// Starts at the dispatcher, which replaces itself with the chosen kernel on first use, so every
// later call costs one indirect jump and no test.
std::atomic<TCRCKernelProc> Active{DispatchFirst};

std::uint32_t DispatchFirst(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  const TCRCKernelProc proc = FastestKernel();
  Active.store(proc, std::memory_order_relaxed);
  return proc(Register, Data, Count);
}

}  // namespace

// Used by UpdateCRC32 only.
std::uint32_t RunCRCKernel(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count) {
  return Active.load(std::memory_order_relaxed)(Register, Data, Count);
}

TCRCKernel ActiveCRCKernel() {
  TCRCKernelProc proc = Active.load(std::memory_order_relaxed);
  if (proc == DispatchFirst) {
    proc = FastestKernel();
    Active.store(proc, std::memory_order_relaxed);
  }
  // Each kernel is a function of its own, so the function tells which kernel it is.
  for (TCRCKernel k : AllCRCKernels)
    if (CRCKernelProc(k) == proc) return k;
  return TCRCKernel::Slice16;  // not reached: Active only ever holds a kernel or the dispatcher
}

bool ForceCRCKernel(TCRCKernel Kernel) {
  auto proc = CRCKernelProc(Kernel);
  if (!proc) return false;
  Active.store(proc, std::memory_order_relaxed);
  return true;
}

void ResetCRCKernelChoice() {
  Active.store(DispatchFirst, std::memory_order_relaxed);
}
