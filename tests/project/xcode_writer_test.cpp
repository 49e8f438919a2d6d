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
#include "support/corpus.h"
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
  // The name below FCL_CORPUS_DIR without its .pbxproj ending, which corpusText adds.
  const char* file;
  // Given to the writer as the project's name, because comments such as the one on the project's
  // configuration list contain it. The file name would not do: cocos2d-libs in place of
  // cocos2d_libs would already break the byte for byte comparison.
  const char* project;
};
// Both the round trip and the patch test walk this table. A new entry must therefore come back
// unchanged when written, and must also gain at least one line from the patch.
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
  // When all lines match but the texts do not, the difference is one that splitting into lines
  // hides, which is reported as the final line feed.
  return want == got ? "" : "final line feed";
}

// Besides returning the text, this checks the writer's two ways of producing it. The first write
// comes before length() and so cannot use a kept copy, while the second comes after it. Swapping
// these calls would leave the first way untested in the tests that go through here.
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
  // The name is that of the folder directly above the file, not of one further up: Game, not
  // jsb-default. A folder without the extension keeps its whole name, and a bare file name, which
  // has no folder, gives an empty one.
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
  // The references here lead to odd places: A1 lists B2 and C3, B2 points back at A1, and D4 names
  // E5, which does not exist. None of this may stop the write or alter the tree.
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
    // Must live until the comparison below, because the tree read back points into this text.
    const std::string written = writeXcode(root, "P");
    SCOPED_TRACE(written);
    auto back = readPropertyList(written, arena);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(plistEqual(root, back.value)) << describePlist(back.value);
  }
  // Sections follow the class names, so D4 in PBXBuildFile comes before A1 in PBXGroup although
  // its identifier is later. D4 gets no comment because E5 cannot be found. A build file takes one
  // line, a group one line per key, and B2 and C3 are listed bare.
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
  // The first two differ only in the case of their letters, and the third is the first with one
  // more digit. The fourth has the right length but ends in G, which is no hex digit. A lookup
  // that folds case, cuts at 24 characters or takes length alone as proof of hex would mix them up
  // or miss one.
  const char* ids[] = {"0123456789ABCDEF01234567", "0123456789abcdef01234567",
                       "0123456789ABCDEF012345670", "0123456789ABCDEF0123456G", "OBJ_12"};
  std::vector<PlistEntry> entries;
  std::vector<PlistValue> children;
  // Object k gets the path fk.m, so the comment beside ids[0] has to be f0.m and no other. This
  // loop and the checking loop below both count to 5, the size of ids, and have to grow along with
  // it.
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
        << ids[k] << "\n"
        << written;
  }
  // Differs from the first identifier in its last digit alone, so it shows that the whole
  // identifier is compared. With no object to name, it is listed without a comment and still kept
  // in the array.
  EXPECT_NE(std::string::npos, written.find("\t\t\t\t0123456789ABCDEF01234568,\n"));
}

// A long name that many build files repeat in their comments makes the
// document far larger than the file it replaces: such a document is counted
// rather than kept, and written the same.
TEST(XcodeWriter, DocumentFarLargerThanTheGuessIsCountedThenWrittenTheSame) {
  Arena arena;
  TreeBuilder t{arena};
  // The name is 64 KiB long and each of the 600 build files repeats it. Two copies for each, one
  // where the object is written and one in the phase's list, come to 600 * 2 * 64 KiB = 75 MiB,
  // which is above the 70 MiB asserted below. A shorter name or fewer files could fall under that
  // limit.
  const std::string name(64 * 1024, 'n');
  std::vector<PlistEntry> entries = {
      {"F", t.dict({{"isa", t.str("PBXFileReference")}, {"path", t.str(name)}})},
  };
  std::vector<PlistValue> files;
  for (int k = 0; k < 600; ++k) {
    std::string id = "B";
    id += std::to_string(1000 + k);
    // The local id ends with each round of the loop, so the key is made from a copy in the arena,
    // which lives as long as the tree.
    entries.push_back(
        {arena.copy(id), t.dict({{"isa", t.str("PBXBuildFile")}, {"fileRef", t.str("F")}})});
    files.push_back(t.str(id));
  }
  entries.push_back({"P", t.dict({{"isa", t.str("PBXSourcesBuildPhase")},
                                  {"files", PlistValue::array(makeArray(arena, files))}})});
  const PlistValue root = t.dict({{"objects", PlistValue::dict(makeDict(arena, entries))}});

  StringSink streamed;
  // This direct write is the yardstick: the XcodeProjectText below has to give the same length and
  // the same bytes.
  ASSERT_EQ("", writeXcodeProject(streamed, root, "P"));
  ASSERT_GT(streamed.text.size(), std::size_t{70} << 20);
  // The last argument, 4096, is tiny against a document of more than 70 MiB, which is what takes
  // this test down the path for oversized documents.
  const XcodeProjectText text(root, "P", 4096);
  // Asked before write(), so that the write below follows a document whose length has already been
  // counted.
  EXPECT_EQ(streamed.text.size(), text.length());
  StringSink written;
  ASSERT_EQ("", text.write(written));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, each more
  // than 70 MiB long.
  EXPECT_TRUE(written.text == streamed.text);
  EXPECT_NE(std::string::npos, written.text.find("B1599 /* " + name + " in Sources */"));
}

