// The standard exception handler's box: the message, a stop icon and OK, with the program waiting.
#pragma once

#include <windows.h>

#include <string>

#include "base/Exceptions.h"

// The box text for an exception message: a full stop is added unless the message is empty or
// its last character sorts at or below the full stop.
std::wstring ExceptionBoxText(const std::wstring& Message);

// Shows E's box text owned by Owner under Caption, with a stop icon and OK. Every other visible
// window of this thread is disabled until the box closes, and the window that was active is
// active again afterwards.
void ShowExceptionBox(HWND Owner, const std::wstring& Caption, const Exception& E);

// Call only inside a catch block: passes the exception in flight to Show as an Exception
// (std::bad_alloc as EOutOfMemory, another standard exception with its what(), anything else as
// "Unknown exception"). Never throws: where Show fails, for want of memory most likely, a box
// that needs none says "Out of memory.".
void ShowCurrentException(void (*Show)(const Exception& E)) noexcept;
