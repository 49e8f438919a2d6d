// The Xcode layout on the project files of the corpus that Xcode itself last
// saved: unchanged, they are written back byte for byte; patched, only the
// patched lines differ.
#include "project/xcode_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plist/plist_reader.h"
#include "project/patch.h"
#include "support/fake_system.h"
#include "support/line_diff.h"
#include "support/scratch.h"
#include "support/string_sink.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::FakeWorld;
using testing::StringSink;
using testing::TreeBuilder;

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
    {"sqlite-data-examples", "Examples"},
    {"mlx-swift", "MLX"},
    {"pasteboard-viewer", "Pasteboard Viewer"},
    {"tophat", "Tophat"},
    {"applite", "Applite"},
    {"haishinkit-examples", "Examples"},
    {"ghostty", "Ghostty"},
    {"xcodes", "Xcodes"},
};

std::string corpusText(const CorpusFile& c) {
  return testing::readWholeFile(std::string(FCL_CORPUS_DIR) + "/" + c.file + ".pbxproj");
}

// "line N: <want> | <got>" for the first line that differs; "" when equal.
std::string firstDifference(std::string_view want, std::string_view got) {
  const auto a = testing::splitLines(want);
  const auto b = testing::splitLines(got);
  for (std::size_t k = 0; k < a.size() || k < b.size(); ++k) {
    std::string_view x = k < a.size() ? a[k] : "<end>";
    std::string_view y = k < b.size() ? b[k] : "<end>";
    if (x != y)
      return "line " + std::to_string(k + 1) + ":\n  " + std::string(x) + "\n  " + std::string(y);
  }
  return want == got ? "" : "final line feed";
}

std::string writeXcode(const PlistValue& root, std::string_view project) {
  StringSink sink;
  const XcodeProjectText text(root, project);
  EXPECT_EQ("", text.write(sink));
  EXPECT_EQ(sink.text.size(), text.length());
  // length() kept a rendered copy (its buffer grown from a small first
  // guess); a later write hands over those same bytes.
  StringSink again;
  EXPECT_EQ("", text.write(again));
  EXPECT_TRUE(again.text == sink.text) << firstDifference(sink.text, again.text);
  return sink.text;
}

TEST(XcodeWriter, ProjectNameIsTheProjectFolderLessItsExtension) {
  EXPECT_EQ("Game", projectNameOf("/a/jsb-default/Game.xcodeproj/project.pbxproj"));
  EXPECT_EQ("My App", projectNameOf("My App.xcodeproj/project.pbxproj"));
  EXPECT_EQ("plain", projectNameOf("/x/plain/project.pbxproj"));
  EXPECT_EQ("", projectNameOf("project.pbxproj"));
}

// Shapes Xcode never writes still read back as the same tree: an object
// without a class, one that is not a dictionary, a root without objects.
TEST(XcodeWriter, OddShapesReadBackAsTheSameTree) {
  Arena arena;
  TreeBuilder t{arena};
  const PlistValue objects = t.dict({
      {"A1",
       t.dict({{"isa", t.str("PBXGroup")}, {"children", t.array({t.str("B2"), t.str("C3")})}})},
      {"B2", t.dict({{"name", t.str("no class")}, {"ref", t.str("A1")}})},
      {"C3", t.str("not an object")},
      {"D4", t.dict({{"isa", t.str("PBXBuildFile")}, {"fileRef", t.str("E5")}})},
  });
  const PlistValue roots[] = {
      t.dict({{"objects", objects}, {"rootObject", t.str("A1")}}),
      t.dict({{"archiveVersion", t.str("1")}}),
      t.array({t.str("x")}),
  };
  for (const PlistValue& root : roots) {
    const std::string written = writeXcode(root, "P");
    SCOPED_TRACE(written);
    auto back = readPropertyList(written, arena);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(plistEqual(root, back.value)) << describePlist(back.value);
  }
  EXPECT_NE(std::string::npos, writeXcode(roots[0], "P")
                                   .find("\t\tD4 = {isa = PBXBuildFile; fileRef = E5; };\n"
                                         "/* End PBXBuildFile section */\n"
                                         "\n/* Begin PBXGroup section */\n"
                                         "\t\tA1 = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n"
                                         "\t\t\t\tB2,\n\t\t\t\tC3,\n"));
}

