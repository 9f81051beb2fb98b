// The carry-less-multiply CRC-32 kernels for x86: PCLMULQDQ on 128-bit lanes, VPCLMULQDQ on
// AVX-512 registers. Each function carries its own target attribute, so the rest of the program
// is built for the baseline processor and these run only where dispatch found the instructions.
//
// Windows: GCC bug 54412 lets mingw-w64 spill 256/512-bit registers with aligned moves to stack
// slots that Windows aligns to 16 bytes only. What keeps these kernels safe is that every
// Windows build assembles with -Wa,-muse-unaligned-vector-move (root CMakeLists.txt), which turns
// each such move into its unaligned form. Beyond that the kernels keep few enough vector values
// live (four accumulators, one multiplier, one load) that nothing needs to spill in the first
// place; the lane reduction writes to an alignas(64) array, whose store the optimiser removes
// (and which would realign the frame itself if it stayed).
#include "crc32/crc32_kernels.h"

#if defined(QM_CRC32_X86)

#include <immintrin.h>

#include <cstdint>

namespace {

// Folding, in the bit-reflected order the CRC uses: a 128-bit lane A stands for the polynomial
// whose x^127 coefficient is bit 0. Moving A forward by D bits (past the data that follows it)
// means multiplying by x^D; modulo P the lane's low half needs x^(D+64) and its high half x^D,
// each reduced to under 32 bits. The carry-less product of two reflected 64-bit values comes out
// one place short (x^126 at bit 0, not x^127), so the multipliers are x^(D+63) and x^(D-1) mod P.
// A reduced multiplier has degree < 32 and sits reflected in the top half of its 64-bit word,
// so each product fits the 128-bit lane without reduction.

constexpr std::uint32_t Reflect32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

// P without its x^32 term, in the ordinary order (bit n = x^n).
constexpr std::uint32_t NormalPolynomial = Reflect32(CRCPolynomial);

// x^N mod P, bit n = x^n.
constexpr std::uint32_t XPowModP(unsigned N) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < N; ++i) r = (r & 0x80000000u) ? (r << 1) ^ NormalPolynomial : r << 1;
  return r;
}
static_assert(XPowModP(31) == 0x80000000u && XPowModP(32) == NormalPolynomial);

constexpr std::uint64_t Multiplier(unsigned N) {
  return static_cast<std::uint64_t>(Reflect32(XPowModP(N))) << 32;
}

struct TFold {
  std::uint64_t Low;   // for bits 0..63 of the lane
  std::uint64_t High;  // for bits 64..127
};

constexpr TFold FoldBy(unsigned Bits) {
  return {Multiplier(Bits + 63), Multiplier(Bits - 1)};
}

constexpr TFold Fold128 = FoldBy(128);
constexpr TFold Fold256 = FoldBy(256);
constexpr TFold Fold384 = FoldBy(384);

// What is left after folding is one 128-bit lane that is congruent, modulo P, to all the data
// before it with the starting register mixed in. Its CRC from a zero register is the register
// after that data, so sixteen table lookups finish the job and the tail goes on from there.
inline std::uint32_t FinishLane(const std::uint8_t (&Lane)[16]) {
  return CRC32Slice16(0, Lane, 16);
}

// Bytes to skip with the table kernel so that the vector loads are aligned.
inline std::size_t LeadIn(const std::uint8_t* Data, std::size_t Alignment) {
  return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(Data)) & (Alignment - 1);
}

#define QM_TARGET_CLMUL __attribute__((target("sse2,pclmul")))
#define QM_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl,pclmul,vpclmulqdq")))

// The operations the folding body needs, once per vector type. The 128-bit ones ask for the
// baseline only, so the AVX-512 kernel can inline them too (and gets their VEX forms).

template <class TVec>
TVec Splat(TFold K);

template <>
QM_TARGET_CLMUL inline __m128i Splat<__m128i>(TFold K) {
  return _mm_set_epi64x(static_cast<long long>(K.High), static_cast<long long>(K.Low));
}

// Spelled out rather than broadcast: GCC's own broadcast and extract intrinsics start from a
// deliberately undefined register, which the 32-bit builds report as uninitialised.
template <>
QM_TARGET_AVX512 inline __m512i Splat<__m512i>(TFold K) {
  const auto low = static_cast<long long>(K.Low), high = static_cast<long long>(K.High);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

QM_TARGET_CLMUL inline __m128i Load(const __m128i* P) {
  return _mm_load_si128(P);
}
QM_TARGET_AVX512 inline __m512i Load(const __m512i* P) {
  return _mm512_load_si512(P);
}

// The starting register enters with the first four bytes.
QM_TARGET_CLMUL inline __m128i WithRegister(__m128i First, std::uint32_t Register) {
  return _mm_xor_si128(First, _mm_cvtsi32_si128(static_cast<int>(Register)));
}
QM_TARGET_AVX512 inline __m512i WithRegister(__m512i First, std::uint32_t Register) {
  return _mm512_xor_si512(First, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(Register))));
}

QM_TARGET_CLMUL inline __m128i Fold(__m128i A, __m128i K, __m128i Next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(A, K, 0x00), _mm_clmulepi64_si128(A, K, 0x11)),
                       Next);
}
QM_TARGET_AVX512 inline __m512i Fold(__m512i A, __m512i K, __m512i Next) {
  // 0x96: three-way exclusive or in one instruction.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(A, K, 0x00), _mm512_clmulepi64_epi128(A, K, 0x11),
                                   Next, 0x96);
}

// One register's lanes to a single 128-bit lane.
QM_TARGET_CLMUL inline __m128i ToLane(__m128i X) {
  return X;
}
QM_TARGET_AVX512 inline __m128i ToLane(__m512i Z) {
  // Lanes 0, 1 and 2 move forward by 384, 256 and 128 bits at once, lane 3 is already in
  // place (its multipliers are zero and it is taken as it is), and the four are added.
  const __m512i k =
      _mm512_set_epi64(0, 0, static_cast<long long>(Fold128.High), static_cast<long long>(Fold128.Low),
                       static_cast<long long>(Fold256.High), static_cast<long long>(Fold256.Low),
                       static_cast<long long>(Fold384.High), static_cast<long long>(Fold384.Low));
  const __m512i moved = _mm512_mask_blend_epi64(
      0xC0, _mm512_xor_si512(_mm512_clmulepi64_epi128(Z, k, 0x00), _mm512_clmulepi64_epi128(Z, k, 0x11)), Z);
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, moved);
  return _mm_xor_si128(_mm_ternarylogic_epi64(lanes[0], lanes[1], lanes[2], 0x96), lanes[3]);
}

}  // namespace

// Below two blocks of 64 bytes the set-up and the finishing lookups cost more than they save.
#define QM_FOLD_NAME CRC32Clmul
#define QM_FOLD_TARGET QM_TARGET_CLMUL
#define QM_FOLD_VEC __m128i
#define QM_FOLD_SHORT CRC32Slice16
#define QM_FOLD_MIN 128
#include "crc32/crc32_x86_fold.inc"

// Below two rounds of 256 bytes the 128-bit kernel is as quick.
#define QM_FOLD_NAME CRC32Avx512
#define QM_FOLD_TARGET QM_TARGET_AVX512
#define QM_FOLD_VEC __m512i
#define QM_FOLD_SHORT CRC32Clmul
#define QM_FOLD_MIN 512
#include "crc32/crc32_x86_fold.inc"

#endif
