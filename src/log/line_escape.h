// Text from outside (paths, error details, arguments) written into a line of
// its own: every character that would break the line shows as an escape.
#pragma once

#include <string>
#include <string_view>

namespace fcl {

// Appends `text` to `out`, writing line feed, carriage return and tab as "\n",
// "\r" and "\t", the other C0 controls and DEL as "\xHH", and every byte that
// is not part of well-formed UTF-8 as "\xHH" (upper-case hex). Everything else,
// backslashes and characters such as U+0085, U+2028 and emoji included, is
// appended as it is; a text with nothing to escape is appended unchanged.
void appendEscaped(std::string& out, std::string_view text);

// The text with the escapes of appendEscaped.
std::string escapedLine(std::string_view text);

}  // namespace fcl