// One section per class, however many classes there are: each new class
// costs a lookup, not a search of the sections made so far.
TEST(XcodeWriter, EveryClassGetsItsOwnSectionInByteOrder) {
  Arena arena;
  TreeBuilder t{arena};
  // With one object per class, a search through the sections made so far would take about 200000 *
  // 200000 / 2, or 20 billion, steps. No time limit is asserted, so such a slowdown would show
  // only as a very long run.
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
    // Strictly less, so this proves two things at once: the sections are in byte order, with C10
    // before C2, and no class has a second section. The first comparison is against the empty
    // string, which sorts before every name.
    EXPECT_LT(previous, isa);
    previous = isa;
    ++sections;
  }
  // The order alone would also hold if some sections were missing, so their number is checked as
  // well.
  EXPECT_EQ(std::size_t{kClasses}, sections);
}

// A project given in the text form, written in Xcode's layout as the
// project "P".
std::string writeXcodeText(std::string_view text) {
  // The tree lives in this arena only until the return. That is enough, since the result is a
  // string of its own.
  Arena arena;
  auto read = readPropertyList(text, arena);
  EXPECT_TRUE(read.ok()) << read.error;
  return writeXcode(read.value, "P");
}

// The comment after the object's identifier on its own first line.
std::string headerComment(const std::string& written, std::string_view id) {
  // The first match counts, and the four tabs of a list line would match these two as well. It
  // works because an object's section comes before the one that lists it: XCBuildConfiguration
  // sorts before XCConfigurationList, and both exception set classes before
  // PBXFileSystemSynchronizedRootGroup. Keep to that order when using this for another class.
  const std::string start = "\t\t" + std::string(id) + " /* ";
  const std::size_t at = written.find(start);
  if (at == std::string::npos) return "<no comment>";
  const std::size_t end = written.find(" */ = {", at);
  return written.substr(at + start.size(), end - at - start.size());
}

TEST(XcodeWriter, PackageReferencesAreNamedAsXcodeNamesThem) {
  struct Case {
    const char* url;
    const char* name;
  };
  // Slashes at the end are dropped, the last part of the path is taken, and then one extension is
  // removed. So GRDB.swift.git keeps its .swift, while GRDB.swift without .git loses it, and v1..2
  // becomes "v1.". A name that is nothing but an extension stays whole, as .git does, because
  // removing it would leave nothing. Bare.git shows that no slash is needed.
  const Case cases[] = {
      {"https://github.com/groue/GRDB.swift", "GRDB"},
      {"https://github.com/groue/GRDB.swift.git", "GRDB.swift"},
      {"https://github.com/mxcl/Path.swift/", "Path"},
      {"https://github.com/airbnb/lottie-spm.git", "lottie-spm"},
      {"https://github.com/a/b.git//", "b"},
      {"https://example.com/a/NoDot", "NoDot"},
      {"https://example.com/a/.git", ".git"},
      {"https://example.com/a/.hidden.git", ".hidden"},
      {"https://example.com/a/v1..2", "v1."},
      {"Bare.git", "Bare"},
  };
  // "R0", "R1", ...: each case's reference.
  auto id = [](std::size_t k) {
    std::string text = std::to_string(k);
    text.insert(text.begin(), 'R');
    return text;
  };
  std::string text = "{ objectVersion = 77; objects = {\n";
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    text += id(k);
    text += " = {isa = XCRemoteSwiftPackageReference; repositoryURL = \"";
    text += cases[k].url;
    text += "\"; };\n";
  }
  text +=
      "L = {isa = XCLocalSwiftPackageReference; relativePath = \"../../sqlite-data.git/\"; };\n";
  text += "}; }";
  const std::string written = writeXcodeText(text);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    // The expected comment is the class name, a space and the package's name in quotes.
    std::string comment = "XCRemoteSwiftPackageReference \"";
    comment += cases[k].name;
    comment += '"';
    EXPECT_EQ(comment, headerComment(written, id(k))) << cases[k].url;
  }
  // A local package is named by its relativePath exactly as it stands: the .git ending and the
  // final slash, which a remote URL would lose, both stay.
  EXPECT_EQ("XCLocalSwiftPackageReference \"../../sqlite-data.git/\"", headerComment(written, "L"));
}

