/*
 * Compares project trees before and after a change and checks the exact report text a dry run
 * prints, then the one-line notation for values and the test whether a file already holds what the
 * XML writer would produce. The inputs are small hand-written projects parsed from text, so each
 * expected line can be traced to an object in them. The report goes by the differences between the
 * two trees alone; its further arguments only choose the wording for a file that would be
 * rewritten without a change. The later tests need just one tree each.
 */
#include "project/dry_run.h"

#include <gtest/gtest.h>

#include <string>

#include "plist/plist_reader.h"
#include "plist/xml_writer.h"

namespace fcl {
namespace {

// A tree read from text; the text and the arena live as long as the tree.
struct Tree {
  std::string text;
  Arena arena;
  PlistValue root;
  explicit Tree(std::string source) : text(std::move(source)) {
    // Parses the member, not the parameter, which has been moved from and ends with the
    // constructor. The text has to be in its final place before a tree is built from it.
    Result<PlistValue> r = readPropertyList(text, arena);
    // Not an ASSERT, because GoogleTest's fatal checks return from the function and cannot be used
    // in a constructor.
    EXPECT_EQ("", r.error);
    root = r.value;
  }
};

// Owners of every kind: the project's list, a target's list, a list no target
// holds, and no list at all; the stray build file is not an AppController.mm one.
constexpr const char* kBefore = R"x({ objects = {
  P = {isa = PBXProject; buildConfigurationList = LP; };
  LP = {isa = XCConfigurationList; buildConfigurations = (CP); };
  T = {isa = PBXNativeTarget; name = "My App"; buildConfigurationList = LT; };
  LT = {isa = XCConfigurationList; buildConfigurations = (CT2, CT1, CT3); };
  LO = {isa = XCConfigurationList; buildConfigurations = (CO); };
  CP = {isa = XCBuildConfiguration; name = Debug; buildSettings = {A = 1; }; };
  CT1 = {isa = XCBuildConfiguration; name = Release;
         buildSettings = {FRAMEWORK_SEARCH_PATHS = ("$(inherited)", "a \"b\""); KEEP = x; }; };
  CT2 = {isa = XCBuildConfiguration; name = Debug; buildSettings = {GONE = old; }; };
  CT3 = {isa = XCBuildConfiguration; name = Same; buildSettings = {CLANG_ENABLE_MODULES = YES; }; };
  CO = {isa = XCBuildConfiguration; name = Orphan; buildSettings = {}; };
  CN = {isa = XCBuildConfiguration; name = Stray; buildSettings = {}; };
  B1 = {isa = PBXBuildFile; fileRef = F1; };
  B2 = {isa = PBXBuildFile; fileRef = F2; settings = {COMPILER_FLAGS = "-w"; }; };
  B3 = {isa = PBXBuildFile; fileRef = F1; settings = {COMPILER_FLAGS = "-fobjc-arc"; }; };
  F1 = {isa = PBXFileReference; path = ios/AppController.mm; };
  F2 = {isa = PBXFileReference; path = "mac/App Controller.mm"; };
}; })x";

// Against kBefore, CP gains a setting, CT2 loses one, CT1 has a list replaced by a string, and CO
// and CN gain empty values. B1 gains settings and B2 has its flags replaced. CT3 and B3 already
// had the final value and must stay out of the report.
constexpr const char* kAfter = R"x({ objects = {
  P = {isa = PBXProject; buildConfigurationList = LP; };
  LP = {isa = XCConfigurationList; buildConfigurations = (CP); };
  T = {isa = PBXNativeTarget; name = "My App"; buildConfigurationList = LT; };
  LT = {isa = XCConfigurationList; buildConfigurations = (CT2, CT1, CT3); };
  LO = {isa = XCConfigurationList; buildConfigurations = (CO); };
  CP = {isa = XCBuildConfiguration; name = Debug; buildSettings = {A = 1; CLANG_ENABLE_MODULES = YES; }; };
  CT1 = {isa = XCBuildConfiguration; name = Release;
         buildSettings = {FRAMEWORK_SEARCH_PATHS = "/f/build/ios/Release-iphoneos/**"; KEEP = x; }; };
  CT2 = {isa = XCBuildConfiguration; name = Debug; buildSettings = {}; };
  CT3 = {isa = XCBuildConfiguration; name = Same; buildSettings = {CLANG_ENABLE_MODULES = YES; }; };
  CO = {isa = XCBuildConfiguration; name = Orphan; buildSettings = {X = (); }; };
  CN = {isa = XCBuildConfiguration; name = Stray; buildSettings = {Y = {}; }; };
  B1 = {isa = PBXBuildFile; fileRef = F1; settings = {COMPILER_FLAGS = "-fobjc-arc"; }; };
  B2 = {isa = PBXBuildFile; fileRef = F2; settings = {COMPILER_FLAGS = "-fobjc-arc"; }; };
  B3 = {isa = PBXBuildFile; fileRef = F1; settings = {COMPILER_FLAGS = "-fobjc-arc"; }; };
  F1 = {isa = PBXFileReference; path = ios/AppController.mm; };
  F2 = {isa = PBXFileReference; path = "mac/App Controller.mm"; };
}; })x";

