// Grindel's command line end to end: the built program run on files in a fresh folder per case.
#include "testing/LzssEncoder.h"
#include "tests/delzss/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#ifdef _WIN32
#include "base/KernelHandle_win32.h"
#include "base/LongPath.h"
#include "base/LongPath_win32.h"

#include <windows.h>
#else
#include "base/FileDescriptor_posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#endif

namespace fs = std::filesystem;

namespace {

enum class kind { file, folder, link, fifo, socket };

struct entry {
  std::u8string name;
  kind type;
  bytes content;  // a file's bytes, a link's target as its name, or what a FIFO's reader received
  bool operator==(const entry&) const = default;
};

std::string text(const std::u8string& s) {
  return std::string(s.begin(), s.end());
}

bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const bytes& content) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

#ifndef _WIN32
// A reader opened on each FIFO the test makes, before the program runs: the program's open for writing
// then does not wait, and what it writes stays in the pipe (the outputs here are smaller than the
// 64 KiB a pipe holds) until the listing reads it. Non-blocking, so that the open does not wait for a
// writer, and a FIFO nobody wrote to reads as empty.
using fifo_readers = std::map<fs::path, TFileDescriptor>;

bytes drain(int fd) {
  bytes got;
  unsigned char block[4096];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) got.insert(got.end(), block, block + n);
  return got;
}

// A Unix socket bound at `p`; nobody listens on it, as for a server that has gone.
bool make_socket(const fs::path& p) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (p.native().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, p.c_str());
  const TFileDescriptor s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return s && bind(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}
#else
using fifo_readers = std::map<fs::path, int>;  // no FIFOs on Windows
#endif