// Folders, phases and targets for every kind of exception set; the sets
// named by class are those whose folder, phase or target cannot be found, and
// all of them in the layouts that keep folders on one line.
constexpr std::string_view kSynchronizedProject = R"({
  objectVersion = VERSION;
  rootObject = PRJ;
  objects = {
    PRJ = {isa = PBXProject; attributes = {LastSwiftUpdateCheck = CHECK; }; };
    A_F = {isa = PBXFileSystemSynchronizedRootGroup; exceptions = (S01, S05, S11, S12, S13, S14,
           S15, S16, S17, S18, S19, S20); name = Shown; path = Sources/Hidden; sourceTree = "<group>"; };
    B_F = {isa = PBXFileSystemSynchronizedRootGroup; exceptions = (S05, S02, S03); path = Tests; };
    C_F = {isa = PBXFileSystemSynchronizedRootGroup; path = Plain; };
    P1 = {isa = PBXResourcesBuildPhase; files = (); };
    P2 = {isa = PBXSourcesBuildPhase; files = (); };
    P3 = {isa = PBXFrameworksBuildPhase; files = (); };
    P4 = {isa = PBXHeadersBuildPhase; files = (); };
    P5 = {isa = PBXCopyFilesBuildPhase; files = (); };
    P6 = {isa = PBXShellScriptBuildPhase; files = (); };
    P7 = {isa = PBXCopyFilesBuildPhase; files = (); name = "Embed Extensions"; };
    P8 = {isa = PBXRezBuildPhase; files = (); };
    P9 = {isa = PBXSourcesBuildPhase; files = (); };
    S01 = {isa = PBXFileSystemSynchronizedBuildFileExceptionSet; membershipExceptions = (a); target = T1; };
    S02 = {isa = PBXFileSystemSynchronizedBuildFileExceptionSet; target = T2; };
    S03 = {isa = PBXFileSystemSynchronizedBuildFileExceptionSet; target = MISSING; };
    S04 = {isa = PBXFileSystemSynchronizedBuildFileExceptionSet; target = T1; };
    S05 = {isa = PBXFileSystemSynchronizedBuildFileExceptionSet; target = T2; };
    S11 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P1; };
    S12 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P2; };
    S13 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P3; };
    S14 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P4; };
    S15 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P5; };
    S16 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P6; };
    S17 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P7; };
    S18 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P8; };
    S19 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = P9; };
    S20 = {isa = PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet; buildPhase = T1; };
    T1 = {isa = PBXNativeTarget; buildPhases = (P2, P1, P3, P4, P5, P6, P7, P8); name = App; };
    T2 = {isa = PBXAggregateTarget; buildPhases = (P1); name = "Second One"; };
  };
})";

