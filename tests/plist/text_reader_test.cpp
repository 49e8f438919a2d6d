/*
 * Parses text property lists from tables that pair an input with the tree or the exact error it
 * must give. For trees, expectTrees reads the input into one arena, builds the wanted value in
 * another and compares the two by plistEqual, so where the bytes are stored plays no part.
 * Separate tests look at string storage, the nesting limit and a corpus file. The last two call
 * readPropertyList, which chooses between the text and XML forms before parsing.
 */
#include "plist/text_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plist/plist_reader.h"
#include "plist/xml_reader.h"
#include "support/corpus.h"

namespace fcl {
namespace {

using namespace std::string_literals;

// Builds expected trees in its own arena.
struct Tree {
  // Has to outlive the values made below. The helpers copy bytes into it first, so an expected
  // string does not depend on the temporary it was built from.
  Arena arena;
  PlistValue s(std::string_view bytes) { return PlistValue::string(arena.copy(bytes)); }
  PlistValue data(std::string_view bytes) { return PlistValue::data(arena.copy(bytes)); }
  PlistValue a(std::vector<PlistValue> items) { return PlistValue::array(makeArray(arena, items)); }
  PlistValue d(std::vector<PlistEntry> entries) {
    return PlistValue::dict(makeDict(arena, entries));
  }
};

// The wanted value is a function rather than a finished tree, because its nodes need an arena that
// is still alive at the comparison. expectTrees supplies one per case.
struct TreeCase {
  std::string input;
  std::function<PlistValue(Tree&)> want;
};

// A read error ends the helper at once, since ASSERT_EQ returns from it, and the rest of that
// table is not run. A tree that differs only fails its own case and the loop goes on.
void expectTrees(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.input);
    Arena arena;
    Result<PlistValue> got = readTextPlist(c.input, arena);
    ASSERT_EQ("", got.error);
    Tree tree;
    PlistValue want = c.want(tree);
    EXPECT_TRUE(plistEqual(want, got.value))
        << "want " << describePlist(want) << "\n got " << describePlist(got.value);
  }
}