void make(const fs::path& dir, const entry& e, [[maybe_unused]] fifo_readers* readers = nullptr) {
  fs::path p = dir / e.name;
  if (e.type == kind::folder) {
    fs::create_directory(p);
  } else if (e.type == kind::link) {
    fs::create_symlink(fs::path(std::u8string(e.content.begin(), e.content.end())), p);
  } else if (e.type == kind::file) {
    write_file(p, e.content);
  } else {
#ifndef _WIN32
    if (e.type == kind::socket) {
      ASSERT_TRUE(make_socket(p)) << p;
    } else {
      ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
      ASSERT_NE(readers, nullptr);
      (*readers)[p].Reset(open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
#else
    FAIL() << "no FIFOs or sockets on Windows";
#endif
  }
}

std::vector<entry> listing(const fs::path& dir, [[maybe_unused]] fifo_readers* readers = nullptr) {
  std::vector<entry> out;
  for (const auto& d : fs::directory_iterator(dir)) {
    std::u8string name = d.path().filename().u8string();
    const fs::file_type type = d.symlink_status().type();
    if (type == fs::file_type::symlink) {
      std::u8string target = fs::read_symlink(d.path()).u8string();
      out.push_back({name, kind::link, bytes(target.begin(), target.end())});
    } else if (type == fs::file_type::directory) {
      out.push_back({name, kind::folder, {}});
    } else if (type == fs::file_type::socket) {
      out.push_back({name, kind::socket, {}});
    } else if (type == fs::file_type::fifo) {
      bytes received;
#ifndef _WIN32
      if (readers != nullptr && readers->count(d.path())) received = drain((*readers)[d.path()].Get());
#endif
      out.push_back({name, kind::fifo, received});
    } else {
      out.push_back({name, kind::file, read_file(d.path())});
    }
  }
  std::sort(out.begin(), out.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  return out;
}

std::string describe(const std::vector<entry>& entries) {
  static const char* const marks[] = {"", "/", " -> link", " (FIFO)", " (socket)"};
  std::string s;
  for (const entry& e : entries)
    s += text(e.name) + marks[static_cast<int>(e.type)] + " (" + std::to_string(e.content.size()) +
         " bytes)\n";
  return s;
}

const bytes header = sample_header(4);
const bytes payload = text_payload(20000, 4);
const bytes good = encode_greedy(header, payload).stream();
const bytes good_output = [] {
  bytes out = header;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}();
// A copy from before index 0 between two stretches of good items.
const bytes damaged = [] {
  lzss_writer w(header);
  w.literal('a');
  w.copy(5, 1);
  w.copy(40, 100);
  w.literal('b');
  return w.stream();
}();
const bytes damaged_output = reference_decode(damaged.data(), damaged.size()).data;
// Hundreds of copies from before index 0: their messages fill the standard output's buffer many times
// over, so that it is written out while decoding goes on.
const bytes many_damaged = [] {
  lzss_writer w(header);
  w.literal('a');
  for (int i = 0; i < 400; ++i) w.copy(3, lzss_window);
  w.literal('b');
  return w.stream();
}();
const bytes many_damaged_output = reference_decode(many_damaged.data(), many_damaged.size()).data;
const bytes not_lzss = [] {
  bytes out = good;
  out[16] = 0x10;
  return out;
}();
const bytes old_content = {'o', 'l', 'd'};

bytes join(const bytes& a, std::u8string_view b) {
  bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

entry file(std::u8string name, const bytes& content) {
  return {std::move(name), kind::file, content};
}
entry folder(std::u8string name) {
  return {std::move(name), kind::folder, {}};
}
entry link(std::u8string name, const std::u8string& target) {
  return {std::move(name), kind::link, bytes(target.begin(), target.end())};
}
entry fifo(std::u8string name, const bytes& received = {}) {
  return {std::move(name), kind::fifo, received};
}
entry socket_file(std::u8string name) {
  return {std::move(name), kind::socket, {}};
}
std::u8string as_text(const bytes& b) {
  return std::u8string(b.begin(), b.end());
}

// As long as a file name may be on the usual file systems.
const std::u8string longest_name(255, u8'n');
const std::u8string usage = u8"Usage:  Grindel input_file output_file\n";
const std::u8string negative_start =
    u8"Error:  Copy start index is < 0, this probably is wrong.\nCopying uninitialized data?  I think not!\n";

// Where the program's standard output goes; the pipes are POSIX-only cases.
enum class printed_to { file, pipe, closed_pipe };

struct cli_case {
  std::string name;
  std::vector<entry> before;
  std::vector<std::u8string> args;
  std::u8string messages;
  int status;
  std::vector<entry> after;  // the whole folder afterwards: nothing else may be left in it
  bool posix_only = false;
  printed_to printed = printed_to::file;
  start_way way = {};
};

const int failed = exit_status_minus_one;

#ifndef _WIN32
// A run that waits on its input, the FIFO "in", fed half the stream, and is ended by a signal: nothing
// may be left beside the output, new or existing. Where the file system has no unnamed files, the
// named temporary file is removed on the way out of every signal that can be caught.
void add_ended_runs(std::vector<cli_case>* cases) {
  const bytes half(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  for (bool unnamed : {true, false})
    for (int signal_number : unnamed ? std::vector<int>{SIGUSR1, SIGKILL}
                                     : std::vector<int>{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM})
      for (bool existing : {false, true}) {
        std::vector<entry> before;
        if (existing) before.push_back(file(u8"out", old_content));
        std::vector<entry> after = before;
        after.insert(after.begin(), fifo(u8"in"));
        cases->push_back({std::string(strsignal(signal_number)) + (unnamed ? "" : ", no unnamed files") +
                              (existing ? ", existing output" : ", new output"),
                          before,
                          {u8"in", u8"out"},
                          u8"",
                          ended_by_signal(signal_number),
                          after,
                          true,
                          printed_to::file,
                          run_ended_by(signal_number, half, unnamed)});
      }
  // Started by nohup, a run keeps SIGHUP ignored: a closed terminal does not end it, and it writes its
  // output. Where the file system has no unnamed files, the handler that removes the temporary file
  // must not take the place of the ignoring.
  const bytes rest(good.begin() + static_cast<std::ptrdiff_t>(half.size()), good.end());
  for (bool existing : {false, true}) {
    start_way way = run_ended_by(SIGHUP, half, false);
    way.ignored = SIGHUP;
    way.fed_after = rest;
    std::vector<entry> before;
    if (existing) before.push_back(file(u8"out", old_content));
    cases->push_back({std::string("SIGHUP ignored at start, no unnamed files") +
                          (existing ? ", existing output" : ", new output"),
                      before,
                      {u8"in", u8"out"},
                      u8"",
                      0,
                      {fifo(u8"in"), file(u8"out", good_output)},
                      true,
                      printed_to::file,
                      way});
  }
}

// A disk that fails the sync: the data may never reach it, so the run fails, and the path keeps what
// it held; nothing of the run is left beside it.
void add_failed_syncs(std::vector<cli_case>* cases) {
  for (bool unnamed : {true, false})
    for (bool existing : {false, true}) {
      std::vector<entry> before{file(u8"in", good)};
      if (existing) before.push_back(file(u8"out", old_content));
      cases->push_back({std::string("fsync fails") + (unnamed ? "" : ", no unnamed files") +
                            (existing ? ", existing output" : ", new output"),
                        before,
                        {u8"in", u8"out"},
                        u8"Error writing output file out.\n",
                        failed,
                        before,
                        true,
                        printed_to::file,
                        run_with_failing_fsync(unnamed)});
    }
}
#endif

std::vector<cli_case> cli_cases() {
  std::vector<cli_case> cases{
      {"no arguments", {file(u8"in", good)}, {}, usage, failed, {file(u8"in", good)}},
      {"one argument", {file(u8"in", good)}, {u8"in"}, usage, failed, {file(u8"in", good)}},
      {"three arguments",
       {file(u8"in", good)},
       {u8"in", u8"out", u8"x"},
       usage,
       failed,
       {file(u8"in", good)}},
      {"missing input", {}, {u8"missing", u8"out"}, u8"Error opening input file missing.\n", failed, {}},
      {"output in a missing folder",
       {file(u8"in", good)},
       {u8"in", u8"nowhere/out"},
       u8"Error opening output file nowhere/out.\n",
       failed,
       {file(u8"in", good)}},
      {"empty paths",
       {file(u8"in", good)},
       {u8"", u8"out"},
       u8"Error opening input file .\n",
       failed,
       {file(u8"in", good)}},
      {"empty output path",
       {file(u8"in", good)},
       {u8"in", u8""},
       u8"Error opening output file .\n",
       failed,
       {file(u8"in", good)}},
      {"output is a folder",
       {file(u8"in", good), folder(u8"out")},
       {u8"in", u8"out"},
       u8"Error opening output file out.\n",
       failed,
       {file(u8"in", good), folder(u8"out")}},
      {"wrong type byte leaves an existing output as it was",
       {file(u8"in", not_lzss), file(u8"out", old_content)},
       {u8"in", u8"out"},
       u8"Input file does not appear to be LZSS compressed.\n",
       failed,
       {file(u8"in", not_lzss), file(u8"out", old_content)}},
      {"input shorter than the header",
       {file(u8"in", {1, 2, 3})},
       {u8"in", u8"out"},
       u8"Input file does not appear to be LZSS compressed.\n",
       failed,
       {file(u8"in", {1, 2, 3})}},
      {"success",
       {file(u8"in", good)},
       {u8"in", u8"out"},
       u8"",
       0,
       {file(u8"in", good), file(u8"out", good_output)}},
      {"existing output replaced",
       {file(u8"in", good), file(u8"out", old_content)},
       {u8"in", u8"out"},
       u8"",
       0,
       {file(u8"in", good), file(u8"out", good_output)}},
      // Windows also holds a whole path to 260 characters, which this name in a test folder passes.
      {"output name as long as a name may be",
       {file(u8"in", good)},
       {u8"in", longest_name},
       u8"",
       0,
       {file(u8"in", good), file(longest_name, good_output)},
       true},
      {"input and output the same file",
       {file(u8"a", good)},
       {u8"a", u8"a"},
       u8"",
       0,
       {file(u8"a", good_output)}},
      {"damaged stream is written but fails",
       {file(u8"in", damaged)},
       {u8"in", u8"out"},
       negative_start,
       failed,
       {file(u8"in", damaged), file(u8"out", damaged_output)}},
      {"names beyond ASCII",
       {file(u8"Eingabe-äöü-日本.bin", good)},
       {u8"Eingabe-äöü-日本.bin", u8"Ausgabe-ß-€.bin"},
       u8"",
       0,
       {file(u8"Ausgabe-ß-€.bin", good_output), file(u8"Eingabe-äöü-日本.bin", good)}},
      {"missing input named beyond ASCII",
       {},
       {u8"fehlt-日本", u8"out"},
       u8"Error opening input file fehlt-日本.\n",
       failed,
       {}},
      {"symbolic link at the output replaced, its target untouched",
       {file(u8"in", good), file(u8"target", old_content), link(u8"out", u8"target")},
       {u8"in", u8"out"},
       u8"",
       0,
       {file(u8"in", good), file(u8"out", good_output), file(u8"target", old_content)},
       true},
      // Whatever the path leads to that is not a regular file is written through the path, and a link
      // there stays: a file moved over it would replace the link, or the system's /dev/stdout.
      {"FIFO at the output written in place",
       {file(u8"in", good), fifo(u8"out")},
       {u8"in", u8"out"},
       u8"",
       0,
       {file(u8"in", good), fifo(u8"out", good_output)},
       true},
      {"link to a FIFO written through, the link kept",
       {file(u8"in", good), fifo(u8"pipe"), link(u8"out", u8"pipe")},
       {u8"in", u8"out"},
       u8"",
       0,
       {file(u8"in", good), link(u8"out", u8"pipe"), fifo(u8"pipe", good_output)},
       true},
      {"link to the program's own standard output, a pipe, written through",
       {file(u8"in", good), link(u8"out", u8"/proc/self/fd/1")},
       {u8"in", u8"out"},
       as_text(good_output),
       0,
       {file(u8"in", good), link(u8"out", u8"/proc/self/fd/1")},
       true,
       printed_to::pipe},
      // Standard output sent to a file: the link still stands for the descriptor, so the output goes
      // into that file; moved over the link, a file would have taken the place of /dev/stdout.
      {"link to the program's own standard output, a file, written through",
       {file(u8"in", good), link(u8"out", u8"/proc/self/fd/1")},
       {u8"in", u8"out"},
       as_text(good_output),
       0,
       {file(u8"in", good), link(u8"out", u8"/proc/self/fd/1")},
       true},
      // Nothing can open a socket for writing; no file takes its place either.
      {"socket at the output refused and kept",
       {file(u8"in", good), socket_file(u8"out")},
       {u8"in", u8"out"},
       u8"Error opening output file out.\n",
       failed,
       {file(u8"in", good), socket_file(u8"out")},
       true},
      // `Grindel bad out | head -c 1`: the messages are lost, the decoding and the output are not.
      {"messages to a closed pipe",
       {file(u8"in", many_damaged)},
       {u8"in", u8"out"},
       u8"",
       failed,
       {file(u8"in", many_damaged), file(u8"out", many_damaged_output)},
       true,
       printed_to::closed_pipe},
      // Only POSIX opens a folder as a stream; its reads then fail.
      {"input is a folder",
       {folder(u8"in")},
       {u8"in", u8"out"},
       u8"Error reading input file in.\n",
       failed,
       {folder(u8"in")},
       true},
      // The program's own descriptor is written through, so its position moves as the shell's does:
      // opened again by its path, the output would start where the group began and overwrite BEGIN.
      {"/dev/stdout inside a redirected group",
       {file(u8"in", good)},
       {u8"in", u8"/dev/stdout"},
       u8"BEGIN\n" + as_text(good_output) + u8"END\n",
       0,
       {file(u8"in", good)},
       true,
       printed_to::file,
       run_in_group()},
      {"damaged stream to /dev/fd/1, the output before the messages",
       {file(u8"in", damaged)},
       {u8"in", u8"/dev/fd/1"},
       as_text(damaged_output) + negative_start,
       failed,
       {file(u8"in", damaged)},
       true},
      // A standard descriptor closed at start leads nowhere, like /dev/fd/9: the /dev/null that holds its
      // number would swallow the output of a run that reports success.
      {"standard output closed, the output sent to /dev/stdout refused",
       {file(u8"in", good)},
       {u8"in", u8"/dev/stdout"},
       u8"",
       failed,
       {file(u8"in", good)},
       true,
       printed_to::file,
       run_with_closed(0b010)},
      {"standard error closed, the output sent to /dev/fd/2 refused",
       {file(u8"in", good)},
       {u8"in", u8"/dev/fd/2"},
       u8"Error opening output file /dev/fd/2.\n",
       failed,
       {file(u8"in", good)},
       true,
       printed_to::file,
       run_with_closed(0b100)},
      // `Grindel in /dev/stdout >> in` would read its own output back and grow the input without end.
      {"output through a descriptor that is the input refused",
       {file(u8"in", good)},
       {u8"in", u8"/dev/stdout"},
       u8"",
       failed,
       {file(u8"in", join(good, u8"Error opening output file /dev/stdout.\n"))},
       true,
       printed_to::file,
       run_printing_into("in")},
      // Nor does the output file take standard output's number and receive the messages, which fill
      // the standard output's buffer many times over while decoding goes on.
      {"standard input and output closed, messages kept out of the output",
       {file(u8"in", many_damaged)},
       {u8"in", u8"out"},
       u8"",
       failed,
       {file(u8"in", many_damaged), file(u8"out", many_damaged_output)},
       true,
       printed_to::file,
       run_with_closed(0b011)},
      {"link to a descriptor that is not open refused, the link kept",
       {file(u8"in", good), link(u8"out", u8"/proc/self/fd/999")},
       {u8"in", u8"out"},
       u8"Error opening output file out.\n",
       failed,
       {file(u8"in", good), link(u8"out", u8"/proc/self/fd/999")},
       true},
  };
#ifndef _WIN32
  add_ended_runs(&cases);
  add_failed_syncs(&cases);
#endif
  return cases;
}

// The names in a folder. On Windows the run time's directory iteration cuts a path past 260 characters
// short (under Wine it then lists the working folder instead), so there they come from FindFirstFileW,
// given the path in its long form.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
#ifdef _WIN32
  const std::wstring pattern = AddLongPathPrefix(fs::path(dir).make_preferred().wstring()) + L"\\*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(fs::path(name).string());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
#else
  for (const auto& d : fs::directory_iterator(dir)) names.push_back(d.path().filename().string());
#endif
  std::sort(names.begin(), names.end());
  return names;
}

class GrindelCommandLine : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / (u8"grindel-test-ü-" + std::u8string(reinterpret_cast<const char8_t*>(
                                                                   std::to_string(counter()).c_str())));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static int counter() {
    static int n = 0;
#ifdef _WIN32
    return n++;
#else
    return static_cast<int>(getpid()) * 100 + n++;
#endif
  }

  fs::path new_case_folder(const char* kind_of_case) {
    fs::path dir = root_ / (kind_of_case + std::to_string(cases_++));
    fs::create_directory(dir);
    return dir;
  }

  // Runs Grindel in a fresh folder holding `before`; gives what it printed.
  std::string run(const std::vector<entry>& before, const std::vector<std::u8string>& args, int* status,
                  fs::path* dir, [[maybe_unused]] printed_to printed_where = printed_to::file,
                  [[maybe_unused]] const start_way& way = {}) {
    *dir = new_case_folder("case");
    for (const entry& e : before) make(*dir, e, &fifos_);
    std::vector<fs::path> argv(args.begin(), args.end());
#ifndef _WIN32
    // A file size limit makes writes past it fail as on a full disk; the child inherits the limit. The
    // child starts with SIGXFSZ at its default, which would end it: it has to ignore the signal itself.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (file_size_limit_ != 0) {
      rlimit lowered{file_size_limit_, saved.rlim_max};
      setrlimit(RLIMIT_FSIZE, &lowered);
    }
    spawn_result r{false, 0};
    bytes printed;
    if (!way.plain()) {
      r = spawn_way_and_wait(fs::path(GRINDEL_PATH), argv, *dir, root_ / "stdout.txt", way);
      printed = read_file(root_ / "stdout.txt");
    } else if (printed_where == printed_to::file) {
      r = spawn_and_wait(fs::path(GRINDEL_PATH), argv, *dir, root_ / "stdout.txt");
      printed = read_file(root_ / "stdout.txt");
    } else {
      int ends[2];
      EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
      TFileDescriptor read_end(ends[0]);
      TFileDescriptor write_end(ends[1]);
      if (printed_where == printed_to::closed_pipe) read_end.Reset();
      const pid_t pid = spawn_program(fs::path(GRINDEL_PATH), argv, *dir, write_end.Get());
      write_end.Reset();
      // Read as it comes, so that the program never waits on a full pipe.
      std::thread reader([&] {
        if (read_end) printed = drain(read_end.Get());
      });
      r = wait_for(pid);
      reader.join();
    }
    if (file_size_limit_ != 0) setrlimit(RLIMIT_FSIZE, &saved);
#else
    spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), argv, *dir, root_ / "stdout.txt");
    bytes printed = read_file(root_ / "stdout.txt");
#endif
    EXPECT_TRUE(r.started);
    *status = r.status;
    return std::string(printed.begin(), printed.end());
  }

#ifdef _WIN32
  // Runs Grindel in `dir` on a named pipe as its input, to "out". Once the run has its temporary file
  // open (so the checks at open have passed), `hold` takes the output; the stream is fed and the pipe
  // closed, and the hold ends `held_ms` after that (INFINITE: once the run has ended). Every wait has a
  // deadline and fails with a message.
  template <typename Hold>
  spawn_result run_fed_through_pipe(const fs::path& dir, Hold hold, DWORD held_ms) {
    const std::wstring pipe_name = L"\\\\.\\pipe\\grindel-test-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(cases_);
    // Overlapped, so that connecting and feeding can be given up on.
    TFileHandle pipe(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr));
    const TKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!pipe || !event) {
      ADD_FAILURE() << "no pipe to feed the run through (error " << GetLastError() << ")";
      return {false, 0};
    }
    spawn_result r{false, 0};
    std::thread run([&] {
      r = spawn_and_wait(fs::path(GRINDEL_PATH), {fs::path(pipe_name), "out"}, dir, root_ / "stdout.txt");
    });
    // Waits for an overlapped call on the pipe that `started` began; gives it up after 30 s.
    auto finished = [&](BOOL started, OVERLAPPED* call, DWORD* done) {
      if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError() == ERROR_PIPE_CONNECTED;
      if (WaitForSingleObject(event.Get(), 30000) == WAIT_OBJECT_0)
        return GetOverlappedResult(pipe.Get(), call, done, FALSE) != FALSE;
      CancelIoEx(pipe.Get(), call);
      GetOverlappedResult(pipe.Get(), call, done, TRUE);  // a cancelled call ends at once
      return false;
    };
    OVERLAPPED connecting{};
    connecting.hEvent = event.Get();
    DWORD unused = 0;
    const bool connected = finished(ConnectNamedPipe(pipe.Get(), &connecting), &connecting, &unused);
    EXPECT_TRUE(connected) << "the run did not open its input pipe within 30 s";
    // Its temporary file shows that the checks at open have passed.
    bool opened = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (connected && !opened && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : names_in(dir)) opened = opened || name.starts_with(".grindel-");
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(!connected || opened) << "the run had no temporary file open within 20 s";
    auto holder = hold();
    OVERLAPPED writing{};
    ResetEvent(event.Get());
    writing.hEvent = event.Get();
    DWORD written = 0;
    const auto size = static_cast<DWORD>(good.size());
    const bool fed =
        connected &&
        finished(WriteFile(pipe.Get(), good.data(), size, nullptr, &writing), &writing, &written) &&
        written == size;
    EXPECT_TRUE(!connected || fed) << "the run did not take its input within 30 s";
    // Waits until the run has read everything; a run that stops reading is killed at spawn_and_wait's
    // deadline, which ends this wait too. Closed, not disconnected: the reader then meets the end of
    // its input, not a read error.
    FlushFileBuffers(pipe.Get());
    pipe.Reset();
    if (held_ms == INFINITE) {
      run.join();
      holder.Reset();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(held_ms));
      holder.Reset();
      run.join();
    }
    return connected && opened && fed ? r : spawn_result{false, 0};
  }
