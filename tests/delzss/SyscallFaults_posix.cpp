// Test helper: runs a program with system calls failing as they fail on some machines, so that the
// paths for them are tested on any machine. `syscall_faults FAULTS PROGRAM ARGS...`, FAULTS a
// comma-separated list of: no-tmpfile (every open with O_TMPFILE fails with EOPNOTSUPP, as on a file
// system without unnamed files), fsync-eio (every fsync and fdatasync fails with EIO, as on a failing
// disk). Status 127 when the faults cannot be set or PROGRAM started.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_arch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture known for this target"
#endif

// The flag bit that makes an open an unnamed file; O_TMPFILE adds O_DIRECTORY to it.
constexpr unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;

constexpr sock_filter load(std::size_t offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offset));
}
constexpr sock_filter ret(unsigned value) {
  return BPF_STMT(BPF_RET | BPF_K, value);
}
// Skips the next `skip` instructions unless the accumulator equals `value`.
constexpr sock_filter unless_equal(unsigned value, unsigned char skip) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  bool no_tmpfile = false;
  bool fsync_eio = false;
  for (std::string_view faults = argv[1]; !faults.empty();) {
    const std::string_view fault = faults.substr(0, faults.find(','));
    faults.remove_prefix(std::min(faults.size(), fault.size() + 1));
    if (fault == "no-tmpfile")
      no_tmpfile = true;
    else if (fault == "fsync-eio")
      fsync_eio = true;
    else
      return 127;
  }
  std::vector<sock_filter> filter{
      load(offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
      ret(SECCOMP_RET_ALLOW),
      load(offsetof(seccomp_data, nr)),
  };
  if (fsync_eio) {
    for (unsigned call : {unsigned{__NR_fsync}, unsigned{__NR_fdatasync}}) {
      filter.push_back(unless_equal(call, 1));
      filter.push_back(ret(SECCOMP_RET_ERRNO | EIO));
    }
  }
  if (no_tmpfile) {
    // The C library opens every file by openat. The flags are a 32-bit int: their argument's low half,
    // first on a little-endian machine.
    filter.push_back(unless_equal(__NR_openat, 3));
    filter.push_back(load(offsetof(seccomp_data, args[2])));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 0, 1));
    filter.push_back(ret(SECCOMP_RET_ERRNO | EOPNOTSUPP));
  }
  filter.push_back(ret(SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return 127;
  execv(argv[2], argv + 2);
  return 127;
}
