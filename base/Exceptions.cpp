// The run time's exception classes and the messages of its I/O error codes.
#include "base/Exceptions.h"

#include "base/Utf8.h"

// Builds each exception's wide and UTF-8 text once, at construction, so that Message() and what()
// only hand out stored strings; noinline keeps CodeAddress a real call, whose return address lies
// in its caller.
__attribute__((noinline)) const void* CodeAddress() noexcept {
  return __builtin_return_address(0);
}

// utf8_ is converted from message_, not from the moved-out parameter, so message_ must stay
// declared before utf8_.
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
