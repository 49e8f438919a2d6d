#include "log/line_escape.h"

#include <array>

#include "os/utf8.h"

namespace fcl {

namespace {

// Printable ASCII: written as it is without a second look.
constexpr std::array<bool, 256> makePlainBytes() {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = true;
  return plain;
}
constexpr std::array<bool, 256> kPlainBytes = makePlainBytes();

void appendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const char escape[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  out.append(escape, sizeof escape);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  // Runs of bytes that need no escape are appended whole, so a text without
  // any costs one scan and one append.
  const unsigned char* run = p;
  while (p < end) {
    if (kPlainBytes[*p]) {
      ++p;
      continue;
    }
    if (*p >= 0x80) {
      char32_t cp;
      if (std::size_t length = decodeUtf8(p, end, cp); length != 0) {
        p += length;
        continue;
      }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    appendEscape(out, *p);
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run));
}

std::string escapedLine(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

}  // namespace fcl
