// How many CPUs this process may run on: the threads worth starting for work that splits.
#pragma once

// The CPUs of the process's affinity mask (of the calling thread on Linux, which a new thread inherits),
// not the machine's count: a process started under `taskset -c 0,1` or `start /affinity 3` gets two,
// however many the machine has. At least 1, also where the system cannot tell.
unsigned UsableCpuCount() noexcept;
