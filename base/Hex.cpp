// Hexadecimal formatting of whole numbers, as the run time's IntToHex does it.
#include "base/Hex.h"

std::wstring IntToHex(std::uint64_t Value, int Digits) {
  static constexpr wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  if (out.size() < static_cast<std::size_t>(Digits))
    out.insert(0, static_cast<std::size_t>(Digits) - out.size(), L'0');
  return out;
}