TEST(DryRunReport, EveryChangedConfigurationWithItsOwnerThenTheBuildFiles) {
  Tree before(kBefore), after(kAfter);
  // The target's Debug comes before its Release because the list LT names CT2 first. An empty list
  // or dictionary is shown as () or {}, distinct from "unset". The flag for a rewrite is true
  // here, but it adds no words once there are changes to report.
  EXPECT_EQ(
      "Build configuration Debug (project):\n"
      "  CLANG_ENABLE_MODULES: unset → YES\n"
      "Build configuration Debug (target My App):\n"
      "  GONE: old → unset\n"
      "Build configuration Release (target My App):\n"
      "  FRAMEWORK_SEARCH_PATHS: (\"$(inherited)\", \"a \\\"b\\\"\") → "
      "\"/f/build/ios/Release-iphoneos/**\"\n"
      "Build configuration Orphan (list LO of no target):\n"
      "  X: unset → ()\n"
      "Build configuration Stray (no list):\n"
      "  Y: unset → {}\n"
      "Build file B1 (ios/AppController.mm):\n"
      "  settings: none → {COMPILER_FLAGS = \"-fobjc-arc\"; }\n"
      "Build file B2 (mac/App Controller.mm):\n"
      "  settings: {COMPILER_FLAGS = \"-w\"; } → {COMPILER_FLAGS = \"-fobjc-arc\"; }\n"
      "5 build configurations and 2 build files would change\n",
      dryRunReport(before.root, after.root, true));
}

TEST(DryRunReport, NothingChangedSaysSoAndWhetherTheFileIsRewrittenAnyway) {
  // Two separate parses of the same text, so equality has to be found by content and not by shared
  // storage.
  Tree before(kAfter), after(kAfter);
  EXPECT_EQ("Nothing would change\n", dryRunReport(before.root, after.root, false));
  EXPECT_EQ("Nothing would change, but a real run would still rewrite the file as XML\n",
            dryRunReport(before.root, after.root, true));
  EXPECT_EQ("Nothing would change, but a real run would still rewrite the file in Xcode's layout\n",
            dryRunReport(before.root, after.root, true, ProjectFileForm::Xcode));
  // One change of each kind: the counts are singular. Names and values
  // with line breaks stay on their line.
  Tree one(R"x({ objects = {
    C = {isa = XCBuildConfiguration; name = "R
S"; buildSettings = {K = v; }; };
    B = {isa = PBXBuildFile; settings = {}; }; }; })x");
  // The reader turns the doubled backslash into one, so K holds w, a line break, x and a
  // backslash. The report escapes the last three characters' special ones again and prints
  // "w\nx\\". B goes from an empty dictionary to no settings at all, which counts as a change.
  Tree two(R"x({ objects = {
    C = {isa = XCBuildConfiguration; name = "R
S"; buildSettings = {K = "w
x\\"; }; };
    B = {isa = PBXBuildFile; }; }; })x");
  EXPECT_EQ(
      "Build configuration R\\nS (no list):\n"
      "  K: v → \"w\\nx\\\\\"\n"
      "Build file B:\n"
      "  settings: {} → none\n"
      "1 build configuration and 1 build file would change\n",
      dryRunReport(one.root, two.root, false));
}

