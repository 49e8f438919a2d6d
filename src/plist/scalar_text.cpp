#include "plist/scalar_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "plist/shortest_decimal.h"

namespace fcl {

// ---- Reals ------------------------------------------------------------------

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether [at, last) starts with `word` (lower case), letters in any case.
bool startsWithWord(const char* at, const char* last, std::string_view word) {
  if (static_cast<std::size_t>(last - at) < word.size()) return false;
  for (char w : word) {
    char c = *at++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}

}  // namespace

std::from_chars_result readReal(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  if (startsWithWord(p, last, "inf")) {
    p += 3;
    if (startsWithWord(p, last, "inity")) p += 5;
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return {p, std::errc{}};
  }
  if (startsWithWord(p, last, "nan")) {
    p += 3;
    // "nan(" letters, digits and underscores ")": the payload is not used.
    const char* q = p;
    if (q != last && *q == '(') {
      ++q;
      while (q != last && (isDigit(*q) || *q == '_' || (*q >= 'a' && *q <= 'z') ||
                           (*q >= 'A' && *q <= 'Z'))) {
        ++q;
      }
      if (q != last && *q == ')') p = q + 1;
    }
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    return {p, std::errc{}};
  }
  // Digits with an optional point, at least one digit, then an exponent
  // when it is complete.
  const char* digits = p;
  while (p != last && isDigit(*p)) ++p;
  std::size_t count = static_cast<std::size_t>(p - digits);
  if (p != last && *p == '.') {
    const char* fraction = ++p;
    while (p != last && isDigit(*p)) ++p;
    count += static_cast<std::size_t>(p - fraction);
  }
  if (count == 0) return {first, std::errc::invalid_argument};
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && isDigit(*q)) {
      while (q != last && isDigit(*q)) ++q;
      p = q;
    }
  }
  // The text checked above is plain decimal notation, which strtod reads the
  // same way, correctly rounded, in the "C" locale the process never leaves.
  // A value too small for a double comes back as the nearest one (zero or a
  // subnormal, with its sign); only one too large is out of range.
  const std::string text(first, p);
  const double nearest = std::strtod(text.c_str(), nullptr);
  if (std::fabs(nearest) == HUGE_VAL) return {p, std::errc::result_out_of_range};
  value = nearest;
  return {p, std::errc{}};
}

// Shortest round-trip digits in scientific form ("-1.2345675e+06": a sign only
// when negative, a point only with more than one digit, an exponent of at
// least two digits with its sign), laid out plain when the decimal exponent is
// -4 to 5.
std::size_t formatReal(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value > 0) {
      std::memcpy(out, "inf", 3);
      return 3;
    }
    std::memcpy(out, "-inf", 4);
    return 4;
  }
  std::size_t used = 0;
  if (std::signbit(value)) out[used++] = '-';
  const ShortestDecimal d = shortestDecimal(std::fabs(value));
  const std::size_t count = static_cast<std::size_t>(d.count);
  const int exponent = d.exponent;
  if (exponent < -4 || exponent > 5) {
    out[used++] = d.digits[0];
    if (count > 1) {
      out[used++] = '.';
      std::memcpy(out + used, d.digits + 1, count - 1);
      used += count - 1;
    }
    out[used++] = 'e';
    out[used++] = exponent < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) out[used++] = static_cast<char>('0' + magnitude / 100);
    out[used++] = static_cast<char>('0' + magnitude / 10 % 10);
    out[used++] = static_cast<char>('0' + magnitude % 10);
    return used;
  }
  if (exponent < 0) {
    out[used++] = '0';
    out[used++] = '.';
    for (int z = -1; z > exponent; --z) out[used++] = '0';
    std::memcpy(out + used, d.digits, count);
    return used + count;
  }
  std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
  for (std::size_t k = 0; k < integerDigits; ++k) out[used++] = k < count ? d.digits[k] : '0';
  if (count > integerDigits) {
    out[used++] = '.';
    std::memcpy(out + used, d.digits + integerDigits, count - integerDigits);
    used += count - integerDigits;
  }
  return used;
}

// ---- Dates ------------------------------------------------------------------

namespace {

constexpr std::int64_t civilDays(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

constexpr std::int64_t kFirstFourDigitSecond = civilDays(1, 1, 1) * 86400;
constexpr std::int64_t kLastFourDigitSecond = civilDays(10000, 1, 1) * 86400 - 1;

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  return civilDays(year, month, day);
}

bool hasFourDigitYear(std::int64_t seconds) {
  return seconds >= kFirstFourDigitSecond && seconds <= kLastFourDigitSecond;
}

namespace {

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

// UTC calendar fields of a count of seconds since 1970, for the whole int64
// range (the proleptic Gregorian calendar, days counted in eras of 400 years).
CivilTime civilFromSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t dayOfEra = z - era * 146097;
  std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  CivilTime t{};
  t.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  t.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

}  // namespace

std::size_t formatDate(std::int64_t seconds, char* out) {
  CivilTime t = civilFromSeconds(seconds);
  std::size_t used = 0;
  std::uint64_t year = static_cast<std::uint64_t>(t.year);
  if (t.year < 0) {
    out[used++] = '-';
    year = 0 - year;
  }
  char digits[24];
  std::size_t count =
      static_cast<std::size_t>(std::to_chars(digits, digits + 24, year).ptr - digits);
  for (std::size_t k = count; k < 4; ++k) out[used++] = '0';
  std::memcpy(out + used, digits, count);
  used += count;
  auto two = [&](char before, int v) {
    out[used++] = before;
    out[used++] = static_cast<char>('0' + v / 10);
    out[used++] = static_cast<char>('0' + v % 10);
  };
  two('-', t.month);
  two('-', t.day);
  two('T', t.hour);
  two(':', t.minute);
  two(':', t.second);
  out[used++] = 'Z';
  return used;
}

std::size_t formatTextDate(std::int64_t seconds, char* out) {
  // "YYYY-MM-DDTHH:MM:SSZ" becomes "YYYY-MM-DD HH:MM:SS +0000".
  constexpr std::string_view kZone = " +0000";
  const std::size_t length = formatDate(seconds, out);
  out[length - 10] = ' ';
  std::memcpy(out + length - 1, kZone.data(), kZone.size());
  return length - 1 + kZone.size();
}

// ---- Base64 -----------------------------------------------------------------

namespace {

constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotBase64;
  for (std::size_t k = 0; k < kBase64Alphabet.size(); ++k) {
    table[static_cast<unsigned char>(kBase64Alphabet[k])] = static_cast<std::uint8_t>(k);
  }
  table['='] = kBase64Padding;
  return table;
}();

}  // namespace

std::uint8_t base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

std::size_t decodeBase64(std::string_view text, char* out) {
  std::size_t written = 0;
  std::uint32_t bits = 0;
  int held = 0;  // bits of `bits` not written yet
  for (char c : text) {
    const std::uint8_t v = kBase64Values[static_cast<unsigned char>(c)];
    if (v >= 64) continue;
    bits = bits << 6 | v;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[written++] = static_cast<char>(bits >> held);
    }
  }
  return written;
}

}  // namespace fcl
