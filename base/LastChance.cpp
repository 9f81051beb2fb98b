// Formatting of the last-chance report, kept apart from the box so that it is tested natively.
#include "base/LastChance.h"

#include "base/FullStop.h"
#include "base/Hex.h"

std::wstring LastChanceText(std::wstring_view ClassName, std::wstring_view ModuleName, std::uintptr_t Offset,
                            std::wstring_view Message) {
  std::wstring text = L"Exception ";
  // Eight digits as on the 32-bit deliverable; a 64-bit offset beyond them keeps all of its own.
  text.append(ClassName)
      .append(L" in module ")
      .append(ModuleName)
      .append(L" at ")
      .append(IntToHex(Offset, 8));
  text.append(L".\n").append(LastChanceMessageText(Message));
  return text;
}
