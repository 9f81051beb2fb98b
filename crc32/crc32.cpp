// UpdateCRC32 over the dispatched kernel, and the file pass with its progress reports.
#include "crc32/crc32.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "crc32/crc32_kernels.h"
#include "base/Exceptions.h"
#include "base/FileIO.h"

bool CRCError = false;

void UpdateCRC32(std::uint32_t& CRC, const void* Data, std::int32_t Count) {
  if (Count <= 0) return;
  // The only place the register is complemented: on entry and on exit, which is what lets
  // pieces be folded one after another.
  CRC = ~RunCRCKernel(~CRC, static_cast<const std::uint8_t*>(Data), static_cast<std::size_t>(Count));
}

std::int32_t PercentDone(std::int64_t Position, std::int64_t Size) {
  // The quotient in extended precision (a 64-bit mantissa on x86), then times 100, then to the
  // nearest whole number with ties to even, as the run time computes it. long double and
  // nearbyint in the default rounding mode give exactly that, so even values at or next to a
  // tie come out the same.
  const long double percent =
      std::nearbyint(static_cast<long double>(Position) / static_cast<long double>(Size) * 100.0L);
  // A file that grows during the pass can take the share far past any int: converting such a
  // value would be undefined, so it stops at the largest one.
  constexpr auto most = std::numeric_limits<std::int32_t>::max();
  if (!(percent < static_cast<long double>(most))) return most;
  return static_cast<std::int32_t>(percent);
}

namespace {

template <class TName>
std::uint32_t FilePass(const TName& FileName, TProgressProc Progress) {
  CRCError = false;
  // Declared before the file so that on every path the file is closed first, then the buffer
  // released.
  std::unique_ptr<std::uint8_t[]> buffer;
  TFileReader file(FileName);
  // 64-bit throughout: images of 2 GiB, 4 GiB and more are checked too.
  const std::int64_t size = file.Size();
  if (size == 0) {
    CRCError = true;
    file.Close();
    return 0;
  }
  const auto blockLength = static_cast<std::size_t>(std::min<std::int64_t>(ReadBlockSize, size));
  // One buffer per pass. new (nothrow) so the failure becomes the run time's own exception.
  buffer.reset(new (std::nothrow) std::uint8_t[blockLength]);
  if (!buffer) throw EOutOfMemory();

  std::uint32_t result = 0;
  if (Progress) Progress(0);
  std::size_t n;
  do {
    n = file.Read(buffer.get(), blockLength);
    UpdateCRC32(result, buffer.get(), static_cast<std::int32_t>(n));
    if (Progress) Progress(PercentDone(file.Position(), size));
    // A full block may hide more data, so only a short read ends the pass; a file that grows
    // meanwhile is read on and reports above 100.
  } while (n >= blockLength);
  // On a failure the reader's destructor closes quietly instead, so the first exception is the
  // one the caller sees.
  file.Close();
  return result;
}

}  // namespace

std::uint32_t FileCRC32(const std::wstring& FileName, TProgressProc Progress) {
  return FilePass(FileName, Progress);
}

#ifndef _WIN32
std::uint32_t FileCRC32(const std::string& FileName, TProgressProc Progress) {
  return FilePass(FileName, Progress);
}
#endif
