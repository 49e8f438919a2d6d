// Inputs the fuzzers found, or that stand for a class of hostile input: each
// reads to a tree that writes and reads back, or ends in a reader error.
#include <gtest/gtest.h>

#include <filesystem>

#include "plist/plist_reader.h"
#include "plist/text_writer.h"
#include "plist/xml_writer.h"
#include "support/binary_plist_builder.h"
#include "support/scratch.h"

namespace fcl {
namespace {

struct StringSink final : ByteSink {
  std::string text;
  std::string write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
};

TEST(FuzzRegressions, EveryKeptInputReadsOrFailsCleanly) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(FCL_SOURCE_DIR) + "/fuzz/regressions")) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const std::string bytes = testing::readWholeFile(entry.path().string());
    Arena arena;
    Result<PlistValue> r = readPropertyList(bytes, arena);
    if (!r.ok()) {
      EXPECT_EQ(0u, r.error.rfind("plist: error parsing ", 0)) << r.error;
      continue;
    }
    StringSink sink;
    ASSERT_EQ("", writeXmlPlist(sink, r.value));
    Result<PlistValue> back = readPropertyList(sink.text, arena);
    EXPECT_EQ("", back.error);
  }
  EXPECT_GE(files, 2);
}

// A date outside the years 0001 to 9999 (UTC) has no four-digit year for the
// XML and text forms to write, so every reader refuses it; one inside reads,
// and what each writer makes of it reads back as the same instant. (A binary
// date 2^38 seconds after 2001 once read, and the XML written of it did not.)
TEST(FuzzRegressions, DatesOutsideTheFourDigitYearsAreRefusedInEveryForm) {
  auto binary = [](double since2001) {
    testing::BplistBuilder b;
    return b.build(b.date(since2001));
  };
  auto xml = [](std::string_view date) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><date>" +
           std::string(date) + "</date></plist>";
  };
  auto text = [](std::string_view date) { return "{ d = <*D" + std::string(date) + ">; }"; };
  constexpr std::int64_t kFirst = -62135596800;   // 0001-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;    // 9999-12-31T23:59:59Z
  constexpr double kFirstSince2001 = -63113904000;
  constexpr double kLastSince2001 = 252423993599;
  struct Case {
    std::string document;
    std::int64_t seconds;  // when it reads
    std::string error;     // when it is refused
  };
  const std::string binaryError =
      "plist: error parsing binary property list: date@0x8 is out of range";
  auto xmlError = [](std::string_view date) {
    return "plist: error parsing XML property list: invalid date \"" + std::string(date) +
           "\" (expected RFC 3339, e.g. 2001-01-01T00:00:00Z)";
  };
  const Case cases[] = {
      {binary(kFirstSince2001), kFirst, ""},
      {binary(kLastSince2001 + 0.75), kLast, ""},
      {binary(kFirstSince2001 - 0.25), 0, binaryError},
      {binary(kLastSince2001 + 1), 0, binaryError},
      {binary(274877906944.0), 0, binaryError},  // 2^38: the year 10711
      {binary(-1e12), 0, binaryError},           // a negative year
      {binary(-4.5e18), 0, binaryError},
      {xml("0001-01-01T00:00:00Z"), kFirst, ""},
      {xml("9999-12-31T23:59:59Z"), kLast, ""},
      {xml("0001-01-01T00:59:59+01:00"), 0, xmlError("0001-01-01T00:59:59+01:00")},
      {xml("0000-06-01T00:00:00Z"), 0, xmlError("0000-06-01T00:00:00Z")},
      {xml("9999-12-31T23:59:59-00:01"), 0, xmlError("9999-12-31T23:59:59-00:01")},
      {text("0001-01-01 01:00:00 +0100"), kFirst, ""},
      {text("9999-12-31 23:59:59 +0000"), kLast, ""},
      {text("0000-12-31 23:59:59 +0000"), 0, "refused"},
      {text("9999-12-31 23:00:00 -0100"), 0, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Arena arena;
    Result<PlistValue> r = readPropertyList(c.document, arena);
    if (!c.error.empty()) {
      if (c.error == "refused") {
        EXPECT_EQ(0u, r.error.rfind("plist: error parsing text property list: ", 0)) << r.error;
        EXPECT_NE(std::string::npos, r.error.find("invalid GNUStep date `")) << r.error;
      } else {
        EXPECT_EQ(c.error, r.error);
      }
      continue;
    }
    ASSERT_EQ("", r.error);
    const PlistValue* date = &r.value;
    if (r.value.kind == PlistKind::Dict) date = r.value.asDict()->find("d");
    ASSERT_NE(nullptr, date);
    ASSERT_EQ(PlistKind::Date, date->kind);
    EXPECT_EQ(c.seconds, date->dateValue().seconds);
    StringSink asXml;
    ASSERT_EQ("", writeXmlPlist(asXml, *date));
    StringSink asText;
    ASSERT_EQ("", writeTextPlist(asText, r.value));
    for (const std::string* written : {&asXml.text, &asText.text}) {
      SCOPED_TRACE(*written);
      Result<PlistValue> back = readPropertyList(*written, arena);
      ASSERT_EQ("", back.error);
      const PlistValue* again = &back.value;
      if (back.value.kind == PlistKind::Dict) again = back.value.asDict()->find("d");
      ASSERT_NE(nullptr, again);
      EXPECT_EQ(c.seconds, again->dateValue().seconds);
    }
  }
}

}  // namespace
}  // namespace fcl