// The text as UTF-16, with or without a byte order mark.
std::string utf16(std::u16string_view text, bool bigEndian, bool bom) {
  std::string out;
  if (bom) out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    // U+20AC splits into 0x20 and 0xAC: big-endian writes 20 AC, little-endian AC 20. Units are
    // copied one by one with no pairing of surrogates, so a caller can also produce malformed
    // UTF-16.
    char hi = static_cast<char>(u >> 8);
    char lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// A key without a value stands for itself, a repeated key keeps its last value, and arrays drop
// empty strings and treat commas as optional. A slash may be part of an unquoted string, so a
// block comment directly after abc belongs to the string, while after a space it is a comment. A
// carriage return ends a line comment, and the bytes 0x0B and 0x08 are skipped like spaces.
TEST(TextReader, ScalarsDictionariesAndArrays) {
  expectTrees({
      {"// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tisa = PBXBuildFile;\n}",
       [](Tree& t) { return t.d({{"archiveVersion", t.s("1")}, {"isa", t.s("PBXBuildFile")}}); }},
      {"{ a; }", [](Tree& t) { return t.d({{"a", t.s("a")}}); }},
      {"{ \"quoted key\" ; }", [](Tree& t) { return t.d({{"quoted key", t.s("quoted key")}}); }},
      {"{ k = b; k = c; }", [](Tree& t) { return t.d({{"k", t.s("c")}}); }},
      {"{ \"a b\" = \"x\ny\"; }", [](Tree& t) { return t.d({{"a b", t.s("x\ny")}}); }},
      {"( \"\", x, )", [](Tree& t) { return t.a({t.s("x")}); }},
      {"(x y)", [](Tree& t) { return t.a({t.s("x"), t.s("y")}); }},
      {"(,,a,,(b){c=d;}\"\",)",
       [](Tree& t) { return t.a({t.s("a"), t.a({t.s("b")}), t.d({{"c", t.s("d")}})}); }},
      {"({}())", [](Tree& t) { return t.a({t.d({}), t.a({})}); }},
      {"{ path = abc/*c*/; }", [](Tree& t) { return t.d({{"path", t.s("abc/*c*/")}}); }},
      {"{ path = abc /*c*/; }", [](Tree& t) { return t.d({{"path", t.s("abc")}}); }},
      {"/*/{a=b;}", [](Tree& t) { return t.d({{"a", t.s("b")}}); }},
      {"{a=b;}// tail", [](Tree& t) { return t.d({{"a", t.s("b")}}); }},
      {"{a //c\r=/**/b\x0B\x08;}", [](Tree& t) { return t.d({{"a", t.s("b")}}); }},
      {"", [](Tree& t) { return t.d({}); }},
      {" \t\r\n\f", [](Tree& t) { return t.d({}); }},
      {"// only\n/* comments */", [](Tree& t) { return t.d({}); }},
      {"abc", [](Tree& t) { return t.s("abc"); }},
      {" \"x\" ", [](Tree& t) { return t.s("x"); }},
      {"(a)", [](Tree& t) { return t.a({t.s("a")}); }},
      // Characters above U+00FF and invalid bytes belong to unquoted strings.
      {"{ k = a\xE2\x82\xAC\xF0\x9F\x98\x80!#$%&*+-.:?@^_|~b; }",
       [](Tree& t) { return t.d({{"k", t.s("a\xE2\x82\xAC\xF0\x9F\x98\x80!#$%&*+-.:?@^_|~b")}}); }},
      {"{ k = a\xFF\xC3" "b\x80; }", [](Tree& t) { return t.d({{"k", t.s("a\xFF\xC3" "b\x80")}}); }},
      {"{ k = \"\xFF\xC3\xA9\"; }", [](Tree& t) { return t.d({{"k", t.s("\xFF\xC3\xA9")}}); }},
  });
}

TEST(TextReader, QuotedStringEscapes) {
  expectTrees({
      {R"("\351")", [](Tree& t) { return t.s("\xC3\xA9"); }},
      {R"("\q")", [](Tree& t) { return t.s("q"); }},
      {R"("\x41")", [](Tree& t) { return t.s("A"); }},
      {R"("\x4142")", [](Tree& t) { return t.s("A42"); }},
      {R"("\a\b\f\n\r\t\v\"\\")", [](Tree& t) { return t.s("\a\b\f\n\r\t\v\"\\"); }},
      {R"("\u00e9\U20AC\u41")", [](Tree& t) { return t.s("\xC3\xA9\xE2\x82\xAC" "A"); }},
      {R"("\uD800|\udfff")", [](Tree& t) { return t.s("\xEF\xBF\xBD|\xEF\xBF\xBD"); }},
      {R"("\777\1234\08")", [](Tree& t) { return t.s("\xC7\xBFS4\0" "8"s); }},
      {R"("\x\xG\u\8")", [](Tree& t) { return t.s("\0\0G\0" "8"s); }},
      {"\"\\\xC3\xA9\"", [](Tree& t) { return t.s("\xC3\xA9"); }},
  });
}