#endif

  fs::path root_;
  int cases_ = 0;
  unsigned long file_size_limit_ = 0;
  fifo_readers fifos_;
};

TEST_F(GrindelCommandLine, Cases) {
  for (const cli_case& c : cli_cases()) {
#ifdef _WIN32
    if (c.posix_only) continue;
#endif
    SCOPED_TRACE(c.name);
    int status = 0;
    fs::path dir;
    std::string printed = run(c.before, c.args, &status, &dir, c.printed, c.way);
    if (c.messages.size() > 1000)  // an output sent to standard output: too long to show
      EXPECT_TRUE(printed == text(c.messages)) << "printed " << printed.size() << " bytes, not the output";
    else
      EXPECT_EQ(printed, text(c.messages));
    EXPECT_EQ(status, c.status);
    std::vector<entry> after = listing(dir, &fifos_);
    EXPECT_TRUE(after == c.after) << "folder holds:\n"
                                  << describe(after) << "expected:\n"
                                  << describe(c.after);
  }
}

// A file the user may not write is not replaced: the old contents stay, and decoding never starts.
TEST_F(GrindelCommandLine, ReadOnlyOutputIsLeftAsItWas) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
  fs::path dir = root_ / "read-only";
  fs::create_directory(dir);
  const std::vector<entry> before{file(u8"in", good), file(u8"out", old_content)};
  for (const entry& e : before) make(dir, e);
  const auto writable = fs::status(dir / "out").permissions();
  fs::permissions(dir / "out", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::path printed_file = root_ / "stdout.txt";
  spawn_result r =
      spawn_and_wait(fs::path(GRINDEL_PATH), {fs::path("in"), fs::path("out")}, dir, printed_file);
  fs::permissions(dir / "out", writable);
  ASSERT_TRUE(r.started);
  bytes printed = read_file(printed_file);
  EXPECT_EQ(std::string(printed.begin(), printed.end()), "Error opening output file out.\n");
  EXPECT_EQ(r.status, failed);
  EXPECT_TRUE(listing(dir) == before) << describe(listing(dir));
}

