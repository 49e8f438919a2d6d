// Inputs the fuzzers found, or that stand for a class of hostile input: each
// reads to a tree that writes and reads back, or ends in a reader error.
#include <gtest/gtest.h>

#include <filesystem>

#include "plist/plist_reader.h"
#include "plist/xml_writer.h"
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

}  // namespace
}  // namespace fcl
