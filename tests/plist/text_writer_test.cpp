/*
 * Checks the writer of the text form of property lists mainly by reading its output back and
 * comparing trees, and by exact expected text where the layout itself matters. Trees come either
 * from parsed text or from a builder, are written into a string sink, and are read again into the
 * same arena as the first tree, so both are alive when they are compared. Some values are meant to
 * change on the way, and those changes are spelled out in a test of their own. The last test
 * covers very deep nesting.
 */
#include "plist/text_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plist/plist_reader.h"
#include "plist/text_reader.h"
#include "support/string_sink.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using namespace std::string_literals;
using testing::StringSink;
using testing::TreeBuilder;

std::string writeText(const PlistValue& root) {
  StringSink sink;
  EXPECT_EQ("", writeTextPlist(sink, root));
  return sink.text;
}

// Reads `text`, writes the tree, reads that back: the two trees must agree.
void expectRoundTrip(const std::string& text) {
  SCOPED_TRACE(text);
  Arena arena;
  Result<PlistValue> first = readTextPlist(text, arena);
  // A failed ASSERT leaves this helper only, so the loop that calls it goes on with the next
  // input.
  ASSERT_EQ("", first.error);
  const std::string written = writeText(first.value);
  Result<PlistValue> second = readTextPlist(written, arena);
  ASSERT_EQ("", second.error) << written;
  EXPECT_TRUE(plistEqual(first.value, second.value))
      << "written:\n"
      << written << "\nfirst  " << describePlist(first.value) << "\nsecond "
      << describePlist(second.value);
}

TEST(TextWriter, ReaderInputsComeBackAsTheSameTree) {
  // The yardstick is the tree from the first reading. What the reader itself drops, such as the
  // empty strings in arrays, is gone before the comparison and does not count as a difference.
  const std::string inputs[] = {
      "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tisa = PBXBuildFile;\n}",
      "{ a; }",
      "{ \"quoted key\" ; \"\" = \"\"; }",
      "{ \"a b\" = \"x\ny\"; }",
      "( \"\", x, )",
      "(,,a,,(b){c=d;}\"\",)",
      "({}())",
      "{ path = abc/*c*/; p2 = \"//x\"; p3 = a//b; }",
      "{ k = a\xE2\x82\xAC\xF0\x9F\x98\x80!#$%&*+-.:?@^_|~b; }",
      "{ k = a\xFF\xC3"
      "b\x80; }",
      "{ k = \"\xFF\xC3\xA9\"; }",
      R"(("\351", "\q", "\x41", "\a\b\f\n\r\t\v\"\\", "\u00e9\U20AC", "\777\1234\08", "\U0001\U001F\U007F"))",
      "(<0fA1 b2 c3>, <>, <0 0>, <00112233 44556677 8899aabb ccddeeff 00>)",
      "(<*BYES>, <*BNO>, <*I-5>, <*I18446744073709551615>, <*I-9223372036854775808>)",
      "(<*R1.5>, <*R-2e3>, <*R4e-320>, <*R1e300>, <*R0.1>, <*R-0>, <*Rinf>, <*R-inf>)",
      "(<*D2001-01-01 00:00:00 +0000>, <*D2024-02-29 23:30:00 -0130>, <*D0001-01-01 00:00:00 "
      "+0000>)",
      "(<[aGVsbG8=]>)",
      "{ o = { CF$UID = 7; }; p = { CF$UID = <*I18446744073709551615>; }; }",
      "{ g = <*I1>; o = { CF$UID = 7; }; }",
      "a = b; \"c\" = \"d\";\n// x\ne;",
      "",
  };
  for (const std::string& input : inputs) expectRoundTrip(input);
}

TEST(TextWriter, LayoutQuotingAndEscapes) {
  Arena arena;
  TreeBuilder t{arena};
  // Keys go in unsorted and come out sorted, and "none" leaves no line at all. "a//b" is quoted
  // although a single slash may stand bare, as in Ab_09./x. Byte 01 becomes \U0001, while 7F and
  // the two bytes of the accented letter stay as they are. The data literal needs its s suffix: a
  // plain C string would end at the zero byte. Its five bytes print in groups of four, "01ab00ff
  // 10".
  const PlistValue root = t.dict({
      {"plain", t.str("Ab_09./x")},
      {"quoted",
       t.array({t.str("a-b"), t.str("@rpath"), t.str(""), t.str("a//b"), t.str("\xC3\xA9")})},
      {"escaped", t.str("\"\\\n\t\r\x01\x7F")},
      {"empty", t.dict({})},
      {"none", PlistValue{}},
      {"nested", t.dict({{"isa", t.str("X")}, {"a", t.array({})}})},
      {"data", t.data("\x01\xAB\x00\xFF\x10"s)},
  });
  EXPECT_EQ(
      "{\n"
      "\tdata = <01ab00ff 10>;\n"
      "\tempty = {\n\t};\n"
      "\tescaped = \"\\\"\\\\\\n\\t\\r\\U0001\x7F\";\n"
      "\tnested = {\n\t\ta = (\n\t\t);\n\t\tisa = X;\n\t};\n"
      "\tplain = Ab_09./x;\n"
      "\tquoted = "
      "(\n\t\t\"a-b\",\n\t\t\"@rpath\",\n\t\t\"\",\n\t\t\"a//b\",\n\t\t\"\xC3\xA9\",\n\t);\n"
      "}\n",
      writeText(root));
}