// A set does not name its folder: that is the one whose exceptions list it. Its target comes from
// its own target key or, for a phase set, from the target whose buildPhases hold the phase. So S17
// leads to P7, named Embed Extensions, and on to T1, named App. If two owners fit, the first
// counts: P1 is in both T1 and T2, and S11 gets App. A folder's name wins over its path, hence
// Shown and not Hidden.
TEST(XcodeWriter, ExceptionSetsAreNamedAfterTheirFolderPhaseAndTarget) {
  constexpr std::string_view kBuildFileSet = "PBXFileSystemSynchronizedBuildFileExceptionSet";
  constexpr std::string_view kPhaseSet =
      "PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet";
  struct Case {
    const char* id;
    std::string comment;  // where folders are written in full
  };
  const Case cases[] = {
      {"S01", R"(Exceptions for "Shown" folder in "App" target)"},
      {"S02", R"(Exceptions for "Tests" folder in "Second One" target)"},
      {"S03", "PBXFileSystemSynchronizedBuildFileExceptionSet"},           // no such target
      {"S04", "PBXFileSystemSynchronizedBuildFileExceptionSet"},           // in no folder
      {"S05", R"(Exceptions for "Shown" folder in "Second One" target)"},  // the first folder
      {"S11",
       R"(Exceptions for "Shown" folder in "Copy Bundle Resources" phase from "App" target)"},
      {"S12", R"(Exceptions for "Shown" folder in "Compile Sources" phase from "App" target)"},
      {"S13",
       R"(Exceptions for "Shown" folder in "Link Binary With Libraries" phase from "App" target)"},
      {"S14", R"(Exceptions for "Shown" folder in "Headers" phase from "App" target)"},
      {"S15", R"(Exceptions for "Shown" folder in "Copy Files" phase from "App" target)"},
      {"S16", R"(Exceptions for "Shown" folder in "Run Script" phase from "App" target)"},
      {"S17", R"(Exceptions for "Shown" folder in "Embed Extensions" phase from "App" target)"},
      // An unnamed phase the editor has no name for, one of no target, no phase.
      {"S18", "PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet"},
      {"S19", "PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet"},
      {"S20", "PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet"},
  };
  // Object version, the project's LastSwiftUpdateCheck, and whether the
  // folders are written in full.
  const struct {
    int version;
    int check;
    // Written out by hand rather than taken from writesFoldersInFull, so the writer is checked
    // against fixed answers and not against the rule it may itself use.
    bool inFull;
  } layouts[] = {{77, 0, true},    {100, 1500, true}, {76, 2620, false}, {73, 2600, false},
                 {54, 2620, true}, {69, 2600, true},  {54, 1620, false}, {54, 0, false}};
  // The same objects are written under each pair of signals, so a change in the output can come
  // only from the layout chosen.
  for (const auto& layout : layouts) {
    SCOPED_TRACE(std::to_string(layout.version) + " " + std::to_string(layout.check));
    std::string text(kSynchronizedProject);
    // Here and below, the number is the length of the placeholder replaced. The search heeds case,
    // so CHECK does not match the end of LastSwiftUpdateCheck. If a placeholder were missing from
    // the text, find would give npos and replace would throw.
    text.replace(text.find("VERSION"), 7, std::to_string(layout.version));
    text.replace(text.find("CHECK"), 5, std::to_string(layout.check));
    const std::string written = writeXcodeText(text);
    const bool inFull = layout.inFull;
    for (const Case& c : cases) {
      // The first digit tells the kinds apart: S01 to S05 are build file sets, S11 to S20 are
      // phase sets. A new set in the text has to follow this numbering.
      const std::string_view isa = c.id[1] == '0' ? kBuildFileSet : kPhaseSet;
      // Where folders are kept on one line, every set falls back to its class name, even one whose
      // folder and target can be found.
      EXPECT_EQ(inFull ? c.comment : std::string(isa), headerComment(written, c.id)) << c.id;
    }
    // The sets' comments follow them where they are listed, too.
    EXPECT_EQ(inFull,
              written.find("\t\t\t\tS01 /* Exceptions for \"Shown\" folder") != std::string::npos);
    // Synchronized folders: one key per line, or all on one line.
    const std::string folder =
        inFull ? "\t\tC_F /* Plain */ = {\n\t\t\tisa = "
                 "PBXFileSystemSynchronizedRootGroup;\n\t\t\tpath = Plain;\n\t\t};\n"
               : "\t\tC_F /* Plain */ = {isa = "
                 "PBXFileSystemSynchronizedRootGroup; path = Plain; };\n";
    // C_F has no exceptions, so its text is the same for all layouts apart from the line breaks
    // and tabs.
    EXPECT_NE(std::string::npos, written.find(folder)) << written;
  }
}

