// The standard exception handler's box: the message, a stop icon and OK, with the program waiting.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "base/Exceptions.h"
#include "base/FullStop.h"

// Shows E's box text (ExceptionBoxText, base/FullStop.h) owned by Owner under Caption, with a stop icon and
// OK. Every other visible window of this thread is disabled until the box closes, and the window that was
// active is active again afterwards.
void ShowExceptionBox(HWND Owner, const std::wstring& Caption, const Exception& E);

// Call only inside a catch block: passes the exception in flight to Show as an Exception
// (std::bad_alloc as EOutOfMemory, another standard exception with its what(), anything else as
// "Unknown exception"). Never throws: where Show fails, for want of memory most likely, a box
// that needs none says "Out of memory.". Show may hold what it shows the box with (the
// application, a form).
void ShowCurrentException(const std::function<void(const Exception& E)>& Show) noexcept;