// A device at the output path is written as it is: no file may take the place of, say, /dev/null.
TEST_F(GrindelCommandLine, DeviceAtTheOutputIsWrittenNotReplaced) {
  fs::path dir = root_ / "device";
  fs::create_directory(dir);
  make(dir, file(u8"in", good));
#ifdef _WIN32
  const fs::path device = "NUL";
#else
  // A private stand-in for /dev/null, so that a regression replaces nothing of the system's.
  const fs::path device = dir / "null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
  std::FILE* probe = std::fopen(device.c_str(), "wb");
  if (probe == nullptr) GTEST_SKIP() << "the temporary folder does not allow devices";
  std::fclose(probe);
  struct stat made;
  ASSERT_EQ(lstat(device.c_str(), &made), 0);
#endif
  fs::path printed_file = root_ / "stdout.txt";
  spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), {fs::path("in"), device}, dir, printed_file);
  ASSERT_TRUE(r.started);
  bytes printed = read_file(printed_file);
  EXPECT_EQ(std::string(printed.begin(), printed.end()), "");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> names;
  for (const auto& d : fs::directory_iterator(dir)) names.push_back(text(d.path().filename().u8string()));
  std::sort(names.begin(), names.end());
#ifdef _WIN32
  EXPECT_EQ(names, std::vector<std::string>{"in"});
