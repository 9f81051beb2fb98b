// The check lists' system calls: the folder listed once, each list read whole within its bound.
#include "quillmark/CheckLists_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/FileIO.h"
#include "base/LongPath_win32.h"
#include "base/UniqueHandle.h"

namespace {

using TFindHandle = TUniqueHandle<HANDLE, &::FindClose, -1>;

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
    TFileReader reader(Path);
    const std::int64_t size = reader.Size();
    if (size < 0 || static_cast<std::uint64_t>(size) > MaxBytes) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
      const std::size_t got = reader.Read(bytes.data() + have, bytes.size() - have);
      if (got == 0) break;
      have += got;
    }
    bytes.resize(have);
    reader.Close();
    return bytes;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

TCheckListSystem CheckListSystem() {
  return {.ListFiles = FilesIn, .ReadFile = ListBytes};
}