// What the layout hooks change: a leading key, annotations, one-line values.
TEST(TextWriter, LayoutHooksAndOneLineValues) {
  struct Notes final : TextLayout {
    std::string_view leadingKey() const override { return "isa"; }
    void annotate(PieceOutput& out, std::string_view key, std::string_view value) const override {
      // Testing the key as well as the value shows that the hook gets both: "a" and "skip" hold
      // the same string, but only "a" is annotated.
      if (key != "skip" && value == "ID") out.put(" /* note */");
    }
  };
  Arena arena;
  TreeBuilder t{arena};
  const PlistValue object = t.dict({
      {"a", t.str("ID")},
      {"isa", t.str("X")},
      {"skip", t.str("ID")},
      {"z",
       t.dict({{"l", t.array({t.str("ID"), t.str("b")})}, {"e", t.array({})}, {"d", t.dict({})}})},
  });
  const Notes notes;
  for (bool oneLine : {true, false}) {
    StringSink sink;
    PieceOutput out(sink);
    // At depth 1 the entries are indented by two tabs and the closing brace by one, while the
    // opening brace gets none because it continues the current line. One-line output ignores the
    // depth but keeps the key order, the notes and the comma after the last list element.
    putTextValue(out, object, 1, oneLine, notes);
    ASSERT_EQ("", out.finish());
    EXPECT_EQ(oneLine ? "{isa = X; a = ID /* note */; skip = ID; z = {d = {}; e = (); l = (ID /* "
                        "note */, b, ); }; }"
                      : "{\n\t\tisa = X;\n\t\ta = ID /* note */;\n\t\tskip = ID;\n\t\tz = {\n"
                        "\t\t\td = {\n\t\t\t};\n\t\t\te = (\n\t\t\t);\n"
                        "\t\t\tl = (\n\t\t\t\tID /* note */,\n\t\t\t\tb,\n\t\t\t);\n\t\t};\n\t}",
              sink.text);
  }
}

// What the reader's own rules change on the way back, and the allowances for
// the kinds the text form carries only as GNUstep typed values.
TEST(TextWriter, WhatReadingBackChanges) {
  Arena arena;
  TreeBuilder t{arena};
  const PlistValue root = t.dict({
      {"array", t.array({t.str("a"), t.str(""), PlistValue{}, t.str("b")})},
      {"single", PlistValue::real(0.1f, true)},
      {"signed", PlistValue::signedInt(5)},
      {"negative", PlistValue::signedInt(-5)},
      {"date", PlistValue::date({978307200, 999})},
      {"uid", PlistValue::uid(7)},
      {"nan", PlistValue::real(std::nan(""))},
  });
  const std::string written = writeText(root);
  Result<PlistValue> back = readTextPlist(written, arena);
  ASSERT_EQ("", back.error) << written;
  const PlistValue want = t.dict({
      {"array", t.array({t.str("a"), t.str("b")})},  // empty strings in arrays are dropped
      {"single", PlistValue::real(static_cast<double>(0.1f))},
      {"signed", PlistValue::unsignedInt(5)},  // the text holds only the digits
      {"negative", PlistValue::signedInt(-5)},
      {"date", PlistValue::date({978307200, 0})},  // whole seconds
      {"uid", PlistValue::uid(7)},
  });
  // A NaN is unequal even to itself, so it is checked apart from the expected tree and then
  // blanked out.
  const PlistValue* nan = back.value.asDict()->find("nan");
  ASSERT_NE(nullptr, nan);
  EXPECT_TRUE(nan->kind == PlistKind::Real && std::isnan(nan->n.r));
  back.value.asDict()->set(arena, "nan", PlistValue{});
  // "no value" entries are left out, as the now empty "nan" shows.
  std::vector<PlistEntry> kept;
  for (const PlistEntry& e : back.value.asDict()->entries()) {
    if (!e.value.isNone()) kept.push_back(e);
  }
  EXPECT_TRUE(plistEqual(want, PlistValue::dict(makeDict(arena, kept))))
      << describePlist(back.value);

  // A root string is written alone on its line. Nothing follows it, so the
  // reader keeps it a string: the strings-file form needs more text after it.
  for (const char* text : {"a b", "ab", ""}) {
    const std::string rootString = writeText(t.str(text));
    Result<PlistValue> asDocument = readPropertyList(rootString, arena);
    ASSERT_EQ("", asDocument.error);
    EXPECT_TRUE(plistEqual(t.str(text), asDocument.value)) << describePlist(asDocument.value);
  }
}

TEST(TextWriter, DeepNestingIsWrittenWithoutRecursionAndCappedIndentation) {
  Arena arena;
  TreeBuilder t{arena};
  PlistValue v = t.str("x");
  constexpr std::size_t kDepth = 100'000;
  for (std::size_t k = 0; k < kDepth; ++k) v = t.array({v});
  const std::string written = writeText(v);
  // Each level takes one line to open and one to close, each with at most kMaxTextIndent tabs and
  // three more characters, such as "),", and a line break. Without the cap the tabs would grow
  // with the square of the depth, to about 10^10 here.
  EXPECT_LT(written.size(), kDepth * 2 * (kMaxTextIndent + 3));
  Result<PlistValue> back = readTextPlist(written, arena);
  ASSERT_EQ("", back.error);
  EXPECT_TRUE(plistEqual(v, back.value));
}

}  // namespace
}  // namespace fcl
