// UTF-8 to and from wide strings (UTF-16 on Windows, UTF-32 elsewhere): the one conversion.
#include "base/Utf8.h"

#include <cstdint>

// Converts one code point at a time; malformed input raises no error, as both directions put
// U+FFFD in its place and go on. ToUtf8 joins surrogate pairs where wchar_t has two bytes, and
// FromUtf8 splits them again there. FromUtf8 relies on DecodeOne, whose length of 0 marks a
// malformed sequence.
std::string ToUtf8(std::wstring_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    auto c = static_cast<std::uint32_t>(Text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      // Drops the sign extension that a signed 16-bit wchar_t would bring, which would defeat the
      // range tests.
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size()) {
        auto low = static_cast<std::uint32_t>(Text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;  // lone surrogate or out of range
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// The code point of the well-formed sequence at Text[At], and its length in Length; 0 length when
// the bytes there form none.
std::uint32_t DecodeOne(std::string_view Text, std::size_t At, std::size_t& Length) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(Text[i]));
  };
  const std::uint32_t lead = byte(At);
  Length = 0;
  std::size_t count;
  std::uint32_t c;
  std::uint32_t least;
  if (lead < 0x80) {
    Length = 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, c = lead & 0x07, least = 0x10000;
  } else {
    // 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5 upwards
    // would pass U+10FFFF.
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; this also keeps the loop's reads in
  // bounds.
  if (At + count > Text.size()) return 0;
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint32_t next = byte(At + i);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // The least value refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  Length = count;
  return c;
}

}  // namespace

std::wstring FromUtf8(std::string_view Text) {
  std::wstring out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) {
    std::size_t length;
    std::uint32_t c = DecodeOne(Text, i, length);
    if (length == 0) {
      c = 0xFFFD;
      // Skips one byte only, so that a valid character right after is kept: E2 82 41 gives U+FFFD
      // twice, then "A".
      length = 1;
    }
    i += length;
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}
