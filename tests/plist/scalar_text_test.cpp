// Reading and writing reals without the floating-point std::from_chars and
// std::to_chars, which the libc++ of the supported macOS versions lacks. Where
// the standard library has them (Linux), they are the yardstick.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plist/scalar_text.h"
#include "plist/shortest_decimal.h"

#if defined(__linux__)
#include <charconv>
// Set on Linux only, where it brings in the two tests that compare with std::to_chars and
// std::from_chars. Elsewhere the tests with fixed tables still run.
#define FCL_HAVE_FLOAT_CHARCONV 1
#endif

namespace fcl {
namespace {

// Spells digits and exponent the way std::to_chars does in scientific form, so that both results
// can be compared as strings. The exponent is that of the first digit: digits 1234567 with
// exponent 5 give "1.234567e+05".
std::string scientific(const ShortestDecimal& d) {
  std::string s(1, d.digits[0]);
  if (d.count > 1) {
    s += '.';
    s.append(d.digits + 1, d.digits + d.count);
  }
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+',
                d.exponent < 0 ? -d.exponent : d.exponent);
  return s + exponent;
}

struct ReadOutcome {
  std::size_t used;
  std::errc ec;
  double value;
};

// Turns the end pointer into a count of characters read, which a table row can state as a number.
// The start value comes back on failure, so the error rows also check that readReal wrote nothing.
ReadOutcome read(const std::string& text) {
  double value = -12345.0;  // left alone on failure
  auto r = readReal(text.data(), text.data() + text.size(), value);
  return {static_cast<std::size_t>(r.ptr - text.data()), r.ec, value};
}

TEST(ReadReal, SyntaxAndValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::size_t used;
    std::errc ec;
    double value;
  };
  const std::errc ok{};
  const std::errc invalid = std::errc::invalid_argument;
  // "3e-324" is more than half of the smallest double, about 4.94e-324, and rounds up to it, while
  // "1e-400" rounds to zero; both succeed. "1.8e308" lies above DBL_MAX and is an error, yet its
  // seven characters count as used.
  const Case cases[] = {
      {"0", 1, ok, 0.0},
      {"-0", 2, ok, -0.0},
      {"1.5", 3, ok, 1.5},
      {".5", 2, ok, 0.5},
      {"5.", 2, ok, 5.0},
      {"-.25e1", 6, ok, -2.5},
      {"1E+2", 4, ok, 100.0},
      {"1e", 1, ok, 1.0},         // an incomplete exponent is not part of it
      {"1e+", 1, ok, 1.0},
      {"1e-x", 1, ok, 1.0},
      {"0x1p3", 1, ok, 0.0},      // no hexadecimal form
      {"12abc", 2, ok, 12.0},
      {"0.1", 3, ok, 0.1},
      {"2.2250738585072011e-308", 23, ok, 2.2250738585072011e-308},
      {"1.7976931348623157e308", 22, ok, DBL_MAX},
      {"4.9406564584124654e-324", 23, ok, 4.9406564584124654e-324},
      {"1e-400", 6, ok, 0.0},     // too small: the nearest double, zero
      {"-1e-400", 7, ok, -0.0},
      {"3e-324", 6, ok, 4.9406564584124654e-324},
      {"inf", 3, ok, inf},
      {"-INFinity", 9, ok, -inf},
      {"infinit", 3, ok, inf},
      {"", 0, invalid, -12345.0},
      {"-", 0, invalid, -12345.0},
      {".", 0, invalid, -12345.0},
      {"+1", 0, invalid, -12345.0},
      {" 1", 0, invalid, -12345.0},
      {"e5", 0, invalid, -12345.0},
      {"in", 0, invalid, -12345.0},
      {"1e400", 5, std::errc::result_out_of_range, -12345.0},
      {"-1e400", 6, std::errc::result_out_of_range, -12345.0},
      {"1.8e308", 7, std::errc::result_out_of_range, -12345.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ReadOutcome r = read(c.text);
    EXPECT_EQ(c.used, r.used);
    EXPECT_EQ(c.ec, r.ec);
    // Bits are compared because -0.0 == 0.0 holds: the rows "-0" and "-1e-400" would pass with
    // their sign lost.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.value), std::bit_cast<std::uint64_t>(r.value));
  }
  struct NanCase {
    const char* text;
    std::size_t used;
    bool negative;
  };
  // A bracketed tail counts only when it is closed and well formed: "nan(12_ab)" uses 10
  // characters, but "nan(" and "nan(1 2)" fall back to the 3 of "nan". The payload bits are not
  // checked, only the sign.
  const NanCase nans[] = {{"nan", 3, false},       {"-NaN", 4, true},   {"nan(12_ab)", 10, false},
                          {"nan(", 3, false},      {"nan(1 2)", 3, false}, {"-nan()x", 6, true}};
  for (const NanCase& c : nans) {
    SCOPED_TRACE(c.text);
    ReadOutcome r = read(c.text);
    EXPECT_EQ(c.used, r.used);
    EXPECT_EQ(std::errc{}, r.ec);
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_EQ(c.negative, std::signbit(r.value));
  }
}

TEST(ShortestDecimal, EdgeValues) {
  struct Case {
    double value;
    const char* want;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is already ...992.
  // 0.1f widened to double needs 17 digits, because fewer would read back as another double. The
  // smallest double needs one digit: 5e-324 is nearer to it than to its neighbours.
  const Case cases[] = {
      {0.0, "0e+00"},
      {1.0, "1e+00"},
      {0.1, "1e-01"},
      {0.3, "3e-01"},
      {1.0 / 3, "3.333333333333333e-01"},
      {123456.7, "1.234567e+05"},
      {9.5, "9.5e+00"},
      {1e23, "1e+23"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nextafter(DBL_MIN, 0.0), "2.225073858507201e-308"},
      {std::ldexp(1.0, -1074 + 1), "1e-323"},
      {std::ldexp(1.0, 1023), "8.98846567431158e+307"},
      {std::ldexp(1.0, -1022), "2.2250738585072014e-308"},
      {static_cast<double>(0.1f), "1.0000000149011612e-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, scientific(shortestDecimal(c.value)));
  }
}

#ifdef FCL_HAVE_FLOAT_CHARCONV

// Without a precision argument std::to_chars gives the fewest digits that read back as the same
// double.
std::string toCharsScientific(double value) {
  char text[64];
  char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  return std::string(text, end);
}

// Every power of two, its neighbours, the subnormal range's ends and the
// largest double, then a large random sample of bit patterns (every exponent
// alike) and of short decimals (where the choice among equally short
// candidates matters).
TEST(ShortestDecimal, SameAsToCharsOnEdgeValuesAndARandomSample) {
  std::vector<double> values = {DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(),
                                std::nextafter(DBL_MIN, 0.0), std::nextafter(DBL_MAX, 0.0)};
  // The exponents run from the smallest subnormal to the largest power of two a double holds. At a
  // normal power of two the gap to the next lower double is usually half the gap above, so the
  // range of decimals that read back is lopsided.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, HUGE_VAL));
  }
  std::mt19937_64 random(20240611);
  for (int k = 0; k < 200000; ++k) {
    // The mask clears the sign bit, since scientific prints no sign. An exponent field of all ones
    // gives infinity or NaN, which the next line drops.
    double v = std::bit_cast<double>(random() & 0x7FFF'FFFF'FFFF'FFFFull);
    if (std::isfinite(v)) values.push_back(v);
  }
  std::uniform_int_distribution<int> power(-30, 30);
  for (int k = 0; k < 50000; ++k) {
    values.push_back(static_cast<double>(random() % 1000000) * std::pow(10.0, power(random)));
  }
  int mismatches = 0;
  for (double v : values) {
    // Zero gets in as the lower neighbour of the smallest subnormal and from a zero factor in the
    // loop above.
    if (v == 0 || !std::isfinite(v)) continue;
    const std::string want = toCharsScientific(v);
    const std::string got = scientific(shortestDecimal(v));
    if (want != got && ++mismatches <= 10) ADD_FAILURE() << want << " != " << got;
  }
  EXPECT_EQ(0, mismatches) << "of " << values.size();
}

// Random texts from the characters that matter to the syntax, and printed
// doubles, read both ways: the same length, error and bits, except that a
// value too small for a double is the nearest one instead of an error.
TEST(ReadReal, SameAsFromCharsOnRandomTexts) {
  std::mt19937_64 random(7);
  const std::string alphabet = "0123456789012345.eE+-infatyINF()_x ";
  std::vector<std::string> texts;
  for (int k = 0; k < 100000; ++k) {
    std::string s;
    const std::size_t length = random() % 24;
    for (std::size_t j = 0; j < length; ++j) s += alphabet[random() % alphabet.size()];
    texts.push_back(s);
  }
  for (int k = 0; k < 50000; ++k) {
    char text[64];
    // The sign bit stays here, so negative texts turn up too. 17 significant digits identify a
    // double exactly; the other format prints 1 to 25, so the reader meets both too few digits and
    // more than it needs.
    const double v = std::bit_cast<double>(random());
    if (k % 2) {
      std::snprintf(text, sizeof text, "%.17g", v);
    } else {
      std::snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 25), v);
    }
    texts.push_back(text);
  }
  // Half of the smallest double is about 2.4703e-324, so -2.47e-324 rounds to -0.0 and 2.48e-324
  // to the smallest double. The twenty-digit exponents do not fit a 64-bit integer.
  for (std::string e : {"1e-330", "-2.47e-324", "2.48e-324", "1e-99999999999999999999",
                        "1e99999999999999999999", "000000000000000000000000001e-330"}) {
    texts.push_back(e);
  }
  int mismatches = 0;
  for (const std::string& text : texts) {
    double want = -12345.0;
    auto w = std::from_chars(text.data(), text.data() + text.size(), want);
    ReadOutcome got = read(text);
    bool same = static_cast<std::size_t>(w.ptr - text.data()) == got.used;
    // The bound keeps overflow out of this allowance: an infinity returned without an error for
    // "1e400" would fail here.
    if (w.ec == std::errc::result_out_of_range && got.ec == std::errc{}) {
      same = same && std::fabs(got.value) < DBL_MIN;  // the nearest tiny value
    } else if (std::isnan(want)) {
      same = same && got.ec == w.ec && std::isnan(got.value) &&
             std::signbit(want) == std::signbit(got.value);
    } else {
      same = same && got.ec == w.ec &&
             std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got.value);
    }
    if (!same && ++mismatches <= 10) ADD_FAILURE() << "\"" << text << "\"";
  }
  EXPECT_EQ(0, mismatches) << "of " << texts.size();
}

#endif

}  // namespace
}  // namespace fcl
