// The check lists' system calls: the folder listed once, each list read whole within its bound.
#include "quillmark/CheckLists_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/FileIO.h"
#include "base/LongPath_win32.h"
#include "base/KernelHandle_win32.h"

namespace {

std::vector<std::wstring> FilesIn(const std::wstring& Folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // Every entry, not "*.sfv": that pattern also matches the short names of longer extensions.
  // CheckListOrder keeps the lists.
  TFindHandle find(FindFirstFileExW(SystemPath(Folder + L"*").c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(find.Get(), &found));
  return names;
}

// The list's bytes, or nothing for one over the bound or one that fails to read.
std::optional<std::string> ListBytes(const std::wstring& Path, std::size_t MaxBytes) {
  try {
    return ReadWholeFile(Path, MaxBytes);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

TCheckListSystem CheckListSystem() {
  return {.ListFiles = FilesIn, .ReadFile = ListBytes};
}
