// Test files with a CRC-32 known from an independent reference (zlib), as the window shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TKnownFile {
  const wchar_t* Name;
  std::string_view Content;
  const wchar_t* Shown;
};

inline constexpr TKnownFile kKnownFiles[] = {
    {L"nine digits.txt", "123456789", L"CBF43926"},
    {L"leading zeros.bin", "leading zeros 180081", L"00009E31"},  // all eight digits shown
    {L"leer \u00e4\u00f6\u00fc \u2603.dat", "", L"Error"},
    {L"\u00dcn\u00efc\u00f8d\u00e9 name.txt", "a", L"E8B7BE43"},
};

// 3,000,000 bytes of PatternBytes: three blocks, progress 0, 35, 70, 100.
inline constexpr std::size_t kLargeSize = 3000000;
inline constexpr const wchar_t* kLargeCRC = L"DED2E256";

// Bytes that differ from block to block, so a block read twice or skipped changes the CRC.
inline std::string PatternBytes(std::size_t Count) {
  std::string bytes(Count, '\0');
  std::uint32_t x = 0x9E3779B9;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// Files of zeros that read for long enough to act on a running check: 1 GiB (a fraction of a
// second) for the tests inside the process, 64 GiB for those that drive the program from outside.
// Their CRCs come from zlib.
inline constexpr long long kGiB = 1LL << 30;
inline constexpr const wchar_t* kOneGiBZerosCRC = L"5B64C2B0";
inline constexpr const wchar_t* kFourGiBZerosCRC = L"D202EF8D";
