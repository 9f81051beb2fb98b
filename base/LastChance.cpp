// Formatting of the last-chance report, kept apart from the box so that it is tested natively.
#include "base/LastChance.h"

namespace {

std::wstring Hex8(std::uintptr_t Value) {
  static constexpr wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  // Eight digits as on the 32-bit deliverable; a 64-bit offset beyond them keeps all of its own.
  if (out.size() < 8) out.insert(0, 8 - out.size(), L'0');
  return out;
}

}  // namespace

std::wstring LastChanceText(std::wstring_view ClassName, std::wstring_view ModuleName, std::uintptr_t Offset,
                            std::wstring_view Message) {
  std::wstring text = L"Exception ";
  text.append(ClassName).append(L" in module ").append(ModuleName).append(L" at ").append(Hex8(Offset));
  text.append(L".\n").append(Message);
  if (Message.empty() || Message.back() != L'.') text += L'.';
  return text;
}
