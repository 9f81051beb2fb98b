// Writes the fuzzer's seed inputs, made by the test encoder, into the folder given.
#include "testing/LzssEncoder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Binary mode keeps each 0x0A byte from being widened on platforms that translate line ends. A
// file already there under `name` is replaced, so names within a run must differ.
void save(const std::filesystem::path& dir, const std::string& name, const bytes& data) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: delzss_seeds folder\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  // Missing parents are made too, and a folder that already exists is no error.
  std::filesystem::create_directories(dir);
  bytes header = sample_header(11);
  std::mt19937 rng(11);

  // Small payloads of every kind: the fuzzer mutates short inputs far better than long ones.
  struct {
    const char* name;
    bytes payload;
  } payloads[] = {
      {"text", text_payload(3000, 1)},
      {"binary", binary_payload(2000, 2)},
      {"runs", runs_payload(5000, 3)},
      {"zeros", bytes(70000, 0)},
      {"random", random_payload(600, 4)},
      {"header-repeated", header},
      {"empty", {}},
  };
  // Seven payloads give fourteen files, such as text-greedy and text-random-items. The 70,000
  // zeros exceed the 65,808 bytes one copy can yield, so they take several items.
  for (const auto& p : payloads) {
    save(dir, std::string(p.name) + "-greedy", encode_greedy(header, p.payload).stream());
    save(dir, std::string(p.name) + "-random-items", encode_random(header, p.payload, rng).stream());
  }

  lzss_writer damaged(header);
  damaged.literal('a');
  damaged.copy(20, 300);  // starts before index 0
  // Distance 1 lies within the output, so a valid copy follows the damaged one.
  damaged.copy(5, 1);
  save(dir, "damaged", damaged.stream());

  bytes cut = encode_greedy(header, text_payload(500, 5)).stream();
  // The stream holds at least its header, so the subtraction cannot wrap.
  cut.resize(cut.size() - 1);
  save(dir, "cut-short", cut);

  bytes wrong_type = encode_greedy(header, text_payload(100, 6)).stream();
  // Overwrites the first byte after the header, where packed data carries 0x11.
  wrong_type[lzss_header_size] = 0x10;
  save(dir, "wrong-type", wrong_type);
  save(dir, "prologue-only", lzss_writer(header).stream());
  return 0;
}
