// GrindelPack's command line end to end: the built program run on files in a fresh folder per case, and
// its containers unpacked by the built Grindel.
#include "enlzss/EnLZSS.h"
#include "testing/LzssEncoder.h"
#include "tests/delzss/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const bytes& content) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

bytes join(const bytes& a, const bytes& b) {
  bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

bytes as_bytes(std::string_view s) {
  return bytes(s.begin(), s.end());
}

// A folder's files by name, a sub-folder as the content "/", a FIFO as "|", a link as "-> " and its target.
using listing = std::map<std::u8string, bytes>;
const bytes folder_mark = {'/'};
const bytes fifo_mark = {'|'};

bytes link_to(const std::string& target) {
  return join({'-', '>', ' '}, bytes(target.begin(), target.end()));
}

listing list(const fs::path& dir) {
  listing out;
  for (const auto& d : fs::directory_iterator(dir)) {
    bytes& content = out[d.path().filename().u8string()];
    if (d.is_symlink())
      content = link_to(fs::read_symlink(d.path()).string());
    else if (d.is_directory())
      content = folder_mark;
    else if (d.is_fifo())
      content = fifo_mark;  // reading it would wait for a writer
    else
      content = read_file(d.path());
  }
  return out;
}

std::string describe(const listing& l) {
  std::string s;
  for (const auto& [name, content] : l)
    s += std::string(name.begin(), name.end()) + " (" + std::to_string(content.size()) + " bytes)\n";
  return s;
}

bytes pack(const bytes& input) {
  bytes container;
  EXPECT_EQ(lzss_encode(input.data(), input.size(), &container), lzss_encoded);
  return container;
}

const bytes unpacked = join(sample_header(5), text_payload(30000, 5));
const bytes packed = pack(unpacked);
const bytes header_only = sample_header(6);
const bytes old_content = {'o', 'l', 'd'};
const std::string usage = "Usage:  GrindelPack input_file output_file\n";
const int failed = exit_status_minus_one;

struct cli_case {
  std::string name;
  listing before;  // a link's target after its mark; FIFOs are made by the way the program is run
  std::vector<std::u8string> args;
  std::string messages;
  int status;
  listing after;  // the whole folder afterwards: nothing else may be left in it
  bool posix_only = false;
  start_way way = {};
};

#ifndef _WIN32
// A run that waits on its input, the FIFO "in", fed half of it, and is ended by a signal: nothing may be
// left beside the output, new or existing, also where the file system has no unnamed files.
void add_ended_runs(std::vector<cli_case>* cases) {
  const bytes half(unpacked.begin(), unpacked.begin() + static_cast<std::ptrdiff_t>(unpacked.size() / 2));
  const struct {
    int signal_number;
    bool unnamed;
  } ends[] = {{SIGUSR1, true}, {SIGKILL, true}, {SIGUSR1, false}, {SIGTERM, false}};
  for (const auto& e : ends)
    for (bool existing : {false, true}) {
      listing before;
      if (existing) before[u8"out"] = old_content;
      listing after = before;
      after[u8"in"] = fifo_mark;
      cases->push_back({std::string(strsignal(e.signal_number)) + (e.unnamed ? "" : ", no unnamed files") +
                            (existing ? ", existing output" : ", new output"),
                        before,
                        {u8"in", u8"out"},
                        "",
                        ended_by_signal(e.signal_number),
                        after,
                        true,
                        run_ended_by(e.signal_number, half, e.unnamed)});
    }
}
#endif

std::vector<cli_case> cli_cases() {
  std::vector<cli_case> cases{
      {"no arguments", {{u8"in", unpacked}}, {}, usage, failed, {{u8"in", unpacked}}},
      {"one argument", {{u8"in", unpacked}}, {u8"in"}, usage, failed, {{u8"in", unpacked}}},
      {"three arguments",
       {{u8"in", unpacked}},
       {u8"in", u8"out", u8"x"},
       usage,
       failed,
       {{u8"in", unpacked}}},
      {"missing input",
       {{u8"out", old_content}},
       {u8"missing", u8"out"},
       "Error opening input file missing.\n",
       failed,
       {{u8"out", old_content}}},
      {"input shorter than the header",
       {{u8"in", {1, 2, 3}}, {u8"out", old_content}},
       {u8"in", u8"out"},
       "Input file in is shorter than the 16-byte header.\n",
       failed,
       {{u8"in", {1, 2, 3}}, {u8"out", old_content}}},
      {"output is a folder",
       {{u8"in", unpacked}, {u8"out", folder_mark}},
       {u8"in", u8"out"},
       "Error opening output file out.\n",
       failed,
       {{u8"in", unpacked}, {u8"out", folder_mark}}},
      {"output in a missing folder",
       {{u8"in", unpacked}},
       {u8"in", u8"nowhere/out"},
       "Error opening output file nowhere/out.\n",
       failed,
       {{u8"in", unpacked}}},
      {"empty output path",
       {{u8"in", unpacked}},
       {u8"in", u8""},
       "Error opening output file .\n",
       failed,
       {{u8"in", unpacked}}},
      {"success", {{u8"in", unpacked}}, {u8"in", u8"out"}, "", 0, {{u8"in", unpacked}, {u8"out", packed}}},
      {"header alone",
       {{u8"in", header_only}},
       {u8"in", u8"out"},
       "",
       0,
       {{u8"in", header_only}, {u8"out", pack(header_only)}}},
      {"existing output replaced",
       {{u8"in", unpacked}, {u8"out", old_content}},
       {u8"in", u8"out"},
       "",
       0,
       {{u8"in", unpacked}, {u8"out", packed}}},
      {"input and output the same file", {{u8"a", unpacked}}, {u8"a", u8"a"}, "", 0, {{u8"a", packed}}},
      {"names beyond ASCII",
       {{u8"Eingabe-äöü-日本.bin", unpacked}},
       {u8"Eingabe-äöü-日本.bin", u8"Ausgabe-ß-€.bin"},
       "",
       0,
       {{u8"Ausgabe-ß-€.bin", packed}, {u8"Eingabe-äöü-日本.bin", unpacked}}},
      // The program's own descriptor is written through, so its position moves as the shell's does.
      {"/dev/stdout inside a redirected group",
       {{u8"in", unpacked}},
       {u8"in", u8"/dev/stdout"},
       "BEGIN\n" + std::string(packed.begin(), packed.end()) + "END\n",
       0,
       {{u8"in", unpacked}},
       true,
       run_in_group()},
      // A standard descriptor closed at start leads nowhere: the /dev/null that holds its number would
      // swallow the output of a run that reports success.
      {"standard output closed, the output sent to /dev/stdout refused",
       {{u8"in", unpacked}},
       {u8"in", u8"/dev/stdout"},
       "",
       failed,
       {{u8"in", unpacked}},
       true,
       run_with_closed(0b010)},
      {"standard input closed, the output sent to /dev/stdin refused",
       {{u8"in", unpacked}},
       {u8"in", u8"/dev/stdin"},
       "Error opening output file /dev/stdin.\n",
       failed,
       {{u8"in", unpacked}},
       true,
       run_with_closed(0b001)},
      // `GrindelPack in /dev/stdout >> in` would append the container to its own input.
      {"output through a descriptor that is the input refused",
       {{u8"in", unpacked}},
       {u8"in", u8"/dev/stdout"},
       "",
       failed,
       {{u8"in", join(unpacked, as_bytes("Error opening output file /dev/stdout.\n"))}},
       true,
       run_printing_into("in")},
      {"link to a descriptor that is not open refused, the link kept",
       {{u8"in", unpacked}, {u8"out", link_to("/proc/self/fd/999")}},
       {u8"in", u8"out"},
       "Error opening output file out.\n",
       failed,
       {{u8"in", unpacked}, {u8"out", link_to("/proc/self/fd/999")}},
       true},
  };
#ifndef _WIN32
  add_ended_runs(&cases);
#endif
  return cases;
}

class GrindelPackCommandLine : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const std::string id = std::to_string(counter());
#else
    const std::string id = std::to_string(getpid()) + "-" + std::to_string(counter());
#endif
    root_ = fs::temp_directory_path() / ("grindelpack-test-" + id);
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static int counter() {
    static int n = 0;
    return n++;
  }

  // Runs `program` in a fresh folder holding `before`; gives what it printed.
  std::string run(const fs::path& program, const listing& before, const std::vector<std::u8string>& args,
                  int* status, fs::path* dir, [[maybe_unused]] const start_way& way = {}) {
    *dir = root_ / ("case" + std::to_string(cases_++));
    fs::create_directory(*dir);
    const bytes link_mark = link_to("");
    for (const auto& [name, content] : before)
      if (content == folder_mark)
        fs::create_directory(*dir / name);
      else if (content.size() >= link_mark.size() &&
               std::equal(link_mark.begin(), link_mark.end(), content.begin()))
        fs::create_symlink(std::string(content.begin() + 3, content.end()), *dir / name);
      else
        write_file(*dir / name, content);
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
    const std::vector<fs::path> argv(args.begin(), args.end());
#ifdef _WIN32
    spawn_result r = spawn_and_wait(program, argv, *dir, out);
#else
    spawn_result r = way.plain() ? spawn_and_wait(program, argv, *dir, out)
                                 : spawn_way_and_wait(program, argv, *dir, out, way);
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

TEST_F(GrindelPackCommandLine, Cases) {
  for (const cli_case& c : cli_cases()) {
#ifdef _WIN32
    if (c.posix_only) continue;
#endif
    SCOPED_TRACE(c.name);
    int status = 0;
    fs::path dir;
    EXPECT_EQ(run(GRINDELPACK_PATH, c.before, c.args, &status, &dir, c.way), c.messages);
    EXPECT_EQ(status, c.status);
    const listing after = list(dir);
    EXPECT_TRUE(after == c.after) << "folder holds:\n"
                                  << describe(after) << "expected:\n"
                                  << describe(c.after);
  }
}

// The size field's limit: the most data it counts packs, and Grindel gives it back; one byte more is
// refused, with an existing output left as it was.
TEST_F(GrindelPackCommandLine, LargestDataAndOneByteMore) {
  const bytes largest = join(sample_header(8), runs_payload(lzss_encode_max_data, 8));
  int status = 0;
  fs::path dir;
  EXPECT_EQ(run(GRINDELPACK_PATH, {{u8"in", largest}}, {u8"in", u8"packed"}, &status, &dir), "");
  EXPECT_EQ(status, 0);
  fs::copy_file(dir / "packed", root_ / "packed");
  EXPECT_EQ(
      run(GRINDEL_PATH, {{u8"packed", read_file(root_ / "packed")}}, {u8"packed", u8"out"}, &status, &dir),
      "");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(read_file(dir / "out") == largest);

  bytes too_large = largest;
  too_large.push_back(0);
  EXPECT_EQ(
      run(GRINDELPACK_PATH, {{u8"in", too_large}, {u8"out", old_content}}, {u8"in", u8"out"}, &status, &dir),
      "Input file in holds 16 MiB of data or more, more than a container's 3-byte size can count.\n");
  EXPECT_EQ(status, failed);
  EXPECT_TRUE(list(dir) == (listing{{u8"in", too_large}, {u8"out", old_content}})) << describe(list(dir));
}

// A device at the output path is written in place: no file may take its place. On POSIX through a link
// in the test's folder, so that a regression replaces the link, not the system's device.
TEST_F(GrindelPackCommandLine, DeviceAtTheOutputIsWrittenInPlace) {
  fs::path dir;
#ifdef _WIN32
  int status = 0;
  EXPECT_EQ(run(GRINDELPACK_PATH, {{u8"in", unpacked}}, {u8"in", u8"NUL"}, &status, &dir), "");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(list(dir) == (listing{{u8"in", unpacked}})) << describe(list(dir));
#else
  dir = root_ / "device";
  fs::create_directory(dir);
  write_file(dir / "in", unpacked);
  fs::create_symlink("/dev/null", dir / "out");
  const fs::path printed = root_ / "device-stdout.txt";
  const spawn_result r = spawn_and_wait(GRINDELPACK_PATH, {"in", "out"}, dir, printed);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(printed).empty());
  EXPECT_TRUE(fs::is_symlink(dir / "out"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
#endif
}

#ifndef _WIN32
// Only POSIX opens a folder as a stream; its reads then fail.
TEST_F(GrindelPackCommandLine, UnreadableInputLeavesTheOutputAsItWas) {
  int status = 0;
  fs::path dir;
  EXPECT_EQ(run(GRINDELPACK_PATH, {{u8"in", folder_mark}, {u8"out", old_content}}, {u8"in", u8"out"}, &status,
                &dir),
            "Error reading input file in.\n");
  EXPECT_EQ(status, failed);
  EXPECT_TRUE(list(dir) == (listing{{u8"in", folder_mark}, {u8"out", old_content}})) << describe(list(dir));
}

TEST_F(GrindelPackCommandLine, FullDiskLeavesTheOutputAsItWas) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output" : "new output");
    listing before{{u8"in", unpacked}};
    if (existing) before[u8"out"] = old_content;
    file_size_limit_ = packed.size() / 2;
    int status = 0;
    fs::path dir;
    EXPECT_EQ(run(GRINDELPACK_PATH, before, {u8"in", u8"out"}, &status, &dir),
              "Error writing output file out.\n");
    file_size_limit_ = 0;
    EXPECT_EQ(status, failed);
    EXPECT_TRUE(list(dir) == before) << describe(list(dir));
  }
}
#endif

}  // namespace