// New objects (a linked and embedded framework): the file references (by
// name, whatever their identifiers), the group, and per target each new
// phase, link and embed, all in the count.
TEST(DryRunReport, NewObjectsPerTargetCountedInTheTotal) {
  const std::string before = R"x({ rootObject = P; objects = {
  P = {isa = PBXProject; mainGroup = G; targets = (T, U); };
  G = {isa = PBXGroup; children = (); };
  T = {isa = PBXNativeTarget; name = Game; buildPhases = (F); };
  U = {isa = PBXNativeTarget; name = Other; buildPhases = (); };
  F = {isa = PBXFrameworksBuildPhase; files = (); };
}; })x";
  // NR is both linked, through NL, and embedded, through NB, while AR is only referenced and so
  // appears just as a file reference. NL and NB are new build files; they count as a link and an
  // embed, not as changed build files. Target U is untouched and gets no section.
  const std::string after = R"x({ rootObject = P; objects = {
  P = {isa = PBXProject; mainGroup = G; targets = (T, U); };
  G = {isa = PBXGroup; children = (NG); };
  NG = {isa = PBXGroup; children = (NR, AR); name = Frameworks; sourceTree = "<group>"; };
  NR = {isa = PBXFileReference; name = App.xcframework;
        path = "../f/$(CONFIGURATION)/App.xcframework"; sourceTree = "<group>"; };
  AR = {isa = PBXFileReference; name = Flutter.xcframework;
        path = "../f/$(CONFIGURATION)/Flutter.xcframework"; sourceTree = "<group>"; };
  T = {isa = PBXNativeTarget; name = Game; buildPhases = (F, NE); };
  U = {isa = PBXNativeTarget; name = Other; buildPhases = (); };
  F = {isa = PBXFrameworksBuildPhase; files = (NL); };
  NE = {isa = PBXCopyFilesBuildPhase; dstPath = ""; dstSubfolderSpec = 10; files = (NB);
        name = "Embed Frameworks"; };
  NL = {isa = PBXBuildFile; fileRef = NR; };
  NB = {isa = PBXBuildFile; fileRef = NR; settings = {ATTRIBUTES = (CodeSignOnCopy); }; };
}; })x";
  Tree b(before), a(after);
  EXPECT_EQ(
      "Group Frameworks in the main group\n"
      "File reference App.xcframework: ../f/$(CONFIGURATION)/App.xcframework\n"
      "File reference Flutter.xcframework: ../f/$(CONFIGURATION)/Flutter.xcframework\n"
      "Target Game:\n"
      "  link App.xcframework (Frameworks)\n"
      "  new phase Embed Frameworks\n"
      "  embed App.xcframework (Embed Frameworks)\n"
      "0 build configurations and 0 build files would change; 2 file references, 1 group, 1 "
      "phase, 1 link and 1 embed would be added\n",
      dryRunReport(b.root, a.root, true));
}

TEST(OneLineText, TheTextFormsNotationOnOneLine) {
  struct Case {
    const char* text;  // a value in the text form
    const char* want;
  };
  // Most rows must come back exactly as they went in. Unlike the text writer's one-line form, a
  // list here has no comma after its last element. The 1969 date is one second before the Unix
  // epoch, where a negative count of seconds still has to give the right day and time.
  const Case cases[] = {
      {"abc_$/.:09", "abc_$/.:09"},
      {"\"\"", "\"\""},
      {"\"a-b\"", "\"a-b\""},
      {"\"q\\\"b\\\\s\"", "\"q\\\"b\\\\s\""},
      {"\"é\"", "\"é\""},
      {"(a, (b, {k = \"v w\"; }), <0aff>)", "(a, (b, {k = \"v w\"; }), <0aff>)"},
      {"{\"a key\" = (); b = {}; }", "{\"a key\" = (); b = {}; }"},
      {"<*I-5>", "<*I-5>"},
      {"<*R0.5>", "<*R0.5>"},
      {"<*R0.1>", "<*R0.1>"},  // the fewest digits that read back, as the file has them
      {"<*BY>", "<*BY>"},
      {"<*D2001-02-03 04:05:06 +0000>", "<*D2001-02-03 04:05:06 +0000>"},
      {"<*D1969-12-31 23:59:59 +0000>", "<*D1969-12-31 23:59:59 +0000>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tree t(c.text);
    EXPECT_EQ(c.want, oneLineText(t.root));
  }
}

TEST(OneLineText, DeepNestingNeedsNoStackFrames) {
  constexpr std::size_t kDepth = 100'000;
  // Each list holds just the next one and the innermost is empty, so the output is the brackets
  // alone: 200,000 characters with no commas or spaces. A function calling itself for each level
  // could run out of stack.
  Tree t(std::string(kDepth, '(') + std::string(kDepth, ')'));
  std::string text = oneLineText(t.root);
  EXPECT_EQ(2 * kDepth, text.size());
}

struct StringSink final : ByteSink {
  std::string bytes;
  // An empty string means success, the same convention as the result of writeXmlPlist.
  std::string write(std::string_view piece) override {
    bytes.append(piece);
    return {};
  }
};

TEST(XmlSaveMatches, OnlyTheWritersOwnBytesMatch) {
  Tree t(kAfter);
  StringSink xml;
  ASSERT_EQ("", writeXmlPlist(xml, t.root));
  EXPECT_TRUE(xmlSaveMatches(t.root, xml.bytes));
  // The same tree in its text form is no match: the bytes count, not the content.
  EXPECT_FALSE(xmlSaveMatches(t.root, t.text));
  std::string changed = xml.bytes;
  // Flips one bit in the middle and keeps the length, so only a comparison of the bytes themselves
  // can notice it. The last check does the reverse: the right bytes followed by one too many,
  // which a comparison that stops at the end of the writer's output would miss.
  changed[changed.size() / 2] ^= 1;
  EXPECT_FALSE(xmlSaveMatches(t.root, changed));
  EXPECT_FALSE(xmlSaveMatches(t.root, xml.bytes + "\n"));
}

}  // namespace
}  // namespace fcl
