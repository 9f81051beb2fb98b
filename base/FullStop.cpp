// The two full-stop rules of the reporting boxes.
#include "base/FullStop.h"

std::wstring ExceptionBoxText(std::wstring_view Message) {
  std::wstring text(Message);
  if (!text.empty() && text.back() > L'.') text += L'.';
  return text;
}

std::wstring LastChanceMessageText(std::wstring_view Message) {
  std::wstring text(Message);
  if (text.empty() || text.back() != L'.') text += L'.';
  return text;
}