// Blanks between hex digits are skipped even inside a pair, as are U+2028 and U+2029, so c and 3
// still form 0xC3. Base64 text also drops blanks and dashes: the last case shrinks to aGk=, which
// is hi.
TEST(TextReader, DataAndGnustepValues) {
  expectTrees({
      {"<0fA1 b2\t\r\n\xE2\x80\xA8" "c\xE2\x80\xA9" "3>",
       [](Tree& t) { return t.data("\x0f\xa1\xb2\xc3"); }},
      {"<>", [](Tree& t) { return t.data(""); }},
      {"<0 0>", [](Tree& t) { return t.data("\0"s); }},
      {"(<*BYES>, <*BNO>, <*B\"Y\">, <*I-5>, <*I18446744073709551615>, <*I\"12\">, <*I-0>)",
       [](Tree& t) {
         // The sign decides the kind of integer: digits alone give an unsigned value, up to 2^64 -
         // 1, while a leading minus gives a signed one, even for -0.
         return t.a({PlistValue::boolean(true), PlistValue::boolean(false),
                     PlistValue::boolean(true), PlistValue::signedInt(-5),
                     PlistValue::unsignedInt(18446744073709551615u), PlistValue::unsignedInt(12),
                     PlistValue::signedInt(0)});
       }},
      {"(<*R1.5>, <*R\"-2e3\">, <*R1e-400>, <*R4e-320>)",
       [](Tree& t) {
         // Underflow is accepted although overflow is an error: 1e-400 is below the smallest
         // double and reads as 0, and 4e-320 is kept as a subnormal.
         return t.a({PlistValue::real(1.5), PlistValue::real(-2000), PlistValue::real(0),
                     PlistValue::real(4e-320)});
       }},
      {"(<*D2001-01-01 00:00:00 +0000>, <*D\"2024-02-29 23:30:00 -0130\">, "
       "<*D2024-03-01 1:02:03 +0100>)",
       [](Tree& t) {
         // Seconds since 1970 in UTC, so the zone is subtracted. 23:30 at -0130 becomes 01:00 on 1
         // March, 1709251200 + 3600; 1:02:03 at +0100 becomes 00:02:03, 1709251200 + 123.
         return t.a({PlistValue::date({978307200, 0}), PlistValue::date({1709254800, 0}),
                     PlistValue::date({1709251323, 0})});
       }},
      {"(<[ aGVs\nbG8= ]>, <[]>, <[aGk=]>, <[-a-G-k-=-]>)",
       [](Tree& t) { return t.a({t.data("hello"), t.data(""), t.data("hi"), t.data("hi")}); }},
  });
}

// A dictionary whose only key is CF$UID becomes a uid when it closes, the root included. Until a
// typed value has been read, the entry must be a string of decimal digits that fits 64 bits;
// afterwards it must be a typed integer, whose bits are taken as unsigned, so -1 becomes 2^64 - 1.
// Duplicates merge before the check, so two CF$UID entries still count as one key.
TEST(TextReader, UidRuleFollowsTheFormFlag) {
  expectTrees({
      {"{ o = { CF$UID = 7; }; }", [](Tree& t) { return t.d({{"o", PlistValue::uid(7)}}); }},
      {"{ o = { CF$UID = 18446744073709551615; }; }",
       [](Tree& t) { return t.d({{"o", PlistValue::uid(18446744073709551615u)}}); }},
      // A typed value earlier in the file turns the form flag: strings no longer count.
      {"{ g = <*I1>; o = { CF$UID = 7; }; }",
       [](Tree& t) {
         return t.d({{"g", PlistValue::unsignedInt(1)}, {"o", t.d({{"CF$UID", t.s("7")}})}});
       }},
      {"{ g = <[]>; o = { CF$UID = 7; }; }",
       [](Tree& t) { return t.d({{"g", t.data("")}, {"o", t.d({{"CF$UID", t.s("7")}})}}); }},
      // The rule applies when the dictionary closes, before the later typed value.
      {"{ o = { CF$UID = 7; }; g = <*BY>; }",
       [](Tree& t) { return t.d({{"g", PlistValue::boolean(true)}, {"o", PlistValue::uid(7)}}); }},
      {"{ o = { CF$UID = <*I-1>; }; }",
       [](Tree& t) { return t.d({{"o", PlistValue::uid(18446744073709551615u)}}); }},
      {"{ CF$UID = 1; CF$UID = 2; }", [](Tree&) { return PlistValue::uid(2); }},
      {"{ a = { CF$UID = 18446744073709551616; }; b = { CF$UID = 7; x = y; };"
       " c = { CF$UID = -7; }; d = { CF$UID = (7); }; e = { CF$UID = \"\"; }; }",
       [](Tree& t) {
         // Dictionaries the rule must leave alone: 2^64 is one past the largest uid, and the
         // others have a second key, a minus sign, an array as the value, and an empty string.
         return t.d({{"a", t.d({{"CF$UID", t.s("18446744073709551616")}})},
                     {"b", t.d({{"CF$UID", t.s("7")}, {"x", t.s("y")}})},
                     {"c", t.d({{"CF$UID", t.s("-7")}})},
                     {"d", t.d({{"CF$UID", t.a({t.s("7")})}})},
                     {"e", t.d({{"CF$UID", t.s("")}})}});
       }},
  });
}