#else
  EXPECT_EQ(names, (std::vector<std::string>{"in", "null"}));
  struct stat st;
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, made.st_mode);  // still a device, with its mode untouched
#endif
}

#ifndef _WIN32
// A new output gets 0777 less the umask, like any newly created file. One that replaces a file keeps
// that file's bits, never wider than a new one's: a private file stays private, and no set-user-ID bit
// comes along.
TEST_F(GrindelCommandLine, ModeBitsOfNewAndReplacedOutputs) {
  constexpr mode_t none = 01000000;  // no file at the output path
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}})
    for (mode_t old_mode : {none, mode_t{0600}, mode_t{0640}, mode_t{0444}, mode_t{0777}, mode_t{04755}}) {
      SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << ", "
                                      << (old_mode == none ? "new output" : "replacing mode ") << old_mode);
      const fs::path dir = new_case_folder("mode");
      make(dir, file(u8"in", good));
      if (old_mode != none) {
        make(dir, file(u8"out", old_content));
        ASSERT_EQ(chmod((dir / "out").c_str(), old_mode), 0);
      }
      const mode_t saved = umask(mask);
      const spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), {"in", "out"}, dir, root_ / "stdout.txt");
      umask(saved);
      // Root may replace a read-only file; anyone else is refused it at open.
      if (old_mode == 0444 && geteuid() != 0) continue;
      ASSERT_TRUE(r.started);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_file(dir / "out"), good_output);
      struct stat st;
      ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, (old_mode == none ? 0777 : old_mode & 0777) & ~mask);
    }
}

