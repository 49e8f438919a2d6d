// Text forms of reals and dates shared by the property-list writers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fcl {

// Room that formatReal and formatDate need at `out`.
inline constexpr std::size_t kScalarTextMax = 48;

// The fewest decimal digits that read back as `value`, in plain notation when
// the decimal exponent lies from -4 to 5 and as "1.5e+06" otherwise; "nan",
// "inf" and "-inf" for the values without digits. Returns the length written.
std::size_t formatReal(double value, char* out);

// The instant `seconds` after 1970-01-01 00:00:00 UTC as "YYYY-MM-DDTHH:MM:SSZ"
// (a leading "-" and more year digits outside the years 0 to 9999). Returns
// the length written.
std::size_t formatDate(std::int64_t seconds, char* out);

// The same instant as the text form's GNUstep dates write it:
// "YYYY-MM-DD HH:MM:SS +0000". Returns the length written.
std::size_t formatTextDate(std::int64_t seconds, char* out);

}  // namespace fcl
