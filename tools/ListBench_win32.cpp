// list_bench: the list window's check of a whole list beside the bare file pass over the same
// files, for thousands of small files (where opening them dominates) and for a few large ones.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/Hex.h"
#include "base/KernelHandle_win32.h"
#include "tools/SparseFile_win32.h"
#include "base/Utf8.h"
#include "crc32/crc32.h"
#include "quillmark/ListForm_win32.h"
#include "win32/Application_win32.h"

namespace {

// Times two ways of checksumming the same generated files: a plain loop of FileCRC32 calls, and
// VerifyList on a live list form. wmain sets up the application and the form once, then hands each
// set to RunSet, which writes the files, builds a list.sfv from their own checksums, times both
// ways in alternation and prints the medians. RunSet works through the Application and ListForm
// globals, so the form has to exist first. A nonzero status stops the remaining sets and becomes
// the exit code.
constexpr int kRounds = 5;

template <class F>
double Seconds(F&& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's rounds keep their order. Values must not be empty; five
// rounds give index 2, the third smallest.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// The size goes through a DWORD, so Bytes has to stay under 4 GiB. A short write or a failing
// Close counts as failure too.
bool WriteFileBytes(const std::wstring& Path, const std::string& Bytes) {
  TFileHandle file(
      CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) &&
         written == Bytes.size() && file.Close();
}

struct TSet {
  const char* Name;
  int Files;
  std::int64_t Size;
};

int RunSet(const std::wstring& Root, const TSet& Set) {
  const std::wstring folder = Root + FromUtf8(Set.Name);
  CreateDirectoryW(folder.c_str(), nullptr);
  std::vector<std::wstring> names;
  // The fixed seed gives the small files the same bytes on every run.
  std::mt19937 random(1);
  for (int i = 0; i < Set.Files; ++i) {
    names.push_back(L"f" + std::to_wstring(i) + L".bin");
    const std::wstring path = folder + L"\\" + names.back();
    bool made = false;
    // The threshold is 1 MiB: 4096-byte files are filled from the generator, 512 MiB ones are made
    // without a buffer of that size.
    if (Set.Size >= (1 << 20)) {
      made = MakeSparseZeros(path, Set.Size);
    } else {
      std::string bytes(static_cast<std::size_t>(Set.Size), '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      made = WriteFileBytes(path, bytes);
    }
    if (!made) {
      std::fprintf(stderr, "list_bench: cannot write %s\n", ToUtf8(path).c_str());
      return 2;
    }
  }
  // One bare pass first: the list's values, and every timed round reads the same cached pages.
  std::string list = "; list_bench\r\n";
  for (const std::wstring& name : names)
    list += ToUtf8(name) + " " + ToUtf8(IntToHex(FileCRC32(folder + L"\\" + name, nullptr), 8)) + "\r\n";
  const std::wstring listPath = folder + L"\\list.sfv";
  if (!WriteFileBytes(listPath, list)) return 2;

  std::vector<double> bare, window;
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(Seconds([&] {
      for (const std::wstring& name : names) FileCRC32(folder + L"\\" + name, nullptr);
    }));
    // Messages left from the previous round are handled here, outside the timing.
    Application->ProcessMessages();
    window.push_back(Seconds([&] { ListForm->VerifyList(listPath); }));
    if (ListForm->ExitCode() != 0) {
      std::fprintf(stderr, "list_bench: the list window says %s\n",
                   ToUtf8(ListForm->StatusText->Text()).c_str());
      return 2;
    }
    std::printf("%-22s round %d   bare pass %.3f s   list window %.3f s\n", Set.Name, round + 1, bare.back(),
                window.back());
  }
  const double b = Median(bare), w = Median(window);
  std::printf("%-22s median    bare pass %.3f s   list window %.3f s   ratio %.3f\n", Set.Name, b, w, w / b);
  // RemoveDirectoryW takes only an empty folder, so the files and the list go first.
  for (const std::wstring& name : names) DeleteFileW((folder + L"\\" + name).c_str());
  DeleteFileW(listPath.c_str());
  RemoveDirectoryW(folder.c_str());
  return 0;
}

}  // namespace

int wmain() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW's result ends in a backslash, so the name follows directly; the process id keeps
  // simultaneous runs apart.
  const std::wstring root =
      std::wstring(temp) + L"list_bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(root.c_str(), nullptr);
  Application->Initialize();
  Application->CreateForm(ListForm);
  ListForm->Show();
  Application->ProcessMessages();
  const TSet sets[] = {
      {"5000 files of 4 KiB", 5000, 4096},
      {"4 files of 512 MiB", 4, std::int64_t{512} << 20},
  };
  int status = 0;
  for (const TSet& set : sets)
    if ((status = RunSet(root, set)) != 0) break;
  RemoveDirectoryW(root.c_str());
  return status;
}
