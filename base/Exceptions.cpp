// The run time's exception classes and the messages of its I/O error codes.
#include "base/Exceptions.h"

#include <cstdint>

__attribute__((noinline)) const void* CodeAddress() noexcept {
  return __builtin_return_address(0);
}

Exception::Exception(std::wstring Message, const void* At)
    : message_(std::move(Message)), utf8_(ToUtf8(message_)), address_(At) {}

EInOutError::EInOutError(int Code, const void* At)
    : Exception(InOutErrorMessage(Code), At), ErrorCode(Code) {}

EOutOfMemory::EOutOfMemory(const void* At) : Exception(L"Out of memory", At) {}

std::wstring InOutErrorMessage(int Code) {
  switch (Code) {
    case 2:
      return L"File not found";
    case 3:
      return L"Invalid filename";
    case 4:
      return L"Too many open files";
    case 5:
      return L"File access denied";
    case 100:
      return L"Read beyond end of file";
    case 101:
      return L"Disk full";
    case 106:
      return L"Invalid numeric input";
    default:
      return L"I/O error " + std::to_wstring(Code);
  }
}

std::string ToUtf8(const std::wstring& Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    auto c = static_cast<std::uint32_t>(Text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size()) {
        auto low = static_cast<std::uint32_t>(Text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;  // lone surrogate or out of range
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
