// UTF-8, the one decoder and encoder every reader, writer and quoting routine
// of the tool uses. Callers keep their own ASCII fast paths and come here for
// bytes from 0x80 up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fcl {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the well-formed UTF-8 sequence that starts at p (p < end) into cp and
// returns its length, 1 to 4; returns 0, leaving cp alone, when the bytes at p
// start none: a stray continuation byte, an overlong form, an encoded surrogate,
// a code point above U+10FFFF, or a sequence cut short by `end` or by a byte
// that does not continue it.
inline std::size_t decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  const std::ptrdiff_t left = end - p;
  // The second byte's range narrows for the lead bytes whose sequences would
  // otherwise include overlong forms (E0, F0), surrogates (ED) or values past
  // U+10FFFF (F4); the other continuation bytes are 80..BF.
  auto within = [&](std::ptrdiff_t k, unsigned char low, unsigned char high) {
    return k < left && p[k] >= low && p[k] <= high;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!within(1, 0x80, 0xBF)) return 0;
    cp = static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu));
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (!within(1, low, high) || !within(2, 0x80, 0xBF)) return 0;
    cp = static_cast<char32_t>(((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!within(1, low, high) || !within(2, 0x80, 0xBF) || !within(3, 0x80, 0xBF)) return 0;
    cp = static_cast<char32_t>(((b0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) |
                               ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu));
    return 4;
  }
  return 0;
}

// The same for the character at `pos` of `s` (pos < s.size()).
inline std::size_t decodeUtf8(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return decodeUtf8(p + pos, p + s.size(), cp);
}

// Writes the code point (at most U+10FFFF) as UTF-8 at `out`, which has room for
// four bytes; returns the byte count. Surrogates are written as their three
// bytes: callers that must not produce them replace them first.
std::size_t encodeUtf8(char* out, char32_t cp);

// Appends the code point's UTF-8 bytes to `out`.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace fcl
