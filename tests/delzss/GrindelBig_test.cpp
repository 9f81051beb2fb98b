// Grindel on outputs of gigabytes, up to the most the 32-bit length can count, checked by size and
// CRC-32 as they stream from disk; and a big run stopped by a signal, which must leave nothing behind.
#include "crc32/crc32.h"
#include "testing/LzssEncoder.h"
#include "tests/delzss/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

const bytes header = sample_header(21);
// The history every copy reaches back into, as far as a copy can reach: a window that kept less, or
// kept the wrong bytes after moving them, changes the output.
const bytes pattern = random_payload(lzss_window, 21);

// A container of maximal copies (about 4 input bytes per 65,808 output bytes) whose output is the header
// followed by the pattern over and over, `total` bytes in all.
bytes periodic_container(std::uint64_t total) {
  lzss_writer w(header);
  for (unsigned char b : pattern) w.literal(b);
  std::uint64_t made = lzss_header_size + pattern.size();
  while (made < total) {
    const std::uint64_t left = total - made;
    if (left < lzss_min_count) {
      w.literal(pattern[static_cast<std::size_t>((made - lzss_header_size) % pattern.size())]);
      ++made;
      continue;
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, lzss_max_count));
    w.copy(count, lzss_window);
    made += count;
  }
  return w.stream();
}

struct file_sum {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const file_sum&) const = default;
};

std::ostream& operator<<(std::ostream& os, const file_sum& s) {
  return os << s.size << " bytes, CRC-32 " << std::hex << s.crc << std::dec;
}

// What periodic_container decodes to, summed without holding it.
file_sum periodic_sum(std::uint64_t total) {
  file_sum s{total, 0};
  UpdateCRC32(s.crc, header.data(), static_cast<std::int32_t>(header.size()));
  bytes block;
  for (int i = 0; i < 256; ++i) block.insert(block.end(), pattern.begin(), pattern.end());
  for (std::uint64_t left = total - lzss_header_size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    UpdateCRC32(s.crc, block.data(), static_cast<std::int32_t>(n));
    left -= n;
  }
  return s;
}

