// CRC-32 kernels below UpdateCRC32: the compile-time tables, each kernel, and the dispatch switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The reflected form of x^32 + x^26 + x^23 + ... + 1 (IEEE 802.3, zlib).
inline constexpr std::uint32_t CRCPolynomial = 0xEDB88320;

// Table k maps a byte to its effect on the register k bytes further on; table 0 is the
// classic one-byte table. Slice-by-16 reads all sixteen.
using TCRCTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr TCRCTables MakeCRCTables() {
  TCRCTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CRCPolynomial : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}

inline constexpr TCRCTables CRCTables = MakeCRCTables();

// A kernel folds Count bytes into the raw register: the value with no complement on either
// side. UpdateCRC32 is the one place that complements.
using TCRCKernelProc = std::uint32_t (*)(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);

enum class TCRCKernel { Bytewise, Slice16, Clmul, Avx512 };

inline constexpr std::array<TCRCKernel, 4> AllCRCKernels = {TCRCKernel::Bytewise, TCRCKernel::Slice16,
                                                            TCRCKernel::Clmul, TCRCKernel::Avx512};

const char* CRCKernelName(TCRCKernel Kernel);

// Whether this processor and operating system can run the kernel.
bool CRCKernelSupported(TCRCKernel Kernel);

// The kernel itself, for tests and benchmarks that call it directly; null when unsupported.
TCRCKernelProc CRCKernelProc(TCRCKernel Kernel);

// Runs the kernel UpdateCRC32 uses; the first call picks the fastest supported one.
std::uint32_t RunCRCKernel(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
TCRCKernel ActiveCRCKernel();

// Test-only switch: make UpdateCRC32 use this kernel until the next call. Returns false (and
// changes nothing) when the kernel is unsupported.
bool ForceCRCKernel(TCRCKernel Kernel);
// Test-only: forget any choice, so the next call picks again as at start.
void ResetCRCKernelChoice();

// The kernels, one per function. The vector ones exist on x86 only and must not be called
// unless CRCKernelSupported says so.
std::uint32_t CRC32Bytewise(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
std::uint32_t CRC32Slice16(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
#if defined(__x86_64__) || defined(__i386__)
#define QM_CRC32_X86 1
std::uint32_t CRC32Clmul(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
std::uint32_t CRC32Avx512(std::uint32_t Register, const std::uint8_t* Data, std::size_t Count);
#endif