// Xcode's own identifiers (24 upper-case hex digits) and those of other
// tools (lower case, longer, any text) are all found, whichever mix a table holds.
TEST(XcodeWriter, IdentifiersOfEveryShapeGetTheirComments) {
  Arena arena;
  TreeBuilder t{arena};
  const char* ids[] = {"0123456789ABCDEF01234567", "0123456789abcdef01234567",
                       "0123456789ABCDEF012345670", "0123456789ABCDEF0123456G", "OBJ_12"};
  std::vector<PlistEntry> entries;
  std::vector<PlistValue> children;
  for (int k = 0; k < 5; ++k) {
    std::string path = "f";
    path += std::to_string(k);
    path += ".m";
    entries.push_back(
        {ids[k], t.dict({{"isa", t.str("PBXFileReference")}, {"path", t.str(path)}})});
    children.push_back(t.str(ids[k]));
  }
  children.push_back(t.str("0123456789ABCDEF01234568"));  // no such object
  entries.push_back({"G", t.dict({{"isa", t.str("PBXGroup")},
                                  {"children", PlistValue::array(makeArray(arena, children))}})});
  const PlistValue root = t.dict({{"objects", PlistValue::dict(makeDict(arena, entries))}});
  const std::string written = writeXcode(root, "P");
  for (int k = 0; k < 5; ++k) {
    EXPECT_NE(std::string::npos, written.find(std::string("\t\t\t\t") + ids[k] + " /* f" +
                                              std::to_string(k) + ".m */,\n"))
        << ids[k] << "\n" << written;
  }
  EXPECT_NE(std::string::npos, written.find("\t\t\t\t0123456789ABCDEF01234568,\n"));
}

// A long name that many build files repeat in their comments makes the
// document far larger than the file it replaces: such a document is counted
// rather than kept, and written the same.
TEST(XcodeWriter, DocumentFarLargerThanTheGuessIsCountedThenWrittenTheSame) {
  Arena arena;
  TreeBuilder t{arena};
  const std::string name(64 * 1024, 'n');
  std::vector<PlistEntry> entries = {
      {"F", t.dict({{"isa", t.str("PBXFileReference")}, {"path", t.str(name)}})},
  };
  std::vector<PlistValue> files;
  for (int k = 0; k < 600; ++k) {
    std::string id = "B";
    id += std::to_string(1000 + k);
    entries.push_back(
        {arena.copy(id), t.dict({{"isa", t.str("PBXBuildFile")}, {"fileRef", t.str("F")}})});
    files.push_back(t.str(id));
  }
  entries.push_back({"P", t.dict({{"isa", t.str("PBXSourcesBuildPhase")},
                                  {"files", PlistValue::array(makeArray(arena, files))}})});
  const PlistValue root = t.dict({{"objects", PlistValue::dict(makeDict(arena, entries))}});

  StringSink streamed;
  ASSERT_EQ("", writeXcodeProject(streamed, root, "P"));
  ASSERT_GT(streamed.text.size(), std::size_t{70} << 20);
  const XcodeProjectText text(root, "P", 4096);
  EXPECT_EQ(streamed.text.size(), text.length());
  StringSink written;
  ASSERT_EQ("", text.write(written));
  EXPECT_TRUE(written.text == streamed.text);
  EXPECT_NE(std::string::npos, written.text.find("B1599 /* " + name + " in Sources */"));
}

