// The run time's exception classes: what the window program raises and reports.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "base/Utf8.h"

// The address just after the call to it, in the calling function. As a default argument it is
// evaluated at the construction site, so each exception knows the code that raised it.
const void* CodeAddress() noexcept;

class Exception : public std::exception {
 public:
  explicit Exception(std::wstring Message, const void* At = CodeAddress());

  const std::wstring& Message() const noexcept { return message_; }
  // The class name as the reporting boxes show it.
  virtual const wchar_t* ClassName() const noexcept { return L"Exception"; }
  // The code address that raised the exception, as near as the layer can tell.
  const void* Address() const noexcept { return address_; }
  // The message in UTF-8, for logs and test output.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::wstring message_;
  std::string utf8_;
  const void* address_;
};

// A failed file operation; ErrorCode is the operating system's error number (100 to 106 are the
// run time's own).
class EInOutError : public Exception {
 public:
  explicit EInOutError(int Code, const void* At = CodeAddress());
  const wchar_t* ClassName() const noexcept override { return L"EInOutError"; }
  int ErrorCode;
};

class EOutOfMemory : public Exception {
 public:
  explicit EOutOfMemory(const void* At = CodeAddress());
  const wchar_t* ClassName() const noexcept override { return L"EOutOfMemory"; }
};

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
  const wchar_t* ClassName() const noexcept override { return L"ERegistryException"; }
};

// The message the run time gives an I/O error code: "File not found", ..., "I/O error %d".
std::wstring InOutErrorMessage(int Code);

// Call only inside a catch block: hands the exception in flight to Use as the run time's class.
// An Exception goes as it is, std::bad_alloc as EOutOfMemory, another standard exception as an
// Exception with its what() text, anything else as "Unknown exception"; those made here are dated
// at CatchSite. What Use throws leaves here.
template <class TUse>
void WithCurrentException(const void* CatchSite, TUse&& Use) {
  try {
    throw;
  } catch (const Exception& e) {
    Use(e);
  } catch (const std::bad_alloc&) {
    Use(EOutOfMemory(CatchSite));
  } catch (const std::exception& e) {
    Use(Exception(FromUtf8(e.what()), CatchSite));
  } catch (...) {
    Use(Exception(L"Unknown exception", CatchSite));
  }
}