// Lets a run as another user reach the test's folder, or read its input, whatever the umask.
void open_to_all(const fs::path& path) {
  fs::permissions(
      path, fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
      fs::perm_options::add);
}

// Whether `user` can run the built program and reach `folder`: a tree checked out in a folder closed to
// others (a home folder) leaves runs as another user nothing to start.
bool user_can_run(uid_t user, const fs::path& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok = setgid(user) == 0 && setuid(user) == 0 && access(GRINDEL_PATH, X_OK) == 0 &&
                    access(folder.c_str(), X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  const spawn_result r = wait_for(pid, std::chrono::seconds(10));
  return r.started && r.status == 0;
}

// The owner and the group of a replaced file stay where the process may set them: root gives the new
// file to the old one's owner; a user keeps the old group when they belong to it, and otherwise gets
// the file as their own, without failing the run.
TEST_F(GrindelCommandLine, ReplacedOutputKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users, and runs as another user, need root";
  constexpr int nobody = 65534;
  constexpr int members = 4242;  // a group the user is given for the run
  constexpr int others = 4243;   // one they are not in
  const struct {
    const char* name;
    uid_t old_owner;
    gid_t old_group;
    start_way way;
    uid_t owner;
    gid_t group;
  } cases[] = {
      {"root replacing another user's file", nobody, nobody, {}, nobody, nobody},
      {"a user replacing root's file of a group of theirs", 0, members, run_as(nobody, nobody, members),
       nobody, members},
      {"a user replacing root's file of a group not theirs", 0, others, run_as(nobody, nobody), nobody,
       nobody},
  };
  open_to_all(root_);
  if (!user_can_run(nobody, root_))
    GTEST_SKIP() << "user " << nobody << " cannot reach the built program here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = new_case_folder("owner");
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    make(dir, file(u8"in", good));
    open_to_all(dir / "in");
    make(dir, file(u8"out", old_content));
    ASSERT_EQ(chown((dir / "out").c_str(), c.old_owner, c.old_group), 0);
    ASSERT_EQ(chmod((dir / "out").c_str(), 0666), 0);
    const mode_t mask = umask(0);
    umask(mask);
    const spawn_result r =
        spawn_way_and_wait(fs::path(GRINDEL_PATH), {"in", "out"}, dir, root_ / "stdout.txt", c.way);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(text(as_text(read_file(root_ / "stdout.txt"))), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "out"), good_output);
    struct stat st;
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
}