// The file's size and CRC-32, read in blocks: the output is never held in memory, nor copied on disk.
file_sum file_sum_of(const fs::path& p) {
  file_sum s;
  std::ifstream in(p, std::ios::binary);
  std::vector<char> block(4u << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    UpdateCRC32(s.crc, block.data(), static_cast<std::int32_t>(n));
    s.size += static_cast<std::uint64_t>(n);
  }
  return s;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& d : fs::directory_iterator(dir)) names.push_back(d.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GrindelBigOutput : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("grindel-big-" + std::to_string(unique()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  static unsigned long unique() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
  }
  fs::path work() const {
    return dir_ / "work";
  }

  fs::path dir_;
};

TEST_F(GrindelBigOutput, DecodesUpToTheLimitOfTheLengthAndNotOneBytePast) {
  const struct {
    const char* name;
    std::uint64_t total;
    bool fits;
  } cases[] = {
      {"2.5 GiB, past what a 32-bit process could hold at once", 5 * gib / 2 + 12345, true},
      {"4 GiB - 1, the most the 32-bit length counts", 4 * gib - 1, true},
      {"4 GiB, one byte past it", 4 * gib, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes input = periodic_container(c.total);
    ASSERT_LT(input.size(), 300000u);  // the test's input stays small; only the output is big
    {
      std::ofstream out(work() / "in", std::ios::binary);
      out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    // Gigabytes take seconds to a minute, on Wine and in the sanitizer build too; well within CTest's limit.
    spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), {fs::path("in"), fs::path("out")}, work(),
                                    dir_ / "stdout.txt", std::chrono::seconds(600));
    ASSERT_TRUE(r.started);
    if (c.fits) {
      EXPECT_EQ(read_text(dir_ / "stdout.txt"), "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(names_in(work()), (std::vector<std::string>{"in", "out"}));
      EXPECT_EQ(file_sum_of(work() / "out"), periodic_sum(c.total));
    } else {
      EXPECT_EQ(read_text(dir_ / "stdout.txt"), "Unable to allocate memory.\n");
      EXPECT_EQ(r.status, exit_status_minus_one);
      // No output, and no temporary file either.
      EXPECT_EQ(names_in(work()), std::vector<std::string>{"in"});
    }
    // Gigabytes of output are not kept past their case.
    std::error_code ignored;
    fs::remove(work() / "out", ignored);
  }
}

#ifdef _WIN32
// True once a temporary file in `dir` holds at least `size` bytes.
bool temp_file_has(const fs::path& dir, std::uintmax_t size) {
  for (const auto& d : fs::directory_iterator(dir)) {
    std::error_code ec;
    if (d.path().filename().string().rfind(".grindel-", 0) == 0 && fs::file_size(d.path(), ec) >= size)
      return true;
  }
  return false;
}

// Ctrl+Break sent to a big run's process group: its console control handler removes the temporary file
// before the process ends. Where the console cannot send the event (Wine) the test is skipped. The event
// reaches only processes on the sender's console, so the test makes sure it has one, and Grindel gets a
// process group of its own so that the test is not stopped too.
TEST_F(GrindelBigOutput, CtrlBreakDuringDecodingLeavesNoTemporaryFile) {
  // AllocConsole refuses with ERROR_ACCESS_DENIED when the process has a console already.
  if (!AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED)
    GTEST_SKIP() << "no console to send the event on (error " << GetLastError() << ")";
  const bytes input = periodic_container(4 * gib - 1);
  {
    std::ofstream out(work() / "in", std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  std::wstring command = L"\"" + fs::path(GRINDEL_PATH).wstring() + L"\" in out";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(fs::path(GRINDEL_PATH).c_str(), command.data(), nullptr, nullptr, FALSE,
                             CREATE_NEW_PROCESS_GROUP, nullptr, work().c_str(), &si, &pi));
  bool grew = false;
  for (int tries = 0; tries < 3000 && !grew; ++tries) {
    grew = temp_file_has(work(), 64u << 20);
    if (WaitForSingleObject(pi.hProcess, grew ? 0 : 10) == WAIT_OBJECT_0) break;
  }
  const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId) != FALSE;
  const DWORD send_error = GetLastError();
  // Wine 8's console refuses to send the event (ERROR_INVALID_ACCESS): nothing can be shown there.
  if (!sent) TerminateProcess(pi.hProcess, 1);
  // The handler's removal is quick; a run that has not ended a minute later never will.
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 60000);
    ADD_FAILURE() << "the run did not end within 60 s of the event";
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(grew) << "the run ended before it was interrupted";
  if (!sent) GTEST_SKIP() << "the console control event cannot be sent here (error " << send_error << ")";
  EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(names_in(work()), std::vector<std::string>{"in"});
}
#else
// True once the file in `dir` that the process holds open besides its input, named or not, holds at
// least `size` bytes.
bool open_output_has(const fs::path& dir, std::uintmax_t size, pid_t pid) {
  const std::string inside = fs::canonical(dir).string() + "/";
  std::error_code ec;
  for (const auto& d : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(d.path(), ec).string();
    // The descriptor's own link reaches the file even where it has no name.
    if (!ec && target.starts_with(inside) && target != inside + "in" && fs::file_size(d.path(), ec) >= size &&
        !ec)
      return true;
  }
  return false;
}

// Waits until the run's output holds at least `size` bytes; false if the run ended before.
bool output_grew(const fs::path& dir, std::uintmax_t size, pid_t pid) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (open_output_has(dir, size, pid)) return true;
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Stopped in the middle of a big decode, Grindel ends by the signal and leaves no file of its own,
// the output path as it was: missing, or holding the old file. Also where the file system has no
// unnamed files, and the output is written under a temporary name that the signal's handler removes.
TEST_F(GrindelBigOutput, SignalDuringDecodingLeavesNoTemporaryFile) {
  const bytes input = periodic_container(4 * gib - 1);
  {
    std::ofstream out(work() / "in", std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  const std::string old_content = "old";
  for (bool unnamed : {true, false})
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
      for (bool existing : {false, true}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal_number << (existing ? ", existing output" : "")
                                        << (unnamed ? "" : ", no unnamed files"));
        if (existing) std::ofstream(work() / "out", std::ios::binary) << old_content;
        std::vector<std::string> owned{GRINDEL_PATH, "in", "out"};
        if (!unnamed) owned.insert(owned.begin(), {SYSCALL_FAULTS_PATH, "no-tmpfile"});
        std::vector<char*> argv;
        for (auto& s : owned) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const bool grew = output_grew(work(), 64u << 20, pid);
        kill(pid, signal_number);
        const spawn_result r = wait_for(pid);
        ASSERT_TRUE(grew) << "the run ended before it was interrupted";
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.status, ended_by_signal(signal_number));
        EXPECT_EQ(names_in(work()),
                  (existing ? std::vector<std::string>{"in", "out"} : std::vector<std::string>{"in"}));
        if (existing) {
          EXPECT_EQ(read_text(work() / "out"), old_content);
        }
        std::error_code ignored;
        fs::remove(work() / "out", ignored);
      }
}
#endif

}  // namespace
