// quillmark_bench: the window's check of a large file beside the bare file pass, and its repaints.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "quillmark/Unit1.h"
#include "crc32/crc32.h"
#include "win32/Application_win32.h"
#include "base/KernelHandle_win32.h"
#include "tools/SparseFile_win32.h"

namespace {

// Measures how long the form's AnalyzeFile takes on one file compared with a direct FileCRC32
// call, and how many paint messages the form gets meanwhile. Run picks or creates the file, shows
// the form, and installs two thread hooks that feed the shared paints counter through CountPaint.
// An untimed pass supplies the expected checksum, against which both the bare result and the text
// in the window are checked in each round. The counter is reset just before each window check and
// copied just after it.
constexpr int kRounds = 5;
// The shift needs the 64-bit type: 4 << 30 is 4294967296, too large for a 32-bit int.
constexpr std::int64_t kDefaultSize = std::int64_t{4} << 30;

// WM_PAINT handled by any window of the form, and by the bar alone. A paint comes either from
// the queue (PeekMessage/GetMessage) or sent directly (UpdateWindow); one hook sees each kind.
struct TPaintCount {
  long Form = 0;
  long Bar = 0;
};
TPaintCount paints;

// A paint of the bar raises both counts, so Bar is a part of Form and not an addition to it.
// IsChild also accepts nested children.
void CountPaint(HWND Window) {
  if (!Form1 || !Window) return;
  if (Window != Form1->Handle() && !IsChild(Form1->Handle(), Window)) return;
  ++paints.Form;
  if (Window == Form1->ProgressCRC->Handle()) ++paints.Bar;
}

LRESULT CALLBACK SentHook(int Code, WPARAM WParam, LPARAM LParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(LParam);
  if (Code == HC_ACTION && m->message == WM_PAINT) CountPaint(m->hwnd);
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

LRESULT CALLBACK QueuedHook(int Code, WPARAM WParam, LPARAM LParam) {
  const auto* m = reinterpret_cast<const MSG*>(LParam);
  // A peek that leaves the message in the queue reaches this hook as well; counting only PM_REMOVE
  // avoids counting that message twice.
  if (Code == HC_ACTION && WParam == PM_REMOVE && m->message == WM_PAINT) CountPaint(m->hwnd);
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

template <class F>
double Seconds(F&& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Run(const std::wstring& Given) {
  std::wstring path = Given;
  // Remembers whether the file was created here, since only then is it deleted at the end; a file
  // named by the caller stays.
  const bool made = path.empty();
  if (made) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    path = std::wstring(temp) + L"quillmark_bench.bin";
    if (!MakeSparseZeros(path, kDefaultSize)) {
      std::fprintf(stderr, "quillmark_bench: cannot create the 4 GiB file\n");
      return 2;
    }
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. For 4
  // GiB the halves are 1 and 0, which gives 4096 MiB.
  const double mib =
      static_cast<double>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow) / 1048576.0;
  std::printf("file               %s (%.0f MiB%s)\n", ToUtf8(path).c_str(), mib,
              made ? ", zeros, made here" : "");

  Application->Initialize();
  Application->CreateForm(Form1);
  Form1->Show();
  Application->ProcessMessages();
  // Both hooks are limited to this thread, whose procedures live in this process, so no module
  // handle is needed.
  HHOOK sent = SetWindowsHookExW(WH_CALLWNDPROC, &SentHook, nullptr, GetCurrentThreadId());
  HHOOK queued = SetWindowsHookExW(WH_GETMESSAGE, &QueuedHook, nullptr, GetCurrentThreadId());

  // One pass first, so that every timed round reads the same cached pages.
  const std::uint32_t expected = FileCRC32(path, nullptr);
  std::vector<double> bare, window;
  std::vector<TPaintCount> counted;
  for (int round = 0; round < kRounds; ++round) {
    std::uint32_t crc = 0;
    bare.push_back(Seconds([&] { crc = FileCRC32(path, nullptr); }));
    if (crc != expected) {
      std::fprintf(stderr, "quillmark_bench: the bare pass gave another CRC\n");
      return 2;
    }
    // Pending messages are drained before the reset, so paints left from showing the form or from
    // the last round are not charged to this check.
    Application->ProcessMessages();
    paints = {};
    window.push_back(Seconds([&] { Form1->AnalyzeFile(path); }));
    counted.push_back(paints);
    wchar_t shown[16];
    // Padded to eight digits, so 0x1A2B is compared as 00001A2B.
    swprintf(shown, 16, L"%08X", static_cast<unsigned>(expected));
    if (Form1->CRC32Text->Text() != shown) {
      std::fprintf(stderr, "quillmark_bench: the window shows %s, not %s\n",
                   ToUtf8(Form1->CRC32Text->Text()).c_str(), ToUtf8(shown).c_str());
      return 2;
    }
    std::printf("round %d            FileCRC32 %.3f s   window %.3f s   repaints %ld (bar %ld)\n", round + 1,
                bare.back(), window.back(), counted.back().Form, counted.back().Bar);
  }
  UnhookWindowsHookEx(sent);
  UnhookWindowsHookEx(queued);
  if (made) DeleteFileW(path.c_str());

  // Takes the fastest round of each kind, which need not be the same round.
  const double bestBare = *std::min_element(bare.begin(), bare.end());
  const double bestWindow = *std::min_element(window.begin(), window.end());
  std::printf("FileCRC32 alone    %.3f s (%.2f GiB/s), best of %d\n", bestBare, mib / 1024.0 / bestBare,
              kRounds);
  std::printf("window check       %.3f s (%.2f GiB/s), best of %d, from \"Analyzing\" to the result\n",
              bestWindow, mib / 1024.0 / bestWindow, kRounds);
  std::printf("window / bare      %.2fx\n", bestWindow / bestBare);
  std::printf("repaints per check %ld of the form's windows, %ld of the bar (last round)\n",
              counted.back().Form, counted.back().Bar);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: quillmark_bench [FILE]   (default: a 4 GiB file of zeros in %%TEMP%%)\n");
    return 2;
  }
  try {
    // An empty argument acts like none at all: Run then makes its own file.
    return Run(argc == 2 ? argv[1] : L"");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmark_bench: %s\n", e.what());
    return 2;
  }
}
