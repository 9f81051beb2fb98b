// The text of the "Application Error" box that reports an exception nothing else handled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "Exception <ClassName> in module <ModuleName> at <Offset>.\n<Message>", the offset as at least
// eight upper-case hexadecimal digits, and Message ending as LastChanceMessageText (base/FullStop.h) ends it.
std::wstring LastChanceText(std::wstring_view ClassName, std::wstring_view ModuleName, std::uintptr_t Offset,
                            std::wstring_view Message);