// Xcode's quoting reaches every string: top-level keys, identifiers, keys and
// values inside objects, and array elements.
TEST(XcodeWriter, XcodesQuotingEverywhere) {
  const std::string written = writeXcodeText(R"({
    $top = $PATH;
    objects = {
      "A$1" = {isa = PBXShellScriptBuildPhase; shellScript = "\n"; inputPaths = ($SRCROOT/a, "___X"); };
      "A_2" = {isa = PBXCopyFilesBuildPhase; dstPath = "$SRCROOT/../.."; "$K" = "a-b"; };
    };
  })");
  // The input's shellScript holds an escaped line feed, which is read as a real one and written
  // raw between quotes. In each object isa comes first and the other keys follow in byte order, so
  // $K stands before dstPath. The sections are ordered by class, which puts A_2 ahead of A$1. The
  // phases have no name and are labelled by their kind, CopyFiles and ShellScript.
  EXPECT_EQ(
      "// !$*UTF8*$!\n{\n\t$top = $PATH;\n\tobjects = {\n\n"
      "/* Begin PBXCopyFilesBuildPhase section */\n"
      "\t\tA_2 /* CopyFiles */ = {\n\t\t\tisa = PBXCopyFilesBuildPhase;\n"
      "\t\t\t$K = \"a-b\";\n\t\t\tdstPath = $SRCROOT/../..;\n\t\t};\n"
      "/* End PBXCopyFilesBuildPhase section */\n\n"
      "/* Begin PBXShellScriptBuildPhase section */\n"
      "\t\tA$1 /* ShellScript */ = {\n\t\t\tisa = PBXShellScriptBuildPhase;\n"
      "\t\t\tinputPaths = (\n\t\t\t\t$SRCROOT/a,\n\t\t\t\t\"___X\",\n\t\t\t);\n"
      "\t\t\tshellScript = \"\n\";\n\t\t};\n"
      "/* End PBXShellScriptBuildPhase section */\n\t};\n}\n",
      written);
}

// A list that has an owner names its configurations after it in the newer
// layout; the first list in identifier order counts.
constexpr std::string_view kConfiguredProject = R"({
  objectVersion = VERSION;
  rootObject = PRJ;
  objects = {
    CN = {isa = XCBuildConfiguration; name = Loose; };
    CP1 = {isa = XCBuildConfiguration; name = Debug; };
    CP2 = {isa = XCBuildConfiguration; name = Release; };
    CT1 = {isa = XCBuildConfiguration; name = Debug; };
    CX = {isa = XCBuildConfiguration; name = Odd; };
    LP = {isa = XCConfigurationList; buildConfigurations = (CP1, CP2); defaultConfigurationName = Release; VISIBLE };
    LT = {isa = XCConfigurationList; buildConfigurations = (CT1, CP2); };
    LX = {isa = XCConfigurationList; buildConfigurations = (CX); };
    PH = {isa = PBXSourcesBuildPhase; files = (); MASK };
    PRJ = {isa = PBXProject; ATTRIBUTES buildConfigurationList = LP; targets = (TGT); };
    TGT = {isa = PBXNativeTarget; buildConfigurationList = LT; buildPhases = (PH); name = App; };
  };
})";

