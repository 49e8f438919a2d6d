#include "plist/text_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "os/utf8.h"
#include "plist/scalar_text.h"

namespace fcl {

namespace {

constexpr std::string_view kErrorPrefix = "plist: error parsing text property list: ";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view kInvalidUnquoted =
    "invalid unquoted string (found an unquoted character that should be quoted?)";
constexpr std::string_view kUidKey = "CF$UID";

constexpr std::array<bool, 256> makeWhitespace() {
  std::array<bool, 256> table{};
  for (int c = 0x08; c <= 0x0D; ++c) table[c] = true;
  table[' '] = true;
  return table;
}

// 1: the byte belongs to an unquoted string. 2: C2 or C3, the lead bytes of
// U+0080..U+00FF, which end an unquoted string when they start a valid
// two-byte sequence; alone they are invalid UTF-8 and belong. Every other byte
// from 0x80 up belongs, whether it is part of a character above U+00FF or an
// invalid byte: C2 and C3 are never continuation bytes, so no lookbehind is needed.
constexpr std::array<std::uint8_t, 256> makeUnquoted() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
  for (int c = '0'; c <= '9'; ++c) table[c] = 1;
  for (char c : std::string_view("!#$%&*+-./:?@^_|~")) table[static_cast<unsigned char>(c)] = 1;
  for (int c = 0x80; c <= 0xFF; ++c) table[c] = 1;
  table[0xC2] = table[0xC3] = 2;
  return table;
}

// Hex digit value, or -1.
constexpr std::array<std::int8_t, 256> makeHexDigits() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    table['a' + c] = static_cast<std::int8_t>(10 + c);
    table['A' + c] = static_cast<std::int8_t>(10 + c);
  }
  return table;
}

constexpr auto kWhitespace = makeWhitespace();
constexpr auto kUnquoted = makeUnquoted();
constexpr auto kHexDigit = makeHexDigits();

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

struct Char {
  char32_t code;
  std::size_t width;
};

// One character at `pos`; a byte that does not start a valid UTF-8 sequence is
// U+FFFD, one byte wide.
Char decodeChar(std::string_view s, std::size_t pos) {
  char32_t cp = 0;
  const std::size_t width = decodeUtf8(s, pos, cp);
  if (width == 0) return {kReplacementCharacter, 1};
  return {cp, width};
}

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// UTF-16 (without its byte order mark) turned into UTF-8 in the arena.
Result<std::string_view> decodeUtf16(std::string_view in, bool bigEndian, Arena& arena) {
  if (in.size() % 2 != 0) return {{}, std::string(kErrorPrefix) + "truncated utf16"};
  const std::size_t units = in.size() / 2;
  if (units == 0) return {};
  auto unit = [&](std::size_t k) -> char32_t {
    auto hi = static_cast<unsigned char>(in[2 * k + (bigEndian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(in[2 * k + (bigEndian ? 1 : 0)]);
    return static_cast<char32_t>((hi << 8) | lo);
  };
  // A unit never takes more than three bytes of UTF-8; a pair takes four for two units.
  char* out = static_cast<char*>(arena.allocate(units * 3, 1));
  std::size_t length = 0;
  for (std::size_t k = 0; k < units; ++k) {
    char32_t cp = unit(k);
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
        unit(k + 1) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (isSurrogate(cp)) {
      cp = 0xFFFD;
    }
    length += encodeUtf8(out + length, cp);
  }
  return {{out, length}, {}};
}

// The text to parse: the input itself for UTF-8, without a byte order mark;
// UTF-16 decoded into the arena.
Result<std::string_view> decodeText(std::string_view bytes, Arena& arena) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
    return {bytes.substr(3), {}};
  }
  if (bytes.size() >= 2) {
    if (b(0) == 0xFE && b(1) == 0xFF) return decodeUtf16(bytes.substr(2), true, arena);
    if (b(0) == 0x00 && b(1) != 0x00) return decodeUtf16(bytes, true, arena);
    if (b(0) == 0xFF && b(1) == 0xFE) return decodeUtf16(bytes.substr(2), false, arena);
    if (b(0) != 0x00 && b(1) == 0x00) return decodeUtf16(bytes, false, arena);
  }
  return {bytes, {}};
}

// Standard base64 with padding; the input holds base64 characters only.
bool decodeBase64Text(std::string_view in, Arena& arena, std::string_view& out,
                      std::string& error) {
  if (in.size() % 4 != 0) {
    error = "length " + std::to_string(in.size()) + " is not a multiple of 4";
    return false;
  }
  std::size_t pad = 0;
  if (!in.empty() && in.back() == '=') pad = in[in.size() - 2] == '=' ? 2 : 1;
  for (std::size_t k = 0; k + pad < in.size(); ++k) {
    if (in[k] == '=') {
      error = "padding inside the data at offset " + std::to_string(k);
      return false;
    }
  }
  if (in.empty()) {
    out = {};
    return true;
  }
  char* bytes = static_cast<char*>(arena.allocate(in.size() / 4 * 3 - pad, 1));
  out = {bytes, decodeBase64(in, bytes)};
  return true;
}

bool parseUnsignedDecimal(std::string_view s, std::uint64_t& value) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && end == s.data() + s.size();
}

