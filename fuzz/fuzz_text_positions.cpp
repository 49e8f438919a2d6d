// Every position that the text reader reports points at a real place of the
// decoded document: a line that exists, and a character no further than that
// line's end. Inputs are limited to UTF-8 text, where the decoded document is
// the input itself less a byte-order mark.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "plist/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // UTF-16 by its first two bytes: leave those to the other targets.
  if (size >= 2 && (data[0] == 0 || data[1] == 0 || (data[0] == 0xFE && data[1] == 0xFF) ||
                    (data[0] == 0xFF && data[1] == 0xFE))) {
    return 0;
  }
  std::string_view text = bytes;
  if (size >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  fcl::Arena arena;
  auto result = fcl::readTextPlist(bytes, arena);
  if (result.ok()) return 0;
  const std::string& error = result.error;
  std::size_t at = error.rfind(" at line ");
  if (at == std::string::npos) return 0;  // errors without a position
  // Only a text that ends in the position carries one: the details of number
  // errors quote the content, which may hold anything.
  unsigned long line = 0, character = 0;
  int consumed = 0;
  if (std::sscanf(error.c_str() + at, " at line %lu character %lu%n", &line, &character,
                  &consumed) != 2 ||
      at + static_cast<std::size_t>(consumed) != error.size()) {
    return 0;
  }
  // Find the start of that line.
  std::size_t start = 0;
  for (unsigned long l = 0; l < line; ++l) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) __builtin_trap();  // a line that does not exist
    start = lf + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (start + character > end) __builtin_trap();  // past the end of that line
  return 0;
}
