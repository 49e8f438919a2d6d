/*
 * Checks UTF-8 decoding and encoding at the limits of each sequence length. decodeUtf8 returns the
 * number of bytes used, or 0 for an ill-formed sequence, and hands the code point back through its
 * last argument. A table covers single sequences, a second test moves the end of the input, and
 * the last sends each scalar value through appendUtf8 and back.
 */
#include "os/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace fcl {
namespace {

struct DecodeCase {
  const char* name;
  // A std::string and not a char pointer, so that the NUL case keeps its one byte.
  std::string bytes;
  std::size_t length;  // 0: ill-formed at the first byte
  char32_t code;
};

TEST(Utf8, DecodesWellFormedSequencesAndRefusesEveryIllFormedOne) {
  const DecodeCase cases[] = {
      {"ASCII", "A", 1, U'A'},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"first two-byte", "\xC2\x80", 2, 0x80},
      {"last two-byte", "\xDF\xBF", 2, 0x7FF},
      {"first three-byte", "\xE0\xA0\x80", 3, 0x800},
      {"last before surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"first after surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"U+FFFF", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"first four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
      {"emoji", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"followed by more", "\xC3\xA9z", 2, 0xE9},
      {"overlong two-byte C0", "\xC0\x80", 0, 0},
      {"overlong two-byte C1", "\xC1\xBF", 0, 0},
      {"overlong three-byte", "\xE0\x9F\xBF", 0, 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0},
      {"first surrogate", "\xED\xA0\x80", 0, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0},
      {"lead FF", "\xFF", 0, 0},
      {"stray continuation", "\x80", 0, 0},
      {"two-byte cut short", "\xC3", 0, 0},
      {"three-byte cut short", "\xE2\x82", 0, 0},
      {"four-byte cut short", "\xF0\x9F\x98", 0, 0},
      {"continuation missing", "\xC3\x41", 0, 0},
      {"third byte not a continuation", "\xE2\x82\x41", 0, 0},
      {"fourth byte not a continuation", "\xF0\x9F\x98\xC3", 0, 0},
  };
  for (const DecodeCase& c : cases) {
    // A marker value: after a refusal it must still be there, so decodeUtf8 may write cp only on
    // success. "\xC3\xA9" for example gives 3 * 64 + 0x29 = 0xE9.
    char32_t cp = 0x12345;
    EXPECT_EQ(c.length, decodeUtf8(c.bytes, 0, cp)) << c.name;
    EXPECT_EQ(c.length == 0 ? char32_t{0x12345} : c.code, cp) << c.name;
  }
}

TEST(Utf8, DecodingReadsNoByteBeyondTheEnd) {
  // The sequence is whole in memory, but the end given cuts it.
  const std::string bytes = "\xF0\x9F\x98\x80";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  char32_t cp = 0;
  // Ends 1 to 3 cut the four-byte sequence. Reading past the end would find valid bytes and
  // wrongly return 4.
  for (std::size_t end = 1; end < bytes.size(); ++end) {
    EXPECT_EQ(0u, decodeUtf8(p, p + end, cp)) << end;
  }
  EXPECT_EQ(4u, decodeUtf8(p, p + 4, cp));
}

TEST(Utf8, EveryScalarValueEncodesToTheShortestFormAndDecodesBack) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values and have no UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string out;
    appendUtf8(out, cp);
    const std::size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // ASSERT stops at the first failure, which keeps a broken encoder from printing about a
    // million messages.
    ASSERT_EQ(expected, out.size()) << static_cast<unsigned>(cp);
    char32_t back = 0;
    ASSERT_EQ(expected, decodeUtf8(out, 0, back)) << static_cast<unsigned>(cp);
    ASSERT_EQ(cp, back);
  }
}

}  // namespace
}  // namespace fcl
