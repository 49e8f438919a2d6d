/*
 * Checks the rules behind Xcode's layout: how strings are quoted, when synchronized folders are
 * written in full, and how the two version signals are read from a parsed project. The quoting
 * test writes a one-entry dictionary under two layouts that differ only in their quoting, then
 * reads the Xcode form back. The folder rule takes its signals as bare numbers, while the last
 * test gets the same signals from project text. The tests share no state, as each tree lives in an
 * arena of its own.
 */
#include "project/xcode_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "plist/plist_reader.h"
#include "support/string_sink.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::StringSink;
using testing::TreeBuilder;

// Overrides nothing but the quoting, so a difference from a plain TextLayout in the cases below
// comes from the quoting rule and not from spacing or line breaks.
struct XcodeQuoted final : TextLayout {
  const TextQuoting& quoting() const override { return xcodeQuoting(); }
};

// `value` under the key `key`, written on one line in the layout `layout`.
std::string entryText(const TextLayout& layout, std::string_view key, std::string_view value) {
  Arena arena;
  TreeBuilder t{arena};
  StringSink sink;
  PieceOutput out(sink);
  putTextValue(out, t.dict({{key, t.str(value)}}), 0, true, layout);
  // An empty string means success. The sink's text is taken only after finish() has been called.
  EXPECT_EQ("", out.finish());
  return sink.text;
}

TEST(XcodeRules, QuotingOfKeysAndValues) {
  struct Case {
    std::string_view text;
    std::string_view xcode;  // as Xcode writes it
    std::string_view plain;  // as the plain text layout writes it
  };
  // A $ stays bare only in Xcode's form, and three underscores in a row need quotes only there:
  // a___ is quoted, __a__ is not. One slash is plain to both, two in a row are quoted by both. A
  // lone line feed is the odd case: Xcode's form keeps it raw between the quotes, yet escapes it
  // in a\n and \n\n.
  const Case cases[] = {
      {"$SRCROOT/../..", "$SRCROOT/../..", "\"$SRCROOT/../..\""},
      {"$", "$", "\"$\""},
      {"$BUILT_PRODUCTS_DIR/$CONTENTS_FOLDER_PATH/bin/mvim",
       "$BUILT_PRODUCTS_DIR/$CONTENTS_FOLDER_PATH/bin/mvim",
       "\"$BUILT_PRODUCTS_DIR/$CONTENTS_FOLDER_PATH/bin/mvim\""},
      {"Ab_09./x", "Ab_09./x", "Ab_09./x"},
      {"__a__", "__a__", "__a__"},
      {"___FILEHEADER___", "\"___FILEHEADER___\"", "___FILEHEADER___"},
      {"a___", "\"a___\"", "a___"},
      {"a//b", "\"a//b\"", "\"a//b\""},
      {"", "\"\"", "\"\""},
      {"$(inherited)", "\"$(inherited)\"", "\"$(inherited)\""},
      {"a-b", "\"a-b\"", "\"a-b\""},
      {"a:b", "\"a:b\"", "\"a:b\""},
      {"\xC3\xA9", "\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"\n", "\"\n\"", "\"\\n\""},
      {"\n\n", "\"\\n\\n\"", "\"\\n\\n\""},
      {"a\n", "\"a\\n\"", "\"a\\n\""},
      {"\r", "\"\\r\"", "\"\\r\""},
  };
  const XcodeQuoted xcode;
  const TextLayout plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ("{k = " + std::string(c.xcode) + "; }", entryText(xcode, "k", c.text));
    EXPECT_EQ("{k = " + std::string(c.plain) + "; }", entryText(plain, "k", c.text));
    // Keys follow the same rule.
    EXPECT_EQ("{" + std::string(c.xcode) + " = v; }", entryText(xcode, c.text, "v"));
    // What Xcode's quoting writes reads back as the same string.
    Arena arena;
    TreeBuilder t{arena};
    const std::string written = entryText(xcode, "k", c.text);  // the tree points into it
    auto back = readPropertyList(written, arena);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(plistEqual(t.dict({{"k", t.str(c.text)}}), back.value));
  }
}

// The layout of synchronized folders and the names of their exception sets.
TEST(XcodeRules, FoldersInFullFromFormat77OrFromXcode26BeforeFormat70) {
  struct Case {
    std::int64_t objectVersion;
    std::int64_t lastSwiftUpdateCheck;
    bool inFull;
  };
  // From 77 up the check does not matter, and from 70 to 76 even 2640 does not help. Below 70 the
  // check decides, with its edge at 2600: for version 54, 2599 gives false and 2620 true.
  const Case cases[] = {
      {77, 0, true},     {90, 1500, true}, {76, 2620, false}, {73, 2600, false},
      {70, 2640, false}, {69, 2600, true}, {54, 2620, true},  {54, 2599, false},
      {54, 1620, false}, {54, 0, false},   {0, 2600, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.inFull, writesFoldersInFull({c.objectVersion, c.lastSwiftUpdateCheck}))
        << c.objectVersion << " " << c.lastSwiftUpdateCheck;
  }
}

TEST(XcodeRules, SignalsAreReadFromTheVersionAndTheProjectObject) {
  struct Case {
    std::string_view text;
    std::int64_t objectVersion;
    std::int64_t lastSwiftUpdateCheck;
  };
  // A signal that cannot be read is 0 and leaves the other one alone: with rootObject = MISSING
  // the version is still 77. Text that is not a number, such as x7, and a root that is an array
  // also give 0.
  const Case cases[] = {
      {"{objectVersion = 54; rootObject = P; objects = {P = {isa = PBXProject; attributes = "
       "{LastSwiftUpdateCheck = 2620; LastUpgradeCheck = 2700; }; }; }; }",
       54, 2620},
      // LastUpgradeCheck is no signal; the project is the root object.
      {"{objectVersion = 54; rootObject = P; objects = {P = {isa = PBXProject; attributes = "
       "{LastUpgradeCheck = 2700; }; }; Q = {attributes = {LastSwiftUpdateCheck = 2620; }; }; }; }",
       54, 0},
      {"{objectVersion = 77; rootObject = MISSING; objects = {}; }", 77, 0},
      {"{objectVersion = x7; }", 0, 0},
      {"(a)", 0, 0},
  };
  for (const Case& c : cases) {
    Arena arena;
    auto read = readPropertyList(c.text, arena);
    ASSERT_TRUE(read.ok()) << read.error;
    const XcodeSignals signals = xcodeSignalsOf(read.value);
    EXPECT_EQ(c.objectVersion, signals.objectVersion) << c.text;
    EXPECT_EQ(c.lastSwiftUpdateCheck, signals.lastSwiftUpdateCheck) << c.text;
  }
}

}  // namespace
}  // namespace fcl