// Sets or clears the append-only attribute (chattr +a) of what `path` names; false where the file
// system or the process cannot.
bool set_append_only(const fs::path& path, bool on) {
  const TFileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  int flags = 0;
  if (!fd || ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  return ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// An existing output that the system will not let the run replace, though it may write it, is refused
// at open, before the work; the cases beside them show that the check refuses no more than the system.
TEST_F(GrindelCommandLine, OutputThatCannotBeReplacedIsRefusedBeforeTheWork) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users, runs as another user and chattr +a need root";
  {
    const fs::path probe = new_case_folder("probe") / "probe";
    make(probe.parent_path(), file(u8"probe", {}));
    if (!set_append_only(probe, true)) GTEST_SKIP() << "the temporary folder's file system has no chattr +a";
    set_append_only(probe, false);
  }
  open_to_all(root_);
  constexpr int nobody = 65534;
  if (!user_can_run(nobody, root_))
    GTEST_SKIP() << "user " << nobody << " cannot reach the built program here";
  enum class setting { sticky_folder, append_only_file, append_only_folder };
  const struct {
    const char* name;
    setting set;
    uid_t old_owner;
    start_way way;
    bool refused;
  } cases[] = {
      {"another user's file in a sticky folder", setting::sticky_folder, 0, run_as(nobody, nobody), true},
      {"the user's own file in a sticky folder", setting::sticky_folder, nobody, run_as(nobody, nobody),
       false},
      {"another user's file in a sticky folder, replaced by root", setting::sticky_folder, nobody, {}, false},
      {"an append-only file", setting::append_only_file, 0, {}, true},
      {"a file in an append-only folder", setting::append_only_folder, 0, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = new_case_folder("unreplaceable");
    const std::vector<entry> before{file(u8"in", good), file(u8"out", old_content)};
    for (const entry& e : before) make(dir, e);
    open_to_all(dir / "in");
    ASSERT_EQ(chown((dir / "out").c_str(), c.old_owner, c.old_owner), 0);
    ASSERT_EQ(chmod((dir / "out").c_str(), 0666), 0);
    const fs::path pinned = c.set == setting::append_only_file ? dir / "out" : dir;
    if (c.set == setting::sticky_folder)
      ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    else
      ASSERT_TRUE(set_append_only(pinned, true));
    const spawn_result r =
        spawn_way_and_wait(fs::path(GRINDEL_PATH), {"in", "out"}, dir, root_ / "stdout.txt", c.way);
    const std::vector<entry> after = listing(dir);
    if (c.set != setting::sticky_folder) {
      EXPECT_TRUE(set_append_only(pinned, false));
    }
    ASSERT_TRUE(r.started);
    EXPECT_EQ(text(as_text(read_file(root_ / "stdout.txt"))),
              c.refused ? "Error opening output file out.\n" : "");
    EXPECT_EQ(r.status, c.refused ? failed : 0);
    const std::vector<entry> expected =
        c.refused ? before : std::vector<entry>{file(u8"in", good), file(u8"out", good_output)};
    EXPECT_TRUE(after == expected) << describe(after);
  }
}

// Through another process's descriptor, the output path is opened as it is; when that is the input,
// the run would read back what it writes.
TEST_F(GrindelCommandLine, OutputThatIsTheInputThroughAnotherProcessIsRefused) {
  const fs::path dir = new_case_folder("loop");
  make(dir, file(u8"in", good));
  const TFileDescriptor held(open((dir / "in").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(held);
  const std::string target = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held.Get());
  make(dir, link(u8"out", std::u8string(target.begin(), target.end())));
  const spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), {"in", "out"}, dir, root_ / "stdout.txt");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(text(as_text(read_file(root_ / "stdout.txt"))), "Error opening output file out.\n");
  EXPECT_EQ(r.status, failed);
  EXPECT_EQ(read_file(dir / "in"), good);
}

TEST_F(GrindelCommandLine, FullDiskLeavesTheOutputAsItWas) {
  // A large output fails after part of it was written; a small one goes out in one write at the end,
  // and that one write fails.
  const bytes small_payload = text_payload(1000, 5);
  const struct {
    const char* name;
    bytes input;
    std::size_t output_size;
  } outputs[] = {
      {"large output", good, good_output.size()},
      {"output written in one piece", encode_greedy(header, small_payload).stream(),
       lzss_header_size + small_payload.size()},
  };
  for (const auto& o : outputs)
    for (bool existing : {false, true}) {
      SCOPED_TRACE(testing::Message() << o.name << (existing ? ", existing output" : ", new output"));
      std::vector<entry> before{file(u8"in", o.input)};
      if (existing) before.push_back(file(u8"out", old_content));
      file_size_limit_ = o.output_size / 2;
      int status = 0;
      fs::path dir;
      std::string printed = run(before, {u8"in", u8"out"}, &status, &dir);
      file_size_limit_ = 0;
      EXPECT_EQ(printed, "Error writing output file out.\n");
      EXPECT_EQ(status, failed);
      EXPECT_TRUE(listing(dir) == before) << describe(listing(dir));
    }
}
#endif

// Paths past Windows' old limit of 260 characters, relative ones, which Grindel makes absolute before
// it puts them in their long form. Under Wine, which has no such limit, this shows that the long form
// works end to end; messages show the paths as given.
TEST_F(GrindelCommandLine, PathsLongerThanTheOldLimitWork) {
  const std::vector<std::u8string> levels{
      u8"", std::u8string(100, u8'a'), std::u8string(100, u8'a') + u8"/" + std::u8string(100, u8'b'),
      std::u8string(100, u8'a') + u8"/" + std::u8string(100, u8'b') + u8"/" + std::u8string(100, u8'c')};
  const std::u8string& deep = levels.back();
  const std::vector<entry> folders{folder(levels[1]), folder(levels[2]), folder(deep)};
  const std::u8string in = deep + u8"/in";
  const std::u8string out = deep + u8"/out";
  ASSERT_GT(out.size(), 300u);
  // The run time cannot remove such a tree whole on Windows: its files, then its folders, deepest first.
  auto remove_deep = [&](const fs::path& dir) {
    for (const std::string& name : names_in(dir / deep)) fs::remove(dir / deep / name);
    for (std::size_t level = levels.size() - 1; level > 0; --level) fs::remove(dir / levels[level]);
  };
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output replaced" : "new output");
    std::vector<entry> before = folders;
    before.push_back(file(in, good));
    if (existing) before.push_back(file(out, old_content));
    int status = 0;
    fs::path dir;
    EXPECT_EQ(run(before, {in, out}, &status, &dir), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names_in(dir / deep), (std::vector<std::string>{"in", "out"}));
    EXPECT_EQ(read_file(dir / deep / "out"), good_output);
    remove_deep(dir);
  }
  int status = 0;
  fs::path dir;
  EXPECT_EQ(run(folders, {deep + u8"/missing", out}, &status, &dir),
            "Error opening input file " + text(deep) + "/missing.\n");
  EXPECT_EQ(status, failed);
  EXPECT_EQ(names_in(dir / deep), std::vector<std::string>{});
  remove_deep(dir);
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break or a closed console mid-run: the console control routine removes the temporary
// file. Wine's console cannot send those events, so a helper program calls the routine directly while
// its temporary file is open, and ends as the routine's FALSE lets Windows end it; the routine keeps the
// files' lock, which is why that happens in a process of its own. Nothing may be left in its folder.
TEST_F(GrindelCommandLine, ConsoleControlRoutineRemovesTheTemporaryFile) {
  const fs::path dir = new_case_folder("console");
  make(dir, file(u8"out", old_content));
  const spawn_result r =
      spawn_and_wait(fs::path(CONSOLE_EVENT_CHILD_PATH), {fs::path("out")}, dir, root_ / "stdout.txt");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 0) << "1: wrong arguments, 2: no output opened, 3: no temporary file, 4: routine "
                            "returned TRUE";
  EXPECT_TRUE(listing(dir) == std::vector<entry>{file(u8"out", old_content)}) << describe(listing(dir));
}

