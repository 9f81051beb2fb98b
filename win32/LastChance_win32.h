// The last-chance handler: reports an exception that left the program entry.
#pragma once

#include "base/Exceptions.h"

// Call only inside a catch block. Shows the exception in flight in a task-modal "Application
// Error" box with no owner, a stop icon and OK, and returns the exit status to end with (1).
// std::bad_alloc is reported as EOutOfMemory; an exception that carries no code address is
// placed at CatchSite, the call of this handler. Never throws.
int HandleLastChance(const void* CatchSite = CodeAddress()) noexcept;
