// The Xcode layout on the project files of the corpus that Xcode itself last
// saved: unchanged, they are written back byte for byte; patched, only the
// patched lines differ.
#include "project/xcode_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plist/plist_reader.h"
#include "project/patch.h"
#include "support/fake_system.h"
#include "support/line_diff.h"
#include "support/scratch.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::FakeWorld;
using testing::TreeBuilder;

struct StringSink final : ByteSink {
  std::string text;
  std::string write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
};

// Each file with the name of the .xcodeproj folder it came from.
struct CorpusFile {
  const char* file;
  const char* project;
};
constexpr CorpusFile kXcodeSaved[] = {
    {"cocos2d-libs", "cocos2d_libs"},
    {"ddg-ios", "DuckDuckGo-iOS"},
    {"ddg-macos-browser", "DuckDuckGo-macOS"},
    {"firestore-example", "Firestore"},
    {"flutter-gallery-ios-runner", "Runner"},
    {"matrix-ios-sdk", "MatrixSDK"},
    {"netnewswire", "NetNewsWire"},
};

std::string corpusText(const CorpusFile& c) {
  return testing::readWholeFile(std::string(FCL_CORPUS_DIR) + "/" + c.file + ".pbxproj");
}

std::string writeXcode(const PlistValue& root, std::string_view project) {
  StringSink sink;
  EXPECT_EQ("", writeXcodeProject(sink, root, project));
  EXPECT_EQ(sink.text.size(), xcodeProjectLength(root, project));
  return sink.text;
}

// "line N: <want> | <got>" for the first line that differs; "" when equal.
std::string firstDifference(std::string_view want, std::string_view got) {
  const auto a = testing::splitLines(want);
  const auto b = testing::splitLines(got);
  for (std::size_t k = 0; k < a.size() || k < b.size(); ++k) {
    std::string_view x = k < a.size() ? a[k] : "<end>";
    std::string_view y = k < b.size() ? b[k] : "<end>";
    if (x != y) return "line " + std::to_string(k + 1) + ":\n  " + std::string(x) + "\n  " + std::string(y);
  }
  return want == got ? "" : "final line feed";
}

TEST(XcodeWriter, ProjectNameIsTheProjectFolderLessItsExtension) {
  EXPECT_EQ("Game", projectNameOf("/a/jsb-default/Game.xcodeproj/project.pbxproj"));
  EXPECT_EQ("My App", projectNameOf("My App.xcodeproj/project.pbxproj"));
  EXPECT_EQ("plain", projectNameOf("/x/plain/project.pbxproj"));
  EXPECT_EQ("", projectNameOf("project.pbxproj"));
}

TEST(XcodeCorpus, UnchangedProjectIsWrittenBackByteForByte) {
  for (const CorpusFile& c : kXcodeSaved) {
    SCOPED_TRACE(c.file);
    const std::string input = corpusText(c);
    ASSERT_FALSE(input.empty());
    Arena arena;
    auto read = readPropertyList(input, arena);
    ASSERT_TRUE(read.ok()) << read.error;
    const std::string written = writeXcode(read.value, c.project);
    EXPECT_TRUE(written == input) << firstDifference(input, written);
  }
}

}  // namespace
}  // namespace fcl