// A file that another program holds open without delete sharing cannot be replaced. Held when the run
// starts, it is refused at once, before any work; held only for a moment at the end (as file indexers
// and virus scanners hold a file just written), the move waits it out.
TEST_F(GrindelCommandLine, OutputHeldByAnotherProgram) {
  auto hold = [](const fs::path& p) {
    return TFileHandle(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  {
    SCOPED_TRACE("held when the run starts");
    const fs::path dir = new_case_folder("held");
    const std::vector<entry> before{file(u8"in", good), file(u8"out", old_content)};
    for (const entry& e : before) make(dir, e);
    const TFileHandle holder = hold(dir / "out");
    ASSERT_TRUE(holder);
    const spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), {"in", "out"}, dir, root_ / "stdout.txt");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(text(as_text(read_file(root_ / "stdout.txt"))), "Error opening output file out.\n");
    EXPECT_EQ(r.status, failed);
    EXPECT_TRUE(listing(dir) == before) << describe(listing(dir));
  }
  struct {
    const char* name;
    DWORD held_ms;  // from when the run has all its input; INFINITE: until the run has ended
    std::u8string messages;
    int status;
    bytes out;
  } const held_at_the_end[] = {
      {"held for a moment before the move", 300, u8"", 0, good_output},
      // Past the second of tries: the run fails, and its temporary file goes with it. Held until the run
      // ends, as a hold of a few seconds may end before the tries on a busy machine, where a run is slow.
      {"held past the tries of the move", INFINITE, u8"Error writing output file out.\n", failed,
       old_content},
  };
  for (const auto& c : held_at_the_end) {
    SCOPED_TRACE(c.name);
    const fs::path dir = new_case_folder("moment");
    make(dir, file(u8"out", old_content));
    const spawn_result r = run_fed_through_pipe(
        dir, [&] { return hold(dir / "out"); }, c.held_ms);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(text(as_text(read_file(root_ / "stdout.txt"))), text(c.messages));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(listing(dir) == std::vector<entry>{file(u8"out", c.out)}) << describe(listing(dir));
  }
}

// Names that Windows never gives a file are refused at open, before the work: the temporary file beside
// the output has a name of its own, and only the move at the end would meet the refusal.
TEST_F(GrindelCommandLine, NamesWindowsRefusesAreRefusedBeforeTheWork) {
  for (const std::u8string name : {u8"a<b", u8"a>b", u8"a?b", u8"a|b", u8"a*b", u8"a\"b", u8"a\tb"}) {
    SCOPED_TRACE(text(name));
    int status = 0;
    fs::path dir;
    EXPECT_EQ(run({file(u8"in", good)}, {u8"in", name}, &status, &dir),
              "Error opening output file " + text(name) + ".\n");
    EXPECT_EQ(status, failed);
    EXPECT_TRUE(listing(dir) == std::vector<entry>{file(u8"in", good)}) << describe(listing(dir));
  }
}
#endif

}  // namespace
