// UTF-8 to and from wide strings (UTF-16 on Windows, UTF-32 elsewhere): the one conversion.
#pragma once

#include <string>
#include <string_view>

// Lone surrogates and values beyond U+10FFFF become U+FFFD.
std::string ToUtf8(std::wstring_view Text);

// Each byte that does not begin a well-formed sequence (overlong forms, surrogates and values
// beyond U+10FFFF included) becomes one U+FFFD, and decoding goes on at the next byte.
std::wstring FromUtf8(std::string_view Text);
