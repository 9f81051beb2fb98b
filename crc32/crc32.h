// CRC-32 (IEEE 802.3 / zlib) of memory blocks and of whole files, with progress reports.
#pragma once

#include <cstdint>
#include <string>

// Percent of the file done; called once before the first block and after every block.
using TProgressProc = void (*)(std::int32_t);

// The largest block one read asks for: one byte less than 1 MiB.
inline constexpr std::int32_t ReadBlockSize = 0xFFFFF;

// Cleared by every file pass and set by it when the file is empty; nothing else writes it.
extern bool CRCError;

// Folds Count bytes at Data into CRC. CRC is held in its finished (complemented) form between
// calls and a new checksum starts from 0, so consecutive pieces give the same result as one
// call over the whole. A Count of zero or less leaves CRC unchanged.
void UpdateCRC32(std::uint32_t& CRC, const void* Data, std::int32_t Count);

// The whole percent a pass reports at Position of a file of Size bytes (Size > 0): rounded half
// to even, and at most the largest int32, however far a growing file takes Position past Size.
std::int32_t PercentDone(std::int64_t Position, std::int64_t Size);

// CRC-32 of the named file's content, or 0 with CRCError set when the file is empty.
// Failures raise EInOutError (with the system's error code) or EOutOfMemory.
std::uint32_t FileCRC32(const std::wstring& FileName, TProgressProc Progress);

#ifndef _WIN32
// The same pass for a name in the system's own (UTF-8) encoding.
std::uint32_t FileCRC32(const std::string& FileName, TProgressProc Progress);
#endif
