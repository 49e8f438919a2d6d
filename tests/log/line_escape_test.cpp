#include "log/line_escape.h"

#include <gtest/gtest.h>

namespace fcl {
namespace {

TEST(AppendEscaped, LineBreaksControlsAndBytesThatAreNotUtf8) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      // Nothing to escape: the same bytes.
      {"/work/a b/c.xcodeproj", "/work/a b/c.xcodeproj"},
      {"🚀 é \\ U+0085:\xC2\x85 U+2028:\xE2\x80\xA8 🖐️",
       "🚀 é \\ U+0085:\xC2\x85 U+2028:\xE2\x80\xA8 🖐️"},
      {"", ""},
      // Controls and DEL.
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {std::string("\0\x01\x1B\x1F\x7F", 5), "\\x00\\x01\\x1B\\x1F\\x7F"},
      {"\n\n", "\\n\\n"},
      // Ill-formed UTF-8, each byte on its own.
      {"\xFF", "\\xFF"},
      {"a\x80z", "a\\x80z"},
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xE2\x82", "\\xE2\\x82"},                    // cut short by the end
      {"\xE2\x82"
       "A\xE2\x82\xAC",
       "\\xE2\\x82A€"},  // cut short by a byte that does not continue it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out = "kept ";
    appendEscaped(out, c.in);
    EXPECT_EQ(std::string("kept ") + c.want, out);
  }
}

}  // namespace
}  // namespace fcl
