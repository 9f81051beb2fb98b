// Hexadecimal formatting of whole numbers, as the run time's IntToHex does it.
#pragma once

#include <cstdint>
#include <string>

// Value in upper-case hexadecimal digits, padded with zeros to at least Digits of them; a value
// that needs more keeps all of its own.
std::wstring IntToHex(std::uint64_t Value, int Digits);
