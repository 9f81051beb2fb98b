// TFileReader over POSIX open/read, so the file pass runs and is tested natively.
#include "base/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Exceptions.h"
#include "base/FileDescriptor_posix.h"

namespace {

// errno becomes the Windows error code that means the same, so callers and users see one set
// of codes and messages on every platform; anything else keeps its errno and reads
// "I/O error %d".
int WindowsCode(int Errno) {
  switch (Errno) {
    case ENOENT:
      return 2;
    case EMFILE:
      return 4;
    case EACCES:
    case EISDIR:
      return 5;
    case ENOSPC:
      return 101;
    default:
      return Errno;
  }
}

[[noreturn]] void RaiseErrno(int Errno) {
  throw EInOutError(WindowsCode(Errno));
}

}  // namespace

struct TFileReader::TImpl {
  TFileDescriptor Fd;
};

TFileReader::TFileReader(const std::wstring& FileName) : TFileReader(ToUtf8(FileName)) {}

TFileReader::TFileReader(const std::string& FileName) : impl_(std::make_unique<TImpl>()) {
  // Nothing here can lock out writers or deleters, so the sharing rules need no code.
  int fd;
  do fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseErrno(errno);
  impl_->Fd.Reset(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseErrno(errno);
  // Windows refuses to open a folder as a file; do the same rather than fail at the first read.
  if (S_ISDIR(st.st_mode)) RaiseErrno(EISDIR);
  // Only a hint: a refusal changes nothing.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TFileReader::TFileReader(TFileReader&&) noexcept = default;
TFileReader& TFileReader::operator=(TFileReader&&) noexcept = default;
TFileReader::~TFileReader() = default;

std::int64_t TFileReader::Size() const {
  struct stat st {};
  if (::fstat(impl_->Fd.Get(), &st) != 0) RaiseErrno(errno);
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t TFileReader::Position() const {
  const off_t pos = ::lseek(impl_->Fd.Get(), 0, SEEK_CUR);
  if (pos < 0) RaiseErrno(errno);
  return static_cast<std::int64_t>(pos);
}

std::size_t TFileReader::Read(void* Buffer, std::size_t Count) {
  ssize_t n;
  do n = ::read(impl_->Fd.Get(), Buffer, Count);
  while (n < 0 && errno == EINTR);
  if (n < 0) RaiseErrno(errno);
  return static_cast<std::size_t>(n);
}

void TFileReader::Close() {
  // POSIX leaves the descriptor closed even when close reports an error, so it is not retried.
  if (!impl_->Fd.Close()) throw EInOutError(1);
}
