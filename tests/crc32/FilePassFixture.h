// FilePassTest: a temporary folder of the test's own, files written into it, and a recorder
// for the progress reports of FileCRC32.
#pragma once

#include "crc32/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Names each case of a parameterised test after the name field of its table row.
template <class TCase>
std::string CaseName(const testing::TestParamInfo<TCase>& Info) {
  return Info.param.name;
}

class FilePassTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ =
        std::filesystem::temp_directory_path() / ("qm-crc32-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    Recorded().clear();
    Hook() = nullptr;
  }
  void TearDown() override {
    Hook() = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& Dir() const { return dir_; }

  std::filesystem::path Write(const std::filesystem::path& Name,
                              const std::vector<std::uint8_t>& Bytes) const {
    const auto path = dir_ / Name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "writing " << path;
    return path;
  }

  // Bytes that differ from block to block, so a block read twice or skipped changes the CRC.
  static std::vector<std::uint8_t> Content(std::size_t Count) {
    std::vector<std::uint8_t> v(Count);
    std::uint32_t x = 0x2545F491;
    for (auto& b : v) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    return v;
  }

  static std::uint32_t MemoryCRC(const std::vector<std::uint8_t>& Bytes) {
    std::uint32_t crc = 0;
    UpdateCRC32(crc, Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    return crc;
  }

  // The finished CRC of Count zero bytes, from the algebra rather than from reading them:
  // each zero byte multiplies the register by x^8 modulo the polynomial.
  static std::uint32_t ZerosCRC(std::uint64_t Count) {
    std::uint32_t power = 0x80000000u;  // x^0 in the reflected order: bit 31 - n holds x^n
    std::uint32_t base = 0x00800000u;   // x^8
    for (std::uint64_t n = Count; n != 0; n >>= 1, base = MulMod(base, base))
      if (n & 1) power = MulMod(power, base);
    return ~MulMod(~0u, power);
  }

  // The pass takes a plain function pointer, so the recorder lives in statics.
  static void RecordProgress(std::int32_t Percent) {
    Recorded().push_back(Percent);
    if (Hook()) Hook()(Percent);
  }
  static const std::vector<std::int32_t>& Reports() { return Recorded(); }
  // Runs after each report is recorded, inside the pass.
  static void OnReport(std::function<void(std::int32_t)> Action) { Hook() = std::move(Action); }

 private:
  static std::uint32_t MulMod(std::uint32_t A, std::uint32_t B) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {  // B holds B * x^i
      if (A & (0x80000000u >> i)) r ^= B;
      B = (B & 1) ? (B >> 1) ^ 0xEDB88320u : B >> 1;
    }
    return r;
  }
  static std::vector<std::int32_t>& Recorded() {
    static std::vector<std::int32_t> r;
    return r;
  }
  static std::function<void(std::int32_t)>& Hook() {
    static std::function<void(std::int32_t)> h;
    return h;
  }

  std::filesystem::path dir_;
};