bool twoDigits(std::string_view s, std::size_t at, int& value) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') {
    return false;
  }
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// "YYYY-MM-DD HH:MM:SS +ZZZZ", the hour one or two digits, as seconds since
// 1970 in UTC; false too for an instant outside the years 0001 to 9999 UTC.
bool parseDate(std::string_view s, std::int64_t& seconds) {
  int century = 0, yearInCentury = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int zoneHours = 0, zoneMinutes = 0;
  if (!twoDigits(s, 0, century) || !twoDigits(s, 2, yearInCentury)) return false;
  if (s.size() < 10 || s[4] != '-' || !twoDigits(s, 5, month) || s[7] != '-' ||
      !twoDigits(s, 8, day)) {
    return false;
  }
  std::size_t at = 10;
  if (at >= s.size() || s[at] != ' ') return false;
  ++at;
  if (twoDigits(s, at, hour)) {
    at += 2;
  } else if (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    hour = s[at] - '0';
    at += 1;
  } else {
    return false;
  }
  if (at >= s.size() || s[at] != ':' || !twoDigits(s, at + 1, minute)) return false;
  at += 3;
  if (at >= s.size() || s[at] != ':' || !twoDigits(s, at + 1, second)) return false;
  at += 3;
  if (at + 6 != s.size() || s[at] != ' ' || (s[at + 1] != '+' && s[at + 1] != '-') ||
      !twoDigits(s, at + 2, zoneHours) || !twoDigits(s, at + 4, zoneMinutes)) {
    return false;
  }
  const int year = century * 100 + yearInCentury;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12) return false;
  const int monthDays = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 59 || zoneHours > 23 ||
      zoneMinutes > 59) {
    return false;
  }
  const std::int64_t zone = (zoneHours * 3600 + zoneMinutes * 60) * (s[at + 1] == '-' ? -1 : 1);
  seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
            hour * 3600 + minute * 60 + second - zone;
  return hasFourDigitYear(seconds);
}

struct Frame {
  std::size_t start;     // this container's first pending element or pair
  std::string_view key;  // dictionary: the key whose value is being read
  bool isDict;
  bool bare;  // the strings-file dictionary: no braces, ends at the end of the text
};

enum class Step { NeedValue, Closed, Failed };

// The parser's state. Open containers live on `stack`, their finished children
// at the tails of `pairs` and `elements`; a container that closes moves its tail
// into the arena. Nothing recurses, so depth costs memory, never the call stack.
struct Parser {
  Parser(std::string_view decoded, Arena& target) : text(decoded), arena(target) {}

  std::string_view text;
  Arena& arena;
  std::size_t pos = 0;
  bool gnustep = false;  // the form flag: set by the first typed value or base64 data
  std::string error;
  std::vector<Frame> stack;
  // Large buffers land on huge pages: the pending pairs of the object table
  // alone come to megabytes, and first touches of small pages dominate otherwise.
  std::vector<PlistEntry, LargeAllocator<PlistEntry>> pairs;
  std::vector<PlistValue, LargeAllocator<PlistValue>> elements;
  std::string scratch;

  unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(text[at]); }

  bool fail(std::size_t at, std::string_view detail) {
    // Line and character are counted only here, never while reading.
    std::string_view head = text.substr(0, std::min(at, text.size()));
    const auto line = std::count(head.begin(), head.end(), '\n');
    const std::size_t lastFeed = head.rfind('\n');
    const std::size_t column = lastFeed == std::string_view::npos ? head.size()
                                                                  : head.size() - lastFeed - 1;
    error.assign(kErrorPrefix);
    error.append(detail);
    error += " at line " + std::to_string(line) + " character " + std::to_string(column);
    return false;
  }

  bool failWithoutPosition(std::string_view detail) {
    error.assign(kErrorPrefix);
    error.append(detail);
    return false;
  }

  // Fails just after the character at the current position, or at the end.
  bool failAfterChar(std::string_view detail) {
    return fail(pos < text.size() ? pos + decodeChar(text, pos).width : text.size(), detail);
  }

  // The character at `at` as it prints in a message: an invalid byte as U+FFFD.
  std::string_view charText(std::size_t at) const {
    Char c = decodeChar(text, at);
    if (c.code == 0xFFFD && c.width == 1) return kReplacementChar;
    return text.substr(at, c.width);
  }

  bool skipSpace() {
    const std::size_t n = text.size();
    for (;;) {
      while (pos < n && kWhitespace[byte(pos)]) ++pos;
      if (pos + 1 >= n || text[pos] != '/') return true;
      if (text[pos + 1] == '/') {
        pos += 2;
        while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
      } else if (text[pos + 1] == '*') {
        // The search starts at the slash itself, so "/*/" is a whole comment.
        const std::size_t end = text.find("*/", pos);
        if (end == std::string_view::npos) return fail(pos, "unexpected eof in block comment");
        pos = end + 2;
      } else {
        return true;
      }
    }
  }

  // Resolves the escapes of a quoted string's content into the arena. No escape
  // is shorter than the UTF-8 it stands for, so the content's length bounds the result.
  std::string_view unescape(std::string_view in) {
    char* out = static_cast<char*>(arena.allocate(in.size(), 1));
    std::size_t o = 0;
    std::size_t k = 0;
    auto digits = [&](int base, int maxDigits) {
      char32_t value = 0;
      for (int d = 0; d < maxDigits && k < in.size(); ++d) {
        int digit = kHexDigit[static_cast<unsigned char>(in[k])];
        if (digit < 0 || digit >= base) break;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
        ++k;
      }
      return value;
    };
    while (k < in.size()) {
      const char c = in[k++];
      if (c != '\\') {
        out[o++] = c;
        continue;
      }
      // A backslash is never last: it would have taken the closing quote.
      const char e = in[k++];
      switch (e) {
        case 'a': out[o++] = '\a'; break;
        case 'b': out[o++] = '\b'; break;
        case 'f': out[o++] = '\f'; break;
        case 'n': out[o++] = '\n'; break;
        case 'r': out[o++] = '\r'; break;
        case 't': out[o++] = '\t'; break;
        case 'v': out[o++] = '\v'; break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
          --k;
          o += encodeUtf8(out + o, digits(8, 3));
          break;
        case 'U':
        case 'u': {
          char32_t cp = digits(16, 4);
          o += encodeUtf8(out + o, isSurrogate(cp) ? 0xFFFD : cp);
          break;
        }
        case 'x': o += encodeUtf8(out + o, digits(16, 2)); break;
        default: out[o++] = e;  // also the quote and the backslash themselves
      }
    }
    return {out, o};
  }

  // At the opening quote.
  bool readQuoted(std::string_view& out) {
    const std::size_t n = text.size();
    const std::size_t start = pos + 1;
    const char* base = text.data();
    const void* quote = std::memchr(base + start, '"', n - start);
    std::size_t close = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - base) : n;
    const void* backslash = std::memchr(base + start, '\\', close - start);
    if (backslash == nullptr) {
      if (quote == nullptr) return fail(n, "unexpected eof in quoted string");
      out = text.substr(start, close - start);
      pos = close + 1;
      return true;
    }
    // The closing quote is the first one that no backslash takes.
    close = static_cast<std::size_t>(static_cast<const char*>(backslash) - base);
    while (close < n && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= n) return fail(n, "unexpected eof in quoted string");
    out = unescape(text.substr(start, close - start));
    pos = close + 1;
    return true;
  }

  bool readUnquoted(std::string_view& out) {
    const std::size_t n = text.size();
    std::size_t p = pos;
    for (;;) {
      // Four bytes a step: their classes AND to 1 only when all four are 1.
      while (p + 4 <= n &&
             (kUnquoted[byte(p)] & kUnquoted[byte(p + 1)] & kUnquoted[byte(p + 2)] &
              kUnquoted[byte(p + 3)]) == 1) {
        p += 4;
      }
      while (p < n && kUnquoted[byte(p)] == 1) ++p;
      if (p < n && kUnquoted[byte(p)] == 2 && !(p + 1 < n && isContinuation(byte(p + 1)))) {
        ++p;
        continue;
      }
      break;
    }
    if (p == pos) return fail(pos, kInvalidUnquoted);
    out = text.substr(pos, p - pos);
    pos = p;
    return true;
  }

  bool readString(std::string_view& out) {
    return text[pos] == '"' ? readQuoted(out) : readUnquoted(out);
  }

  // At '<', not followed by '*' or '['.
  bool readHexData(PlistValue& v) {
    const std::size_t n = text.size();
    ++pos;
    scratch.clear();
    int high = -1;
    for (;;) {
      if (pos >= n) return fail(n, "unexpected eof in data");
      const unsigned char c = byte(pos);
      const int digit = kHexDigit[c];
      if (digit >= 0) {
        if (high < 0) {
          high = digit;
        } else {
          scratch.push_back(static_cast<char>(high * 16 + digit));
          high = -1;
        }
        ++pos;
      } else if (c == '>') {
        ++pos;
        if (high >= 0) return fail(pos, "uneven number of hex digits in data");
        v = PlistValue::data(arena.copy(scratch));
        return true;
      } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
        ++pos;
      } else if (c == 0xE2 && pos + 2 < n && byte(pos + 1) == 0x80 &&
                 (byte(pos + 2) == 0xA8 || byte(pos + 2) == 0xA9)) {
        pos += 3;  // U+2028, U+2029
      } else {
        std::string detail = "unexpected hex digit `";
        detail.append(charText(pos));
        detail += '\'';
        return failAfterChar(detail);
      }
    }
  }

  // At "<*".
  bool readTypedValue(PlistValue& v) {
    const std::size_t n = text.size();
    gnustep = true;
    pos += 2;
    if (pos >= n) return fail(n, "invalid GNUStep extended value");
    if (text[pos] == '>') return fail(pos + 1, "invalid GNUStep extended value");
    const char type = text[pos];
    if (type != 'B' && type != 'D' && type != 'I' && type != 'R') {
      std::string detail = "unknown GNUStep extended value type `";
      detail.append(charText(pos));
      detail += '\'';
      return failAfterChar(detail);
    }
    ++pos;
    if (pos < n && text[pos] == '"') ++pos;
    const std::size_t close = text.find('>', pos);
    if (close == std::string_view::npos) return fail(n, "unterminated GNUStep extended value");
    if (close == pos) return fail(close, "empty GNUStep extended value");
    std::string_view content = text.substr(pos, close - pos);
    if (content.back() == '"') content.remove_suffix(1);
    pos = close + 1;
    if (content.empty() && (type == 'B' || type == 'I')) {
      return fail(close, "empty GNUStep extended value between quotes");
    }
    switch (type) {
      case 'B': v = PlistValue::boolean(content[0] == 'Y'); return true;
      case 'I': return parseInteger(content, v);
      case 'R': return parseReal(content, v);
      default: {
        std::int64_t seconds = 0;
        if (!parseDate(content, seconds)) {
          return fail(pos, "invalid GNUStep date `" + std::string(content) +
                               "' (want YYYY-MM-DD HH:MM:SS +ZZZZ)");
        }
        v = PlistValue::date({seconds, 0});
        return true;
      }
    }
  }

  bool parseInteger(std::string_view content, PlistValue& v) {
    const char* first = content.data();
    const char* last = first + content.size();
    std::from_chars_result r{};
    if (content[0] == '-') {
      std::int64_t value = 0;
      r = std::from_chars(first, last, value);
      v = PlistValue::signedInt(value);
    } else {
      std::uint64_t value = 0;
      r = std::from_chars(first, last, value);
      v = PlistValue::unsignedInt(value);
    }
    if (r.ec == std::errc::result_out_of_range) {
      return failWithoutPosition("integer out of range `" + std::string(content) + "'");
    }
    if (r.ec != std::errc{} || r.ptr != last) {
      return failWithoutPosition("invalid integer `" + std::string(content) + "'");
    }
    return true;
  }

  bool parseReal(std::string_view content, PlistValue& v) {
    const char* last = content.data() + content.size();
    double value = 0;
    auto r = readReal(content.data(), last, value);
    if (r.ec == std::errc::result_out_of_range) {
      return failWithoutPosition("real out of range `" + std::string(content) + "'");
    }
    if (content.empty() || r.ec != std::errc{} || r.ptr != last) {
      return failWithoutPosition("invalid real `" + std::string(content) + "'");
    }
    v = PlistValue::real(value);
    return true;
  }

  // At "<[".
  bool readBase64Data(PlistValue& v) {
    const std::size_t n = text.size();
    gnustep = true;
    pos += 2;
    const std::size_t close = text.find(']', pos);
    if (close == std::string_view::npos) {
      return fail(n, "invalid GNUStep base64 data (expected ']')");
    }
    const std::string_view content = text.substr(pos, close - pos);
    pos = close + 1;
    if (pos >= n || text[pos] != '>') {
      return failAfterChar("invalid GNUStep base64 data (expected '>')");
    }
    ++pos;
    scratch.clear();
    for (char c : content) {
      if (base64Value(c) != kNotBase64) scratch += c;
    }
    std::string_view bytes;
    std::string decodeError;
    if (!decodeBase64Text(scratch, arena, bytes, decodeError)) {
      return fail(pos, "invalid GNUStep base64 data: " + decodeError);
    }
    v = PlistValue::data(bytes);
    return true;
  }

  // Reads a scalar into `v` (complete = true), or opens a container (complete = false).
  bool beginValue(PlistValue& v, bool& complete) {
    if (!skipSpace()) return false;
    complete = true;
    if (pos >= text.size()) {
      v = emptyDict(arena);
      return true;
    }
    switch (text[pos]) {
      case '(':
        if (stack.size() >= kMaxNestingDepth) return fail(pos, kNestingTooDeep);
        ++pos;
        stack.push_back({elements.size(), {}, false, false});
        complete = false;
        return true;
      case '{':
        if (stack.size() >= kMaxNestingDepth) return fail(pos, kNestingTooDeep);
        ++pos;
        stack.push_back({pairs.size(), {}, true, false});
        complete = false;
        return true;
      case '<':
        if (pos + 1 < text.size() && text[pos + 1] == '*') return readTypedValue(v);
        if (pos + 1 < text.size() && text[pos + 1] == '[') return readBase64Data(v);
        return readHexData(v);
      default: {
        std::string_view s;
        if (!readString(s)) return false;
        v = PlistValue::string(s);
        return true;
      }
    }
  }

  // Hands a finished value to the innermost open container.
  bool accept(const PlistValue& v) {
    Frame& top = stack.back();
    if (!top.isDict) {
      if (!(v.kind == PlistKind::String && v.n.length == 0)) elements.push_back(v);
      return true;
    }
    if (!skipSpace()) return false;
    if (pos < text.size() && text[pos] == ';') {
      ++pos;
      pairs.push_back({top.key, v});
      return true;
    }
    return failAfterChar("missing ; in dictionary");
  }

  // A dictionary of exactly one key, "CF$UID", becomes a UID when its value is
  // an integer, or, while the form flag reads OpenStep, an unsigned decimal string.
  bool uidOf(std::span<const PlistEntry> entries, PlistValue& v) const {
    for (const PlistEntry& e : entries) {
      if (e.key != kUidKey) return false;
    }
    const PlistValue& value = entries.back().value;  // the later of equal keys wins
    if (value.kind == PlistKind::Signed || value.kind == PlistKind::Unsigned) {
      v = PlistValue::uid(value.n.u);
      return true;
    }
    std::uint64_t number = 0;
    if (!gnustep && value.isString() && parseUnsignedDecimal(value.bytesView(), number)) {
      v = PlistValue::uid(number);
      return true;
    }
    return false;
  }

  Step closeDict(PlistValue& v) {
    const std::size_t start = stack.back().start;
    stack.pop_back();
    std::span<PlistEntry> tail(pairs.data() + start, pairs.size() - start);
    if (tail.empty() || tail[0].key != kUidKey || !uidOf(tail, v)) {
      v = PlistValue::dict(makeDict(arena, tail));
    }
    pairs.resize(start);
    return Step::Closed;
  }

  Step stepDict(PlistValue& v) {
    const std::size_t n = text.size();
    for (;;) {
      if (!skipSpace()) return Step::Failed;
      if (pos >= n) {
        if (stack.back().bare) return closeDict(v);
        fail(n, "unexpected eof in dictionary");
        return Step::Failed;
      }
      if (text[pos] == '}') {
        ++pos;
        return closeDict(v);
      }
      std::string_view key;
      if (!readString(key) || !skipSpace()) return Step::Failed;
      if (pos < n && text[pos] == ';') {
        ++pos;
        pairs.push_back({key, PlistValue::string(key)});
        continue;
      }
      if (pos < n && text[pos] == '=') {
        ++pos;
        stack.back().key = key;
        return Step::NeedValue;
      }
      failAfterChar("missing = in dictionary");
      return Step::Failed;
    }
  }

  Step stepArray(PlistValue& v) {
    for (;;) {
      if (!skipSpace()) return Step::Failed;
      if (pos >= text.size()) {
        fail(text.size(), "unexpected eof in array");
        return Step::Failed;
      }
      if (text[pos] == ',') {
        ++pos;
        continue;
      }
      if (text[pos] != ')') return Step::NeedValue;
      ++pos;
      const std::size_t start = stack.back().start;
      stack.pop_back();
      v = PlistValue::array(
          makeArray(arena, std::span<const PlistValue>(elements.data() + start,
                                                       elements.size() - start)));
      elements.resize(start);
      return Step::Closed;
    }
  }

  // Reads one value from the current position: a whole document's root, or,
  // when `bare`, the entries of a dictionary without braces.
  bool run(bool bare, PlistValue& result) {
    stack.clear();
    pairs.clear();
    elements.clear();
    PlistValue value;
    bool complete = false;
    if (bare) {
      stack.push_back({0, {}, true, true});
    } else if (!beginValue(value, complete)) {
      return false;
    }
    for (;;) {
      if (complete) {
        if (stack.empty()) {
          result = value;
          return true;
        }
        if (!accept(value)) return false;
      }
      const Step step = stack.back().isDict ? stepDict(value) : stepArray(value);
      if (step == Step::Failed) return false;
      if (step == Step::Closed) {
        complete = true;
      } else if (!beginValue(value, complete)) {
        return false;
      }
    }
  }
};

}  // namespace

Result<PlistValue> readTextPlist(std::string_view bytes, Arena& arena) {
  Result<std::string_view> text = decodeText(bytes, arena);
  if (!text.ok()) return {{}, std::move(text.error)};
  Parser parser{text.value, arena};
  // Room for the largest pending dictionary (the object table) up front: a
  // text entry takes at least 32 bytes in practice, and pages of the
  // reservation are touched only when used, so the vector never regrows.
  parser.pairs.reserve(text.value.size() / 32);
  PlistValue root;
  if (!parser.run(false, root) || !parser.skipSpace()) return {{}, std::move(parser.error)};
  if (parser.pos < parser.text.size()) {
    if (!root.isString()) {
      parser.fail(parser.pos, "garbage after end of document");
      return {{}, std::move(parser.error)};
    }
    // The text starts like a dictionary entry: read it all again as the
    // entries of a dictionary without braces. The form flag is left as it is;
    // only a string has been read, so it still reads OpenStep.
    parser.pos = 0;
    if (!parser.run(true, root)) return {{}, std::move(parser.error)};
  }
  return {root, {}};
}

}  // namespace fcl
