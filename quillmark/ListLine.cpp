// Reading a check list's text and its lines.
#include "quillmark/ListLine.h"

#include <algorithm>

#include "base/Utf8.h"

namespace {

bool IsHexDigit(wchar_t C) noexcept {
  return (C >= L'0' && C <= L'9') || (C >= L'a' && C <= L'f') || (C >= L'A' && C <= L'F');
}

std::wstring_view Trim(std::wstring_view Text) noexcept {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

}  // namespace

std::wstring CheckListText(std::string_view Bytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (Bytes.substr(0, kBom.size()) == kBom) Bytes.remove_prefix(kBom.size());
  const auto widen = [](std::string_view From) {
    std::wstring to(From.size(), L'\0');
    std::transform(From.begin(), From.end(), to.begin(),
                   [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
    return to;
  };
  // Most lists are ASCII, which reads the same in both encodings; a list of 64 MiB is then read
  // in one go instead of being decoded and encoded again.
  if (std::all_of(Bytes.begin(), Bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return widen(Bytes);
  std::wstring text = FromUtf8(Bytes);
  if (ToUtf8(text) == Bytes) return text;
  // Lists written on Windows without UTF-8 are in the ANSI code page; its Western form agrees
  // with Latin-1 on every letter, and one is needed without system calls.
  return widen(Bytes);
}

std::optional<std::uint32_t> EightHexDigits(std::wstring_view Digits) noexcept {
  if (Digits.size() != kCRCDigits || !std::all_of(Digits.begin(), Digits.end(), IsHexDigit))
    return std::nullopt;
  std::uint32_t value = 0;
  for (const wchar_t c : Digits) {
    const auto d = static_cast<std::uint32_t>(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
    value = value << 4 | d;
  }
  return value;
}

std::optional<TListLine> ReadListLine(std::wstring_view Line) noexcept {
  Line = Trim(Line);
  if (Line.empty() || Line.front() == L';') return std::nullopt;
  const std::size_t gap = Line.find_last_of(L" \t");
  if (gap == std::wstring_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> crc = EightHexDigits(Line.substr(gap + 1));
  if (!crc) return std::nullopt;
  return TListLine{Trim(Line.substr(0, gap)), *crc};
}
