// A temporary folder of the test's own, with files written into it by wide (any) names.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/KernelHandle_win32.h"

class TTempFolder {
 public:
  TTempFolder() {
    static std::atomic<unsigned> serial{0};
    wchar_t temp[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, temp)) throw std::runtime_error("GetTempPath failed");
    path_ = std::wstring(temp) + L"qm-window-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(serial++);
    std::filesystem::create_directories(std::filesystem::path(path_));
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
  }

  const std::wstring& Path() const noexcept { return path_; }
  std::wstring PathOf(const std::wstring& Name) const { return path_ + L"\\" + Name; }

  // Writes Bytes to a new file Name in the folder and returns its full path.
  std::wstring Write(const std::wstring& Name, const std::string& Bytes) const {
    const std::wstring path = PathOf(Name);
    TFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) ||
        written != Bytes.size() || !file.Close())
      throw std::runtime_error("cannot write a test file");
    return path;
  }

  // A file of Size zero bytes that takes no room: only its end is set, and the file system
  // leaves the rest as a hole that reads as zeros.
  std::wstring WriteZeros(const std::wstring& Name, long long Size) const {
    const std::wstring path = PathOf(Name);
    TFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end{};
    end.QuadPart = Size;
    if (!file || !SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get()) ||
        !file.Close())
      throw std::runtime_error("cannot write a test file");
    return path;
  }

  // Whether some process holds the file open: the checker never shares delete access, so an
  // exclusive open fails while it has the file.
  static bool HeldOpen(const std::wstring& Path) {
    TFileHandle probe(
        CreateFileW(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // Opens the file with no sharing at all, as a program that locks it would.
  static TFileHandle Lock(const std::wstring& Path) {
    TFileHandle file(CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw std::runtime_error("cannot lock a test file");
    return file;
  }

 private:
  std::wstring path_;
};