// Top-level pairs without braces form a dictionary. A stray closing brace ends it and what follows
// is not looked at, whereas text after a braced root is reported as garbage in the error table.
TEST(TextReader, StringsFileForm) {
  expectTrees({
      {"a = b; \"c\" = \"d\";\n// x\ne;",
       [](Tree& t) { return t.d({{"a", t.s("b")}, {"c", t.s("d")}, {"e", t.s("e")}}); }},
      {"a = b; } garbage ))", [](Tree& t) { return t.d({{"a", t.s("b")}}); }},
      {"a = (x); b = {c=d;};",
       [](Tree& t) { return t.d({{"a", t.a({t.s("x")})}, {"b", t.d({{"c", t.s("d")}})}}); }},
      {"CF$UID = 7;", [](Tree&) { return PlistValue::uid(7); }},
  });
}

// Without a mark, the text starts with 7B 00 or 00 7B, and the zero byte beside the opening brace
// gives the byte order away. U+1F600 takes two UTF-16 units, so it checks that a surrogate pair is
// joined into one four-byte sequence.
TEST(TextReader, EncodingsByTheFirstBytes) {
  const std::u16string text = u"{a=\"\u00e9\u20ac\U0001F600\";}";
  const std::string utf8 = "{a=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\";}";
  std::vector<TreeCase> cases;
  auto want = [](Tree& t) { return t.d({{"a", t.s("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")}}); };
  for (bool bigEndian : {false, true}) {
    for (bool bom : {false, true}) cases.push_back({utf16(text, bigEndian, bom), want});
  }
  cases.push_back({"\xEF\xBB\xBF" + utf8, want});
  cases.push_back({"\xFF\xFE", [](Tree& t) { return t.d({}); }});
  // Unpaired surrogates: a lone high, a lone low, a high followed by a non-surrogate.
  std::u16string unpaired = u"(x";
  unpaired += {char16_t(0xD800), u' ', char16_t(0xDC00), char16_t(0xD83D), u'y', u')'};
  cases.push_back({utf16(unpaired, false, true), [](Tree& t) {
                     return t.a({t.s("x\xEF\xBF\xBD"), t.s("\xEF\xBF\xBD\xEF\xBF\xBDy")});
                   }});
  expectTrees(cases);
}

TEST(TextReader, LargeDictionariesSortLikeMakeDictAndKeepTheLaterKey) {
  // Keys that share eight-byte prefixes, differ only in length, or hold bytes
  // above 0x7F; each appears twice, and the later value must win.
  const std::vector<std::string> keys = {
      "k",           "kA",          "k\xC3\xA9",    "K",           "prefix12",    "prefix12_a",
      "prefix12_b",  "prefix12\x01", "prefix1",     "\xE2\x82\xAC", "0123456789AB", "0123456789AA",
      "longkey_with_more_than_sixteen_bytes_1", "longkey_with_more_than_sixteen_bytes_0", "z", "",
  };
  std::string input = "{";
  std::vector<std::pair<std::string, std::string>> readOrder;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // Multiplying by 7 visits each of the 16 keys once per round in a mixed order, because 7 and
      // 16 share no factor; a list whose length is a multiple of 7 would skip keys. Round 0 starts
      // at indexes 0, 7, 14 and round 1 at 3, 10, 1.
      const std::string& key = keys[(k * 7 + static_cast<std::size_t>(round) * 3) % keys.size()];
      // Values are numbered in reading order, v0 to v31, so a wrong winner shows. The key k is
      // read with v0 and again with v27, and v27 must remain.
      std::string value = "v";
      value += std::to_string(readOrder.size());
      input.append("\"").append(key).append("\" = ").append(value).append(";\n");
      readOrder.emplace_back(key, value);
    }
  }
  input += "}";
  expectTrees({{input, [&](Tree& t) {
                  std::vector<PlistEntry> pairs;
                  for (const auto& [key, value] : readOrder) {
                    pairs.push_back({t.arena.copy(key), t.s(value)});
                  }
                  return PlistValue::dict(makeDict(t.arena, pairs));
                }}});
}

