// A kind of data the LZ benchmarks run on: how the tables name it and how it is made.
#pragma once

#include "testing/LzssEncoder.h"

#include <cstddef>
#include <cstdint>

struct data_kind {
  const char* name;
  const char* key;  // in benchmark names
  bytes (*make)(std::size_t size, std::uint32_t seed);
};
