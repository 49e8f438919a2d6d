// Text forms of reals, dates and data shared by the property-list readers and
// writers: reals read and written without the floating-point charconv calls,
// the calendar arithmetic of dates, and base64.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fcl {

// Room that formatReal and formatDate need at `out`.
inline constexpr std::size_t kScalarTextMax = 48;

// Reads a real from text as std::from_chars does for a double (decimal
// notation, "inf", "infinity", "nan", "nan(...)", letters in any case, a
// leading '-' only), without calling it: the libc++ of the macOS versions we
// support does not have it. Unlike it, a value too small for a double reads as
// the nearest one (zero or a subnormal, with its sign): only a value too large
// for a double is out of range. A NaN's payload is not kept.
std::from_chars_result readReal(const char* first, const char* last, double& value);

// The fewest decimal digits that read back as `value`, in plain notation when
// the decimal exponent lies from -4 to 5 and as "1.5e+06" otherwise; "nan",
// "inf" and "-inf" for the values without digits. Returns the length written.
std::size_t formatReal(double value, char* out);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month
// 1 to 12, day 1 to 31), for any year.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

// Whether the instant `seconds` after 1970-01-01 00:00:00 UTC falls in the
// years 0001 to 9999, UTC: the dates every form can write and read back (the
// XML and text forms have four digits for the year). The readers refuse the
// others.
bool hasFourDigitYear(std::int64_t seconds);

// The instant `seconds` after 1970-01-01 00:00:00 UTC as "YYYY-MM-DDTHH:MM:SSZ"
// (a leading "-" and more year digits outside the years 0 to 9999). Returns
// the length written.
std::size_t formatDate(std::int64_t seconds, char* out);

// The same instant as the text form's GNUstep dates write it:
// "YYYY-MM-DD HH:MM:SS +0000". Returns the length written.
std::size_t formatTextDate(std::int64_t seconds, char* out);

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::uint8_t kBase64Padding = 64;  // base64Value of '='
inline constexpr std::uint8_t kNotBase64 = 0xFF;

// A base64 digit's value (0 to 63), kBase64Padding for '=', kNotBase64 for
// any other byte.
std::uint8_t base64Value(char c);

// Decodes the base64 digits of `text` in order, passing over every other byte
// ('=' and spaces included), into `out`, which has room for three bytes per
// four digits. Bits left over after the last whole byte are dropped, so padded
// text gives its bytes exactly. Returns the count of bytes written. The caller
// has checked the text (its length, its padding, its other bytes).
std::size_t decodeBase64(std::string_view text, char* out);

}  // namespace fcl