// CP2 is in the lists of both the project and the target. LP comes before LT, so its comment names
// the project, while CT1, which is only in LT, is named after App.
TEST(XcodeWriter, NewerLayoutNamesConfigurationsAfterTheirOwner) {
  struct Layout {
    const char* version;
    const char* visible;
    const char* mask;
    bool newer;
    // Has a default so that only the last row needs to give it; the other rows leave the project
    // without attributes.
    const char* attributes = "";
  };
  // The newer layout needs three things together: an objectVersion of at least 77, no
  // defaultConfigurationIsVisible in the list, and no buildActionMask in the phase. At 77 either
  // of those keys is enough to turn it off. The last row has a check of 2620, which would write
  // folders in full at version 54, so the two choices are separate.
  const Layout layouts[] = {
      {"77", "", "", true},
      {"100", "", "", true},
      {"76", "", "", false},
      {"", "", "", false},
      {"77", "defaultConfigurationIsVisible = 0;", "", false},
      {"77", "", "buildActionMask = 2147483647;", false},
      // Xcode 26's save of an older format names configurations by their name.
      {"54", "", "", false, "attributes = {LastSwiftUpdateCheck = 2620; };"},
  };
  struct Case {
    const char* id;
    const char* newer;
    const char* older;
  };
  const Case cases[] = {
      {"CP1", R"(Debug configuration for PBXProject "P")", "Debug"},
      {"CP2", R"(Release configuration for PBXProject "P")", "Release"},
      {"CT1", R"(Debug configuration for PBXNativeTarget "App")", "Debug"},
      {"CX", "Odd", "Odd"},      // its list has no owner
      {"CN", "Loose", "Loose"},  // in no list
  };
  for (const Layout& layout : layouts) {
    std::string text(kConfiguredProject);
    // An empty version is written as a pair of quotes, because the key would otherwise have no
    // value and the text could not be parsed.
    text.replace(text.find("VERSION"), 7, layout.version[0] != 0 ? layout.version : "\"\"");
    // An empty replacement takes the whole entry out, so the key is absent and not merely empty.
    // The layout is told by exactly that absence.
    text.replace(text.find("VISIBLE"), 7, layout.visible);
    text.replace(text.find("MASK"), 4, layout.mask);
    text.replace(text.find("ATTRIBUTES"), 10, layout.attributes);
    SCOPED_TRACE(text);
    const std::string written = writeXcodeText(text);
    for (const Case& c : cases) {
      const std::string comment = layout.newer ? c.newer : c.older;
      EXPECT_EQ(comment, headerComment(written, c.id));
      // CN is in no list, so it appears only on its own line. The others must carry the same
      // comment in the list as on their own line.
      if (std::string_view(c.id) != "CN") {
        EXPECT_NE(std::string::npos,
                  written.find("\t\t\t\t" + std::string(c.id) + " /* " + comment + " */,\n"));
      }
    }
    // The list's own comment is the same in both layouts. Its "P" is the name passed to the
    // writer, since the text itself gives the project no name.
    EXPECT_EQ(R"(Build configuration list for PBXProject "P")", headerComment(written, "LP"));
  }
}

// The signals of the newer layout on corpus files: three in it, two
// saved by an earlier Xcode (one of them objectVersion 77, the other with a
// LastUpgradeCheck of 2640).
TEST(XcodeCorpus, NewerLayoutIsToldFromTheKeysLeftOut) {
  FCL_SKIP_WITHOUT_CORPUS();
  const struct {
    CorpusFile file;
    // Whether the newer layout is expected. These rows are separate from kXcodeSaved: the tuist
    // file is only here, so nothing is claimed about its round trip.
    bool newer;
  } files[] = {
      {{"sqlite-data-examples", "Examples"}, true},
      {{"pasteboard-viewer", "Pasteboard Viewer"}, true},
      {{"tuist-xcode16-objversion90", "Test"}, true},
      {{"mlx-swift", "MLX"}, false},
      {{"applite", "Applite"}, false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file.file);
    const std::string input = corpusText(f.file);
    Arena arena;
    auto read = readPropertyList(input, arena);
    ASSERT_TRUE(read.ok()) << read.error;
    const std::string written = writeXcode(read.value, f.file.project);
    // The search text does not match "Build configuration list for PBXProject", which both layouts
    // write, because of the word "list" in it. The closing part ties the match to the first line
    // of a configuration object and rules out mentions inside lists.
    EXPECT_EQ(f.newer,
              written.find(" configuration for PBXProject \"" + std::string(f.file.project) +
                           "\" */ = {") != std::string::npos);
    // Checked apart from the project's configurations, as the names must change for targets too
    // and not just for the project.
    EXPECT_EQ(f.newer, written.find(" configuration for PBXNativeTarget \"") != std::string::npos);
  }
}