// One section per class, however many classes there are: each new class
// costs a lookup, not a search of the sections made so far.
TEST(XcodeWriter, EveryClassGetsItsOwnSectionInByteOrder) {
  Arena arena;
  TreeBuilder t{arena};
  constexpr int kClasses = 200000;
  std::vector<PlistEntry> entries;
  for (int k = 0; k < kClasses; ++k) {
    const std::string n = std::to_string(k);
    entries.push_back({arena.copy("O" + n), t.dict({{"isa", t.str("C" + n)}})});
  }
  const PlistValue objects = PlistValue::dict(makeDict(arena, entries));
  const std::string written = writeXcode(t.dict({{"objects", objects}}), "P");
  std::size_t sections = 0;
  std::string previous;
  for (std::size_t at = written.find("/* Begin "); at != std::string::npos;
       at = written.find("/* Begin ", at + 1)) {
    const std::string isa = written.substr(at + 9, written.find(' ', at + 9) - at - 9);
    EXPECT_LT(previous, isa);
    previous = isa;
    ++sections;
  }
  EXPECT_EQ(std::size_t{kClasses}, sections);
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

constexpr std::string_view kPatchedSettings[] = {"CLANG_ENABLE_MODULES", "FRAMEWORK_SEARCH_PATHS",
                                                 "LD_RUNPATH_SEARCH_PATHS"};

// For each line: whether the patch may change it. That is a line of one of
// the three settings, every line of an array such a setting holds, and the
// line of a build file of AppController.mm.
std::vector<bool> patchableLines(const std::vector<std::string_view>& lines) {
  std::vector<bool> patchable(lines.size(), false);
  std::string arrayEnd;  // the closing line of the array being passed, if any
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    if (!arrayEnd.empty()) {
      patchable[k] = true;
      if (line == arrayEnd) arrayEnd.clear();
      continue;
    }
    const std::size_t tabs = line.find_first_not_of('\t');
    if (tabs == std::string_view::npos) continue;
    const std::string_view text = line.substr(tabs);
    for (std::string_view setting : kPatchedSettings) {
      if (text.substr(0, setting.size()) != setting || text.substr(setting.size(), 3) != " = ") {
        continue;
      }
      patchable[k] = true;
      if (text.ends_with("= (")) arrayEnd = std::string(tabs, '\t') + ");";
    }
    if (text.find("AppController.mm in ") != std::string_view::npos) patchable[k] = true;
  }
  return patchable;
}

TEST(XcodeCorpus, PatchChangesOnlyThePatchedLines) {
  std::printf("%-28s %8s %8s %8s  (lines: input, removed, added)\n", "file", "input", "removed",
              "added");
  for (const CorpusFile& c : kXcodeSaved) {
    SCOPED_TRACE(c.file);
    const std::string input = corpusText(c);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    ProjectDocument doc;
    auto read = readPropertyList(input, doc.storage.arena);
    ASSERT_TRUE(read.ok()) << read.error;
    doc.root = read.value;
    patchProject(log, doc, "/w/flutter/build/ios/Release-iphoneos/**");
    const std::string written = writeXcode(doc.root, c.project);

    const auto before = testing::splitLines(input);
    const auto after = testing::splitLines(written);
    const testing::LineDiff diff = testing::diffLines(before, after);
    ASSERT_FALSE(diff.tooLarge);
    EXPECT_FALSE(diff.added.empty());
    const std::vector<bool> patchableBefore = patchableLines(before);
    const std::vector<bool> patchableAfter = patchableLines(after);
    for (std::size_t k : diff.removed) {
      EXPECT_TRUE(patchableBefore[k]) << "removed line " << k + 1 << ": " << before[k];
    }
    for (std::size_t k : diff.added) {
      EXPECT_TRUE(patchableAfter[k]) << "added line " << k + 1 << ": " << after[k];
    }
    std::printf("%-28s %8zu %8zu %8zu\n", c.file, before.size(), diff.removed.size(),
                diff.added.size());
  }
}

}  // namespace
}  // namespace fcl