// An unescaped string is a view into the text passed to readTextPlist, so that text has to live as
// long as the tree. An escape changes the bytes, so the value of c must be stored elsewhere.
TEST(TextReader, StringsWithoutEscapesPointIntoTheInput) {
  const std::string input = "{ a = abc; b = \"q\"; c = \"e\\n\"; }";
  Arena arena;
  Result<PlistValue> got = readTextPlist(input, arena);
  ASSERT_EQ("", got.error);
  auto inInput = [&](const char* key) {
    std::string_view bytes = got.value.asDict()->find(key)->bytesView();
    return bytes.data() >= input.data() && bytes.data() < input.data() + input.size();
  };
  EXPECT_TRUE(inInput("a"));
  EXPECT_TRUE(inInput("b"));
  EXPECT_FALSE(inInput("c"));
  EXPECT_EQ("e\n", got.value.asDict()->find("c")->bytesView());
}

// Lines and characters count from 0. A missing = or ; is reported just past the character found
// instead: in { a = b } the closing brace is at 8 and the error says 9. A character that cannot
// start a value is reported at its own position, and an unclosed block comment at the place where
// it began.
TEST(TextReader, ErrorsWithTheirPositions) {
  struct Case {
    std::string input;
    std::string want;  // after "plist: error parsing text property list: "
  };
  const std::string unquoted =
      "invalid unquoted string (found an unquoted character that should be quoted?)";
  const Case cases[] = {
      {"{ a = b }", "missing ; in dictionary at line 0 character 9"},
      {"{\r\n a = b }", "missing ; in dictionary at line 1 character 8"},
      {"{ a = b; c", "missing = in dictionary at line 0 character 10"},
      {"{ a = ", "missing ; in dictionary at line 0 character 6"},
      {"{ a b }", "missing = in dictionary at line 0 character 5"},
      {"{ k = ab\xC3\xA9; }", "missing ; in dictionary at line 0 character 10"},
      {"{ ab\xC3\xA9 = x; }", "missing = in dictionary at line 0 character 6"},
      {"{\n}\n/* open", "unexpected eof in block comment at line 2 character 0"},
      {"{} /* x", "unexpected eof in block comment at line 0 character 3"},
      {"(\"abc", "unexpected eof in quoted string at line 0 character 5"},
      {"(\"a\\\"", "unexpected eof in quoted string at line 0 character 5"},
      {"{ a = b;\n", "unexpected eof in dictionary at line 1 character 0"},
      {"( a", "unexpected eof in array at line 0 character 3"},
      {"{ ; }", unquoted + " at line 0 character 2"},
      {"{ a = ; }", unquoted + " at line 0 character 6"},
      {"( } )", unquoted + " at line 0 character 2"},
      {"{ <a> = b; }", unquoted + " at line 0 character 2"},
      {"{ k = \xC3\xA9; }", unquoted + " at line 0 character 6"},
      {"\x7F", unquoted + " at line 0 character 0"},
      {"\0"s, unquoted + " at line 0 character 0"},
      {"<0a", "unexpected eof in data at line 0 character 3"},
      {"(<0a1>)", "uneven number of hex digits in data at line 0 character 6"},
      {"<0g>", "unexpected hex digit `g' at line 0 character 3"},
      {"<0\x0B" "0>", "unexpected hex digit `\x0B' at line 0 character 3"},
      {"<\xFF>", "unexpected hex digit `\xEF\xBF\xBD' at line 0 character 2"},
      {"<\xE2\x82\xAC>", "unexpected hex digit `\xE2\x82\xAC' at line 0 character 4"},
      {"<*", "invalid GNUStep extended value at line 0 character 2"},
      {"(<*>)", "invalid GNUStep extended value at line 0 character 4"},
      {"<*Q1>", "unknown GNUStep extended value type `Q' at line 0 character 3"},
      {"<*\xC3\xA9>", "unknown GNUStep extended value type `\xC3\xA9' at line 0 character 4"},
      {"<*I12", "unterminated GNUStep extended value at line 0 character 5"},
      {"(<*I>)", "empty GNUStep extended value at line 0 character 4"},
      {"<*I\">", "empty GNUStep extended value at line 0 character 4"},
      {"(<*I\"\">)", "empty GNUStep extended value between quotes at line 0 character 6"},
      {"<*B\"\">", "empty GNUStep extended value between quotes at line 0 character 5"},
      {"<*Iabc>", "invalid integer `abc'"},
      {"<*I 5>", "invalid integer ` 5'"},
      {"<*I+5>", "invalid integer `+5'"},
      {"<*I99999999999999999999>", "integer out of range `99999999999999999999'"},
      {"<*I-9223372036854775809>", "integer out of range `-9223372036854775809'"},
      {"<*R1.5x>", "invalid real `1.5x'"},
      {"<*R1e999>", "real out of range `1e999'"},
      {"<*R\"\">", "invalid real `'"},
      {"<*D2020-13-01 00:00:00 +0000>",
       "invalid GNUStep date `2020-13-01 00:00:00 +0000' (want YYYY-MM-DD HH:MM:SS +ZZZZ)"
       " at line 0 character 29"},
      {"<*D2023-02-29 00:00:00 +0000>",
       "invalid GNUStep date `2023-02-29 00:00:00 +0000' (want YYYY-MM-DD HH:MM:SS +ZZZZ)"
       " at line 0 character 29"},
      {"<[aGk=>", "invalid GNUStep base64 data (expected ']') at line 0 character 7"},
      {"<[aGk=]x", "invalid GNUStep base64 data (expected '>') at line 0 character 8"},
      {"<[aGk=]", "invalid GNUStep base64 data (expected '>') at line 0 character 7"},
      {"<[abc]>", "invalid GNUStep base64 data: length 3 is not a multiple of 4"
                  " at line 0 character 7"},
      {"<[a=bc]>", "invalid GNUStep base64 data: padding inside the data at offset 1"
                   " at line 0 character 8"},
      {"{} x", "garbage after end of document at line 0 character 3"},
      {"()\n)", "garbage after end of document at line 1 character 0"},
      {"<00> x = y;", "garbage after end of document at line 0 character 5"},
      // A string followed by more text is read again as a strings file.
      {"a = b; c", "missing = in dictionary at line 0 character 8"},
      {"a = b c = d;", "missing ; in dictionary at line 0 character 7"},
      {"\"abc\" garbage )", "missing = in dictionary at line 0 character 7"},
      {"\xFF\xFE{\0a"s, "truncated utf16"},
      {"\0{\0"s, "truncated utf16"},
      // Positions count bytes of the decoded UTF-8, not UTF-16 units.
      {utf16(u"(\u20ac }", false, true), unquoted + " at line 0 character 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Arena arena;
    Result<PlistValue> got = readTextPlist(c.input, arena);
    EXPECT_EQ("plist: error parsing text property list: " + c.want, got.error);
  }
}

// With kDepth open parentheses the reader gets to the end of the text and reports that; one more
// is refused at its own position, 500000 counted from 0.
TEST(TextReader, DeepNestingNeverRecursesAndStopsAtTheLimit) {
  constexpr std::size_t kDepth = kMaxNestingDepth;
  {
    Arena arena;
    Result<PlistValue> got = readTextPlist(std::string(kDepth, '('), arena);
    EXPECT_EQ("plist: error parsing text property list: unexpected eof in array at line 0 "
              "character 500000",
              got.error);
    got = readTextPlist(std::string(kDepth + 1, '('), arena);
    EXPECT_EQ("plist: error parsing text property list: nested more than 500000 levels deep at "
              "line 0 character 500000",
              got.error);
  }
  {
    std::string input;
    // Three characters a level give position 1,500,000. The innermost value is missing, which is
    // reported as a missing semicolon.
    for (std::size_t k = 0; k < kDepth; ++k) input += "{a=";
    Arena arena;
    Result<PlistValue> got = readTextPlist(input, arena);
    EXPECT_EQ("plist: error parsing text property list: missing ; in dictionary at line 0 "
              "character 1500000",
              got.error);
  }
  {
    const std::string input = std::string(kDepth, '(') + "x" + std::string(kDepth, ')');
    Arena arena;
    Result<PlistValue> got = readTextPlist(input, arena);
    ASSERT_EQ("", got.error);
    std::size_t depth = 0;
    // Goes down with a loop, so the check itself needs no deep call stack. The size is asserted
    // before items[0] is touched, as an empty array has no first element.
    PlistValue v = got.value;
    while (v.kind == PlistKind::Array) {
      ASSERT_EQ(1u, v.asArray()->size);
      v = v.asArray()->items[0];
      ++depth;
    }
    EXPECT_EQ(kDepth, depth);
    EXPECT_EQ("x", v.bytesView());
  }
}

TEST(TextReader, CorpusFileWithEveryLatin1CodePoint) {
  FCL_SKIP_WITHOUT_CORPUS();
  std::ifstream in(std::string(FCL_CORPUS_DIR) + "/tuist-buildsettings-unicode.pbxproj",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  Arena arena;
  Result<PlistValue> got = readTextPlist(text, arena);
  ASSERT_EQ("", got.error);
  int checked = 0;
  for (const PlistEntry& object : got.value.asDict()->find("objects")->asDict()->entries()) {
    const PlistValue* settings = object.value.asDict()->find("buildSettings");
    // The null test has to come first, because the second half dereferences settings.
    if (settings == nullptr || settings->asDict()->find("singleEscape") == nullptr) continue;
    const PlistDict& d = *settings->asDict();
    EXPECT_EQ("\\", d.find("singleEscape")->bytesView());
    EXPECT_EQ("a\\na", d.find("a_escapedNewLine_a")->bytesView());
    EXPECT_EQ("", d.find("empty")->bytesView());
    for (unsigned cp = 0x20; cp <= 0xFF; ++cp) {
      char key[40];
      std::snprintf(key, sizeof key, "unicode_scalar_codepoint_%02X", cp);
      std::string want;
      // Encodes the code point by hand, one byte below 0x80 and two from there on, which is enough
      // up to 0x7FF. For 0xE9, the shift gives 3 and so C3, and the low six bits are 0x29 and so
      // A9.
      if (cp < 0x80) {
        want += static_cast<char>(cp);
      } else {
        want += static_cast<char>(0xC0 | (cp >> 6));
        want += static_cast<char>(0x80 | (cp & 0x3F));
      }
      const PlistValue* value = d.find(key);
      ASSERT_NE(nullptr, value) << key;
      EXPECT_EQ(want, value->bytesView()) << key;
      ++checked;
    }
  }
  // Without this the test would pass when no object has the expected keys; each one that does adds
  // 224, for 0x20 to 0xFF.
  EXPECT_GT(checked, 0);
}

// An angle-bracketed word does not by itself make a document XML: neither the group tag nor the
// dict tag in the later string may divert it from the text reader.
TEST(FormDetection, TextWithNonPlistTagInQuotesIsReadAsText) {
  const std::string input = "// !$*UTF8*$!\n{ a = \"<group>\"; b = (\"<dict>x\"); }";
  Arena arena;
  Result<PlistValue> got = readPropertyList(input, arena);
  ASSERT_EQ("", got.error);
  ASSERT_NE(nullptr, got.value.asDict());
  EXPECT_EQ("<group>", got.value.asDict()->find("a")->bytesView());
}

TEST(FormDetection, TextWithPlistElementTagIsReadAsXml) {
  Arena arena;
  Result<PlistValue> got = readPropertyList("{ a = \"<string>\"; }", arena);
  // Searching with rfind from position 0 can only match at the start, so 0 means the error begins
  // with the XML prefix, even though the tag sat inside quotes.
  EXPECT_EQ(0u, got.error.rfind("plist: error parsing XML property list: ", 0)) << got.error;
}

}  // namespace
}  // namespace fcl