TEST(XcodeCorpus, UnchangedProjectIsWrittenBackByteForByte) {
  FCL_SKIP_WITHOUT_CORPUS();
  for (const CorpusFile& c : kXcodeSaved) {
    SCOPED_TRACE(c.file);
    const std::string input = corpusText(c);
    // An empty text stops the test here, under the file's name, before it is handed to the reader.
    ASSERT_FALSE(input.empty());
    Arena arena;
    auto read = readPropertyList(input, arena);
    ASSERT_TRUE(read.ok()) << read.error;
    const std::string written = writeXcode(read.value, c.project);
    // Equality takes in the comments, the order of sections and keys, the quoting, the line breaks
    // and the final line feed. On a failure only the first differing line is shown, as whole
    // project files would be unreadable.
    EXPECT_TRUE(written == input) << firstDifference(input, written);
  }
}

// Has to name every setting that patchProject changes. If the patch touched another one, its lines
// would be reported as changed without leave.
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
    // Inside an array all lines count, whatever they hold, up to and including the closing one.
    // That line is compared whole, tabs included, so a bracket at another depth does not end the
    // array early.
    if (!arrayEnd.empty()) {
      patchable[k] = true;
      if (line == arrayEnd) arrayEnd.clear();
      continue;
    }
    const std::size_t tabs = line.find_first_not_of('\t');
    // An empty line or one of tabs alone has no text to look at, and substr would throw if it were
    // given npos.
    if (tabs == std::string_view::npos) continue;
    const std::string_view text = line.substr(tabs);
    for (std::string_view setting : kPatchedSettings) {
      // The name must be followed directly by " = ", or a longer name would pass:
      // CLANG_ENABLE_MODULES_AUTOLINK starts with the first setting but goes on with "_AU". The
      // second substr cannot throw, because it is reached only when the text is at least as long
      // as the setting.
      if (text.substr(0, setting.size()) != setting || text.substr(setting.size(), 3) != " = ") {
        continue;
      }
      patchable[k] = true;
      // The array ends at a line with the same number of tabs as the one that opens it. A setting
      // with its value on one line leaves arrayEnd empty, so the next line is judged on its own.
      if (text.ends_with("= (")) arrayEnd = std::string(tabs, '\t') + ");";
    }
    // Matches by the comment, so it covers both the line that defines the build file and the one
    // that lists it in a phase, whatever the phase is called.
    if (text.find("AppController.mm in ") != std::string_view::npos) patchable[k] = true;
  }
  return patchable;
}

TEST(XcodeCorpus, PatchChangesOnlyThePatchedLines) {
  FCL_SKIP_WITHOUT_CORPUS();
  std::printf("%-28s %8s %8s %8s  (lines: input, removed, added)\n", "file", "input", "removed",
              "added");
  for (const CorpusFile& c : kXcodeSaved) {
    SCOPED_TRACE(c.file);
    const std::string input = corpusText(c);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    ProjectDocument doc;
    // The tree is read into the document's own arena, so it lives as long as doc, through the
    // patch and the write that follow.
    auto read = readPropertyList(input, doc.storage.arena);
    ASSERT_TRUE(read.ok()) << read.error;
    doc.root = read.value;
    patchProject(log, doc, "/w/flutter/build/ios/Release-iphoneos/**");
    const std::string written = writeXcode(doc.root, c.project);

    const auto before = testing::splitLines(input);
    const auto after = testing::splitLines(written);
    const testing::LineDiff diff = testing::diffLines(before, after);
    // If the comparison gave up for size, its line lists would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(diff.tooLarge);
    // Without this, a patch that does nothing would pass, because the two loops below would have
    // no lines to check.
    EXPECT_FALSE(diff.added.empty());
    // Each text needs a map of its own: removed lines are numbered in the input and added ones in
    // the output, and the numbers drift apart after the first inserted line.
    const std::vector<bool> patchableBefore = patchableLines(before);
    const std::vector<bool> patchableAfter = patchableLines(after);
    for (std::size_t k : diff.removed) {
      EXPECT_TRUE(patchableBefore[k]) << "removed line " << k + 1 << ": " << before[k];
    }
    for (std::size_t k : diff.added) {
      EXPECT_TRUE(patchableAfter[k]) << "added line " << k + 1 << ": " << after[k];
    }
    // These counts are printed for the reader and not asserted. A patch may change more or fewer
    // lines from one project to another, as long as all of them are patchable.
    std::printf("%-28s %8zu %8zu %8zu\n", c.file, before.size(), diff.removed.size(),
                diff.added.size());
  }
}

}  // namespace
}  // namespace fcl
