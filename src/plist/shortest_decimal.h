#pragma once

namespace fcl {

// The fewest significant decimal digits that read back as the same double,
// the one closest to it when several have that length: digits[0].digits[1]...
// times ten to the power of `exponent`.
struct ShortestDecimal {
  char digits[17];
  int count;
  int exponent;
};

// For a finite, non-negative value; zero is the digit "0" with exponent 0.
// Gives what std::to_chars gives in scientific form, which the libc++ of the
// macOS versions we support does not offer for a double.
ShortestDecimal shortestDecimal(double value);

}  // namespace fcl
