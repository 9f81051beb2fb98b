// The usable CPUs from the process's affinity mask on Windows.
#include "base/CpuCount.h"

#include <windows.h>

#include <bit>
#include <cstdint>

unsigned UsableCpuCount() noexcept {
  DWORD_PTR process = 0, system = 0;
  // The mask covers the process's processor group alone: on a machine of more than 64 logical CPUs a
  // process runs in one group unless it asks for more, so these are the CPUs its threads get.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
  }
  return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
}
