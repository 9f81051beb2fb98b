// The usable CPUs follow the affinity mask, not the machine: restricted to one or two CPUs, a process
// (a thread on Linux, whose mask a new thread inherits) counts one or two.
#include "base/CpuCount.h"

#include <gtest/gtest.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <thread>
#endif

namespace {

#ifdef _WIN32
TEST(CpuCount, FollowsTheProcessAffinityMask) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  std::vector<DWORD_PTR> cpus;  // one bit each
  for (DWORD_PTR bit = 1; bit != 0; bit <<= 1)
    if (process & bit) cpus.push_back(bit);
  if (cpus.size() < 2) GTEST_SKIP() << "the process may run on one CPU only";
  const struct {
    DWORD_PTR mask;
    unsigned count;
  } cases[] = {{cpus[0], 1}, {cpus[0] | cpus[1], 2}, {cpus[0] | cpus.back(), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), c.mask));
    EXPECT_EQ(UsableCpuCount(), c.count);
  }
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
  EXPECT_EQ(UsableCpuCount(), cpus.size());
}
#else
TEST(CpuCount, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<std::size_t> cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  if (cpus.size() < 2) GTEST_SKIP() << "this process may run on one CPU only";
  EXPECT_EQ(UsableCpuCount(), cpus.size());
  const struct {
    std::vector<std::size_t> cpus;
    unsigned count;
  } cases[] = {{{cpus[0]}, 1}, {{cpus[0], cpus[1]}, 2}, {{cpus[0], cpus.back()}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // On a thread of its own, whose mask the test's own thread does not share.
    unsigned counted = 0;
    bool restricted = false;
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t cpu : c.cpus) CPU_SET(cpu, &set);
      restricted = sched_setaffinity(0, sizeof set, &set) == 0;
      counted = UsableCpuCount();
    }).join();
    ASSERT_TRUE(restricted);
    EXPECT_EQ(counted, c.count);
  }
}
#endif

}  // namespace
