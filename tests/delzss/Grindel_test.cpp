// Grindel's command line end to end: the built program run on files in a fresh folder per case.
#include "testing/LzssEncoder.h"
#include "tests/delzss/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace fs = std::filesystem;

namespace {

enum class kind { file, folder, link };

struct entry {
  std::u8string name;
  kind type;
  bytes content;  // a file's bytes, or a link's target as its name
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

void make(const fs::path& dir, const entry& e) {
  fs::path p = dir / e.name;
  if (e.type == kind::folder)
    fs::create_directory(p);
  else if (e.type == kind::link)
    fs::create_symlink(fs::path(std::u8string(e.content.begin(), e.content.end())), p);
  else
    write_file(p, e.content);
}

std::vector<entry> listing(const fs::path& dir) {
  std::vector<entry> out;
  for (const auto& d : fs::directory_iterator(dir)) {
    std::u8string name = d.path().filename().u8string();
    if (d.is_symlink()) {
      std::u8string target = fs::read_symlink(d.path()).u8string();
      out.push_back({name, kind::link, bytes(target.begin(), target.end())});
    } else if (d.is_directory()) {
      out.push_back({name, kind::folder, {}});
    } else {
      out.push_back({name, kind::file, read_file(d.path())});
    }
  }
  std::sort(out.begin(), out.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  return out;
}

std::string describe(const std::vector<entry>& entries) {
  std::string s;
  for (const entry& e : entries)
    s += text(e.name) +
         (e.type == kind::folder ? "/"
          : e.type == kind::link ? " -> link"
                                 : "") +
         " (" + std::to_string(e.content.size()) + " bytes)\n";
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
const bytes not_lzss = [] {
  bytes out = good;
  out[16] = 0x10;
  return out;
}();
const bytes old_content = {'o', 'l', 'd'};

entry file(std::u8string name, const bytes& content) {
  return {std::move(name), kind::file, content};
}
entry folder(std::u8string name) {
  return {std::move(name), kind::folder, {}};
}
entry link(std::u8string name, const std::u8string& target) {
  return {std::move(name), kind::link, bytes(target.begin(), target.end())};
}

// As long as a file name may be on the usual file systems.
const std::u8string longest_name(255, u8'n');
const std::u8string usage = u8"Usage:  Grindel input_file output_file\n";
const std::u8string negative_start =
    u8"Error:  Copy start index is < 0, this probably is wrong.\nCopying uninitialized data?  I think not!\n";

struct cli_case {
  const char* name;
  std::vector<entry> before;
  std::vector<std::u8string> args;
  std::u8string messages;
  int status;
  std::vector<entry> after;  // the whole folder afterwards: nothing else may be left in it
  bool posix_only = false;
};

const int failed = exit_status_minus_one;

std::vector<cli_case> cli_cases() {
  return {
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
      // Only POSIX opens a folder as a stream; its reads then fail.
      {"input is a folder",
       {folder(u8"in")},
       {u8"in", u8"out"},
       u8"Error reading input file in.\n",
       failed,
       {folder(u8"in")},
       true},
  };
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

  // Runs Grindel in a fresh folder holding `before`; gives its output.
  std::string run(const std::vector<entry>& before, const std::vector<std::u8string>& args, int* status,
                  fs::path* dir) {
    *dir = root_ / ("case" + std::to_string(cases_++));
    fs::create_directory(*dir);
    for (const entry& e : before) make(*dir, e);
    std::vector<fs::path> argv(args.begin(), args.end());
    fs::path out = root_ / "stdout.txt";
#ifndef _WIN32
    // A file size limit makes writes past it fail as on a full disk; the child inherits the limit,
    // and with SIGXFSZ ignored it sees the error instead of being killed.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (file_size_limit_ != 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit lowered{file_size_limit_, saved.rlim_max};
      setrlimit(RLIMIT_FSIZE, &lowered);
    }
#endif
    spawn_result r = spawn_and_wait(fs::path(GRINDEL_PATH), argv, *dir, out);
#ifndef _WIN32
    if (file_size_limit_ != 0) {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, SIG_DFL);
    }
#endif
    EXPECT_TRUE(r.started);
    *status = r.status;
    bytes printed = read_file(out);
    return std::string(printed.begin(), printed.end());
  }

  fs::path root_;
  int cases_ = 0;
  unsigned long file_size_limit_ = 0;
};

TEST_F(GrindelCommandLine, Cases) {
  for (const cli_case& c : cli_cases()) {
#ifdef _WIN32
    if (c.posix_only) continue;
#endif
    SCOPED_TRACE(c.name);
    int status = 0;
    fs::path dir;
    std::string printed = run(c.before, c.args, &status, &dir);
    EXPECT_EQ(printed, text(c.messages));
    EXPECT_EQ(status, c.status);
    std::vector<entry> after = listing(dir);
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
// A new output gets 0777 less the umask, like any newly created file, also where it replaces a file
// that had other bits.
TEST_F(GrindelCommandLine, ModeBitsAreThoseOfANewFileUnderTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    mode_t saved = umask(mask);
    int status = 0;
    fs::path dir;
    run({file(u8"in", good), file(u8"old", old_content)}, {u8"in", u8"old"}, &status, &dir);
    umask(saved);
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
  }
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

}  // namespace
