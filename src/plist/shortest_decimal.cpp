#include "plist/shortest_decimal.h"

#include <cstdio>
#include <cstdlib>

namespace fcl {

namespace {

constexpr int kMaxDigits = 17;  // enough for every double

// The digits and exponent of printf's "%.*e" text ("d.ddde-XX").
ShortestDecimal fromScientific(const char* text) {
  ShortestDecimal d{};
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

double readBack(const ShortestDecimal& d) {
  char text[kMaxDigits + 16];
  int used = 0;
  text[used++] = d.digits[0];
  text[used++] = '.';
  for (int k = 1; k < d.count; ++k) text[used++] = d.digits[k];
  std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "e%d", d.exponent);
  return std::strtod(text, nullptr);
}

// The next number of the same count of digits up (999 becomes 100 with the
// exponent one higher) or down (100 becomes 999 with the exponent one lower).
void stepUp(ShortestDecimal& d) {
  int k = d.count - 1;
  while (k >= 0 && d.digits[k] == '9') d.digits[k--] = '0';
  if (k >= 0) {
    ++d.digits[k];
    return;
  }
  d.digits[0] = '1';
  ++d.exponent;
}

void stepDown(ShortestDecimal& d) {
  int k = d.count - 1;
  // The first digit is never 0, so the borrow stops at it at the latest.
  while (k > 0 && d.digits[k] == '0') d.digits[k--] = '9';
  --d.digits[k];
  if (k == 0 && d.digits[0] == '0') {
    d.digits[0] = '9';
    --d.exponent;
  }
}

// The number of `count` digits closest to `value` that reads back as it, if
// there is one. The one printf rounds to is the closest of all; when it reads
// back as another double, only its neighbour on the other side of `value` can
// still be near enough (the gap to the next double below differs from the
// gap above at a power of two).
bool closestOfLength(double value, int count, ShortestDecimal& out) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", count - 1, value);
  out = fromScientific(text);
  const double back = readBack(out);
  if (back == value) return true;
  if (back < value) {
    stepUp(out);
  } else {
    stepDown(out);
  }
  return readBack(out) == value;
}

}  // namespace

ShortestDecimal shortestDecimal(double value) {
  if (value == 0) return {{'0'}, 1, 0};
  // A length that reads back stays one when a digit is added, so the
  // shortest one is found by halving the range of lengths. printf and strtod
  // are exact in the "C" locale the process keeps.
  int low = 1;
  int high = kMaxDigits;
  ShortestDecimal found{};
  while (low < high) {
    const int middle = (low + high) / 2;
    if (closestOfLength(value, middle, found)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  closestOfLength(value, low, found);
  return found;
}

}  // namespace fcl
