// Untyped-file reading of the run-time layer: byte-granular block reads with 64-bit sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// An existing file opened for reading only. Others may read and write it meanwhile, but not
// delete it; the system is told the file is read front to back. Every failure raises
// EInOutError with the operating system's error code.
class TFileReader {
 public:
  explicit TFileReader(const std::wstring& FileName);
#ifndef _WIN32
  explicit TFileReader(const std::string& FileName);
#endif
  TFileReader(TFileReader&&) noexcept;
  TFileReader& operator=(TFileReader&&) noexcept;
  // Closes a file that Close did not: a failure then is ignored, because this only happens
  // while another exception is on its way out.
  ~TFileReader();

  std::int64_t Size() const;
  std::int64_t Position() const;
  // One read of at most Count bytes; fewer (0 at the end of the file) is no error.
  std::size_t Read(void* Buffer, std::size_t Count);
  // A failed close raises EInOutError with code 1, as the run time reports it.
  void Close();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// The whole content of the file FileName when it holds at most MaxBytes; nothing, and nothing read,
// when it holds more. A file that shrinks meanwhile gives what it still holds. Failures raise
// EInOutError, as the reader's do.
inline std::optional<std::string> ReadWholeFile(const std::wstring& FileName, std::size_t MaxBytes) {
  TFileReader reader(FileName);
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
}
