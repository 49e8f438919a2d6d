#include "project/embed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/paths.h"
#include "plist/plist_reader.h"
#include "plist/xml_writer.h"
#include "project/objects.h"
#include "project/patch.h"
#include "project/project_load.h"
#include "project/xcode_writer.h"
#include "support/corpus.h"
#include "support/fake_system.h"
#include "support/flutter_output.h"
#include "support/line_diff.h"
#include "support/scratch.h"
#include "support/string_sink.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeFlutterBuild;
using testing::FakeWorld;

constexpr const char* kFlutter = "/ws/flutter_module";
constexpr const char* kOutput = "/ws/flutter_module/build/ios/framework";
constexpr const char* kProjectFolder = "/ws/game/proj.ios_mac";
constexpr const char* kSearchPath = "/ws/flutter_module/build/ios/Release-iphoneos/**";

// A Cocos-like project: an iOS application target (its Debug configuration
// takes SDKROOT from the project's, its Release one says iphoneos6.1), a
// macOS application target, a static library and a test bundle; a Frameworks
// group that is not the main group's last child, one Frameworks phase.
// `extra` goes into the object table as it stands.
std::string cocosProject(const std::string& extra = "", const char* objectVersion = "46",
                         const char* mask = "buildActionMask = 2147483647; ") {
  std::string text = R"x(// !$*UTF8*$!
{ archiveVersion = 1; classes = {}; objectVersion = VERSION; objects = {
P0 = {isa = PBXProject; buildConfigurationList = PL; mainGroup = MG;
      targets = (TM, TD, TL, TT); projectDirPath = ""; };
PL = {isa = XCConfigurationList; buildConfigurations = (PD, PR); };
PD = {isa = XCBuildConfiguration; name = Debug; buildSettings = {SDKROOT = iphoneos; }; };
PR = {isa = XCBuildConfiguration; name = Release; buildSettings = {SDKROOT = iphoneos; }; };
TM = {isa = PBXNativeTarget; name = "Game-mobile"; buildConfigurationList = ML;
      buildPhases = (MS, MF); productType = "com.apple.product-type.application"; };
ML = {isa = XCConfigurationList; buildConfigurations = (MD, MR); };
MD = {isa = XCBuildConfiguration; name = Debug; buildSettings = {PRODUCT_NAME = Game; }; };
MR = {isa = XCBuildConfiguration; name = Release; buildSettings = {SDKROOT = iphoneos6.1; }; };
MS = {isa = PBXSourcesBuildPhase; MASK files = (); };
MF = {isa = PBXFrameworksBuildPhase; MASK files = (B1); };
B1 = {isa = PBXBuildFile; fileRef = R1; };
R1 = {isa = PBXFileReference; lastKnownFileType = wrapper.framework; name = UIKit.framework;
      path = System/Library/Frameworks/UIKit.framework; sourceTree = SDKROOT; };
TD = {isa = PBXNativeTarget; name = "Game-desktop"; buildConfigurationList = DL;
      buildPhases = (DF); productType = "com.apple.product-type.application"; };
DL = {isa = XCConfigurationList; buildConfigurations = (DD, DR); };
DD = {isa = XCBuildConfiguration; name = Debug; buildSettings = {SDKROOT = macosx; }; };
DR = {isa = XCBuildConfiguration; name = Release; buildSettings = {SDKROOT = macosx; }; };
DF = {isa = PBXFrameworksBuildPhase; MASK files = (); };
TL = {isa = PBXNativeTarget; name = libgame; buildConfigurationList = LL;
      buildPhases = (); productType = "com.apple.product-type.library.static"; };
LL = {isa = XCConfigurationList; buildConfigurations = (LD); };
LD = {isa = XCBuildConfiguration; name = Debug; buildSettings = {SDKROOT = iphoneos; }; };
TT = {isa = PBXNativeTarget; name = GameTests; buildConfigurationList = LL;
      buildPhases = (); productType = "com.apple.product-type.bundle.unit-test"; };
MG = {isa = PBXGroup; children = (FG, SG); sourceTree = "<group>"; };
FG = {isa = PBXGroup; children = (R1); name = Frameworks; sourceTree = "<group>"; };
SG = {isa = PBXGroup; children = (); name = Classes; path = ../Classes; sourceTree = "<group>"; };
EXTRA}; rootObject = P0; }
)x";
  auto put = [&text](std::string_view mark, std::string_view with) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), with);
    }
  };
  put("VERSION", objectVersion);
  put("MASK ", mask);
  put("EXTRA", extra);
  return text;
}

struct Embedded {
  int status = -1;
  std::vector<std::string> log;  // the lines of the embed alone
  std::string xml;
  std::string xcode;
  std::string before;  // the Xcode layout of the patch without the embed
};

std::string xcodeText(const PlistValue& root) {
  testing::StringSink sink;
  EXPECT_EQ("", writeXcodeProject(sink, root, "Game"));
  return sink.text;
}

std::string xmlText(const PlistValue& root) {
  testing::StringSink sink;
  EXPECT_EQ("", writeXmlPlist(sink, root));
  return sink.text;
}

EmbedRequest requestFor(const std::string& projectFolder = kProjectFolder) {
  EmbedRequest request;
  request.outputDir = kOutput;
  request.flutterPath = kFlutter;
  request.projectFolder = projectFolder;
  return request;
}

// Loads `project`, patches it and embeds the frameworks of `build`.
Embedded embed(const std::string& project, const FakeFlutterBuild& build = {},
               const std::string& projectFolder = kProjectFolder) {
  FakeWorld w;
  for (const auto& [path, bytes] : testing::fakeFlutterFiles(build)) {
    w.fs.addFile(std::string(kOutput) + "/" + path, bytes);
  }
  const std::string pbxproj = projectFolder + "/Game.xcodeproj/project.pbxproj";
  w.fs.addFile(pbxproj, project);
  Embedded e;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  ProjectDocument doc = loadProjectDocument(log, w.fs, pbxproj);
  patchProject(log, doc, kSearchPath);
  e.before = xcodeText(doc.root);
  const std::size_t start = w.logLines().size();
  try {
    embedFlutterFrameworks(log, w.fs, doc, requestFor(projectFolder));
  } catch (const ExitRequested& stop) {
    e.status = stop.status;
  }
  const std::vector<std::string> lines = w.logLines();
  e.log.assign(lines.begin() + static_cast<long>(start), lines.end());
  if (e.status == -1) {
    e.xml = xmlText(doc.root);
    e.xcode = xcodeText(doc.root);
  }
  return e;
}

// The lines of `after` that `before` does not have, and the number it lost.
std::string addedLines(const std::string& before, const std::string& after, std::size_t* removed) {
  const auto a = testing::splitLines(before);
  const auto b = testing::splitLines(after);
  const testing::LineDiff diff = testing::diffLines(a, b);
  EXPECT_FALSE(diff.tooLarge);
  *removed = diff.removed.size();
  std::vector<std::size_t> added = diff.added;
  std::sort(added.begin(), added.end());
  std::string out;
  for (std::size_t k : added) out += std::string(b[k]) + "\n";
  return out;
}

// The text with each new identifier (24 hex digits not in `known`) as "ID",
// so that expected text does not depend on the identifiers drawn.
std::string masked(const std::string& text, const std::string& known) {
  std::string out;
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (std::size_t k = 0; k < text.size();) {
    std::size_t n = 0;
    while (k + n < text.size() && isHex(text[k + n])) ++n;
    if (n == 24 && (k == 0 || !std::isalnum(static_cast<unsigned char>(text[k - 1]))) &&
        known.find(text.substr(k, 24)) == std::string::npos) {
      out += "ID";
      k += 24;
      continue;
    }
    out += text.substr(k, std::max<std::size_t>(n, 1));
    k += std::max<std::size_t>(n, 1);
  }
  return out;
}

// The lines of a text, sorted.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : testing::splitLines(text)) lines.emplace_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What differs between two trees beyond objects added to the object table
// and elements appended to `children`, `buildPhases` and `files` lists (or
// such a list where an object had none); "" when nothing does.
std::string changesBeyondAppends(const PlistValue& before, const PlistValue& after) {
  const PlistDict* b = before.asDict();
  const PlistDict* a = after.asDict();
  if (b == nullptr || a == nullptr || a->size != b->size) return "the top level";
  for (const PlistEntry& top : b->entries()) {
    const PlistValue* now = a->find(top.key);
    if (now == nullptr) return std::string(top.key) + " lost";
    if (top.key != "objects") {
      if (!plistEqual(top.value, *now)) return std::string(top.key);
      continue;
    }
    const PlistDict* newObjects = now->asDict();
    for (const PlistEntry& object : top.value.asDict()->entries()) {
      const std::string id(object.key);
      const PlistValue* found = newObjects->find(object.key);
      if (found == nullptr) return id + " lost";
      const PlistDict* was = object.value.asDict();
      const PlistDict* is = found->asDict();
      if (was == nullptr || is == nullptr) {
        if (!plistEqual(object.value, *found)) return id;
        continue;
      }
      auto isList = [](std::string_view key) {
        return key == "children" || key == "buildPhases" || key == "files";
      };
      for (const PlistEntry& field : is->entries()) {
        if (was->find(field.key) == nullptr && !isList(field.key))
          return id + "." + std::string(field.key) + " added";
      }
      for (const PlistEntry& field : was->entries()) {
        const PlistValue* value = is->find(field.key);
        if (value == nullptr) return id + "." + std::string(field.key) + " lost";
        const bool list = isList(field.key);
        const PlistArray* oldList = field.value.asArray();
        const PlistArray* newList = value->asArray();
        if (list && oldList != nullptr && newList != nullptr && newList->size >= oldList->size) {
          for (std::size_t k = 0; k < oldList->size; ++k) {
            if (!plistEqual(oldList->items[k], newList->items[k]))
              return id + "." + std::string(field.key) + " reordered";
          }
        } else if (!plistEqual(field.value, *value)) {
          return id + "." + std::string(field.key);
        }
      }
    }
  }
  return "";
}

// The first build file line of a framework in `phase` ("Frameworks", "Embed
// Frameworks") in an Xcode layout, identifiers as ID and the framework's name
// as NAME; for the Frameworks phase one without settings, for the embed one
// with Xcode's "Embed & Sign" attributes. "" when there is none.
std::string xcodeBuildFileLine(const std::string& text, const std::string& phase, bool embeds) {
  const std::string in = std::string(" in ") + phase + " */ = {isa = PBXBuildFile; fileRef = ";
  for (std::string_view line : testing::splitLines(text)) {
    const std::size_t at = line.find(in);
    if (at == std::string_view::npos) continue;
    const std::size_t open = line.find("/* ");
    if (open == std::string_view::npos || open > at) continue;
    const std::string name(line.substr(open + 3, at - open - 3));
    if (!name.ends_with("framework")) continue;
    const bool signs =
        line.find("settings = {ATTRIBUTES = (CodeSignOnCopy, RemoveHeadersOnCopy, ); }; };") !=
        std::string_view::npos;
    if (embeds != signs || (!embeds && line.find("settings") != std::string_view::npos)) continue;
    std::string out(line);
    for (std::size_t k; (k = out.find(name)) != std::string::npos;)
      out.replace(k, name.size(), "NAME");
    std::string masked;
    for (std::size_t k = 0; k < out.size();) {
      std::size_t n = 0;
      while (k + n < out.size() && std::isxdigit(static_cast<unsigned char>(out[k + n])) &&
             !std::islower(static_cast<unsigned char>(out[k + n])))
        ++n;
      if (n >= 24) {
        masked += "ID";
        k += n;
      } else {
        masked += out.substr(k, std::max<std::size_t>(n, 1));
        k += std::max<std::size_t>(n, 1);
      }
    }
    return masked;
  }
  return "";
}

TEST(Embed, WiresTheIosAppTargetAsXcodeWould) {
  const Embedded e = embed(cocosProject());
  ASSERT_EQ(-1, e.status) << e.log.back();
  const std::vector<std::string> wantLog{
      "🔗 Linked App.xcframework into Game-mobile",
      "📦 Embedded App.xcframework in Game-mobile",
      "🔗 Linked Flutter.xcframework into Game-mobile",
      "📦 Embedded Flutter.xcframework in Game-mobile",
      "🔗 Linked FlutterPluginRegistrant.xcframework into Game-mobile",
      "🔗 Linked url_launcher_ios.xcframework into Game-mobile",
      "📦 Embedded url_launcher_ios.xcframework in Game-mobile",
      "✅ Flutter frameworks linked and embedded",
  };
  EXPECT_EQ(wantLog, e.log);

  // Only new lines: new objects and list elements; nothing else moves. The
  // references climb from the project folder to the output, with the
  // configuration as $(CONFIGURATION); the static registrant is linked only.
  std::size_t removed = 0;
  const std::string added = addedLines(e.before, e.xcode, &removed);
  EXPECT_EQ(0u, removed);
  const std::string want =
      "\t\tID /* Flutter.xcframework in Frameworks */ = {isa = PBXBuildFile; fileRef = ID /* "
      "Flutter.xcframework */; };\n"
      "\t\tID /* Flutter.xcframework in Embed Frameworks */ = {isa = PBXBuildFile; fileRef = ID /* "
      "Flutter.xcframework */; settings = {ATTRIBUTES = (CodeSignOnCopy, RemoveHeadersOnCopy, ); "
      "}; };\n"
      "\t\tID /* FlutterPluginRegistrant.xcframework in Frameworks */ = {isa = PBXBuildFile; "
      "fileRef = ID /* FlutterPluginRegistrant.xcframework */; };\n"
      "\t\tID /* App.xcframework in Embed Frameworks */ = {isa = PBXBuildFile; fileRef = ID /* "
      "App.xcframework */; settings = {ATTRIBUTES = (CodeSignOnCopy, RemoveHeadersOnCopy, ); }; "
      "};\n"
      "\t\tID /* url_launcher_ios.xcframework in Embed Frameworks */ = {isa = PBXBuildFile; "
      "fileRef = ID /* url_launcher_ios.xcframework */; settings = {ATTRIBUTES = (CodeSignOnCopy, "
      "RemoveHeadersOnCopy, ); }; };\n"
      "\t\tID /* url_launcher_ios.xcframework in Frameworks */ = {isa = PBXBuildFile; fileRef = ID "
      "/* url_launcher_ios.xcframework */; };\n"
      "\t\tID /* App.xcframework in Frameworks */ = {isa = PBXBuildFile; fileRef = ID /* "
      "App.xcframework */; };\n"
      "/* Begin PBXCopyFilesBuildPhase section */\n"
      "\t\tID /* Embed Frameworks */ = {\n"
      "\t\t\tisa = PBXCopyFilesBuildPhase;\n"
      "\t\t\tbuildActionMask = 2147483647;\n"
      "\t\t\tdstPath = \"\";\n"
      "\t\t\tdstSubfolderSpec = 10;\n"
      "\t\t\tfiles = (\n"
      "\t\t\t\tID /* App.xcframework in Embed Frameworks */,\n"
      "\t\t\t\tID /* Flutter.xcframework in Embed Frameworks */,\n"
      "\t\t\t\tID /* url_launcher_ios.xcframework in Embed Frameworks */,\n"
      "\t\t\t);\n"
      "\t\t\tname = \"Embed Frameworks\";\n"
      "\t\t\trunOnlyForDeploymentPostprocessing = 0;\n"
      "\t\t};\n"
      "/* End PBXCopyFilesBuildPhase section */\n"
      "\n"
      "\t\tID /* FlutterPluginRegistrant.xcframework */ = {isa = PBXFileReference; "
      "lastKnownFileType = wrapper.xcframework; name = FlutterPluginRegistrant.xcframework; path = "
      "\"../../flutter_module/build/ios/framework/$(CONFIGURATION)/"
      "FlutterPluginRegistrant.xcframework\"; sourceTree = \"<group>\"; };\n"
      "\t\tID /* Flutter.xcframework */ = {isa = PBXFileReference; lastKnownFileType = "
      "wrapper.xcframework; name = Flutter.xcframework; path = "
      "\"../../flutter_module/build/ios/framework/$(CONFIGURATION)/Flutter.xcframework\"; "
      "sourceTree = \"<group>\"; };\n"
      "\t\tID /* url_launcher_ios.xcframework */ = {isa = PBXFileReference; lastKnownFileType = "
      "wrapper.xcframework; name = url_launcher_ios.xcframework; path = "
      "\"../../flutter_module/build/ios/framework/$(CONFIGURATION)/url_launcher_ios.xcframework\"; "
      "sourceTree = \"<group>\"; };\n"
      "\t\tID /* App.xcframework */ = {isa = PBXFileReference; lastKnownFileType = "
      "wrapper.xcframework; name = App.xcframework; path = "
      "\"../../flutter_module/build/ios/framework/$(CONFIGURATION)/App.xcframework\"; sourceTree = "
      "\"<group>\"; };\n"
      "\t\t\t\tID /* App.xcframework in Frameworks */,\n"
      "\t\t\t\tID /* Flutter.xcframework in Frameworks */,\n"
      "\t\t\t\tID /* FlutterPluginRegistrant.xcframework in Frameworks */,\n"
      "\t\t\t\tID /* url_launcher_ios.xcframework in Frameworks */,\n"
      "\t\t\t\tID /* App.xcframework */,\n"
      "\t\t\t\tID /* Flutter.xcframework */,\n"
      "\t\t\t\tID /* FlutterPluginRegistrant.xcframework */,\n"
      "\t\t\t\tID /* url_launcher_ios.xcframework */,\n"
      "\t\t\t\tID /* Embed Frameworks */,\n";
  // In identifier order, which depends on the identifiers: compared as sorted lines.
  EXPECT_EQ(sortedLines(want), sortedLines(masked(added, e.before)));

  // Where the new elements stand: references after the group's own child,
  // links after the phase's own file, the embed phase last; the macOS
  // target, the library and the tests as they were.
  Arena arena;
  Result<PlistValue> tree = readPropertyList(e.xml, arena);
  ASSERT_TRUE(tree.ok()) << tree.error;
  const ProjectObjects view{*dictField(tree.value.asDict(), "objects")};
  auto list = [&view](std::string_view id, std::string_view key) {
    std::string names;
    for (std::string_view element : stringElements(arrayField(view.object(id), key))) {
      names += element.size() == 24 ? "new " : std::string(element) + " ";
    }
    return names;
  };
  EXPECT_EQ("R1 new new new new ", list("FG", "children"));
  EXPECT_EQ("FG SG ", list("MG", "children"));
  EXPECT_EQ("MS MF new ", list("TM", "buildPhases"));
  EXPECT_EQ("B1 new new new new ", list("MF", "files"));
  EXPECT_EQ("DF ", list("TD", "buildPhases"));
  EXPECT_EQ("", list("DF", "files"));
}

// A run on the tool's own output, in either form, adds nothing and writes the
// same bytes; the Xcode layout reads back as the same tree as the XML.
TEST(Embed, SecondRunAddsNothingInEitherForm) {
  const Embedded first = embed(cocosProject());
  ASSERT_EQ(-1, first.status);
  EXPECT_EQ(first.xml, embed(cocosProject()).xml);  // the same input, the same bytes
  for (const std::string* form : {&first.xml, &first.xcode}) {
    SCOPED_TRACE(form == &first.xml ? "XML" : "Xcode");
    const Embedded again = embed(*form);
    ASSERT_EQ(-1, again.status);
    EXPECT_EQ(first.xml, again.xml);
    EXPECT_EQ(first.xcode, again.xcode);
    EXPECT_EQ("🔗 App.xcframework already linked into Game-mobile", again.log[0]);
    EXPECT_EQ("📦 App.xcframework already embedded in Game-mobile", again.log[1]);
  }
  Arena arena;
  Result<PlistValue> fromXml = readPropertyList(first.xml, arena);
  Result<PlistValue> fromXcode = readPropertyList(first.xcode, arena);
  ASSERT_TRUE(fromXml.ok() && fromXcode.ok());
  EXPECT_TRUE(plistEqual(fromXml.value, fromXcode.value));
}

// The newest format leaves keys at their default out, and new phases follow it.
TEST(Embed, NewPhasesFollowTheFileStyle) {
  const Embedded e = embed(cocosProject("", "90", ""));
  ASSERT_EQ(-1, e.status);
  std::size_t removed = 0;
  const std::string added = masked(addedLines(e.before, e.xcode, &removed), e.before);
  EXPECT_EQ(0u, removed);
  EXPECT_NE(std::string::npos, added.find("\t\tID /* Embed Frameworks */ = {\n"
                                          "\t\t\tisa = PBXCopyFilesBuildPhase;\n"
                                          "\t\t\tdstPath = \"\";\n"
                                          "\t\t\tdstSubfolder = Frameworks;\n"
                                          "\t\t\tfiles = (\n"))
      << added;
  EXPECT_EQ(std::string::npos, added.find("buildActionMask"));
  EXPECT_EQ(std::string::npos, added.find("runOnlyForDeploymentPostprocessing"));

  // A new Frameworks phase: isa and files alone, before the new embed phase.
  std::string noPhase = cocosProject("", "90", "");
  noPhase.replace(noPhase.find("buildPhases = (MS, MF)"), 22, "buildPhases = (MS)");
  const Embedded bare = embed(noPhase);
  ASSERT_EQ(-1, bare.status);
  const std::string xcode = masked(bare.xcode, noPhase);
  EXPECT_NE(std::string::npos, xcode.find("\t\tID /* Frameworks */ = {\n"
                                          "\t\t\tisa = PBXFrameworksBuildPhase;\n"
                                          "\t\t\tfiles = (\n"
                                          "\t\t\t\tID /* App.xcframework in Frameworks */,\n"))
      << xcode;
  EXPECT_NE(std::string::npos, xcode.find("\t\t\t\tMS /* Sources */,\n"
                                          "\t\t\t\tID /* Frameworks */,\n"
                                          "\t\t\t\tID /* Embed Frameworks */,\n"))
      << xcode;
}

// A reference's path starts from its group's folder: the project folder,
// moved by projectDirPath, and the group's own path by its sourceTree.
TEST(Embed, PathsStartFromTheFolderOfTheGroup) {
  struct Case {
    const char* from;
    const char* to;
    const char* want;
  };
  const Case cases[] = {
      {"", "", "../../flutter_module/build/ios/framework/$(CONFIGURATION)/App.xcframework"},
      {"name = Frameworks; sourceTree", "path = Frameworks; sourceTree",
       "../../../flutter_module/build/ios/framework/$(CONFIGURATION)/App.xcframework"},
      {"name = Frameworks; sourceTree = \"<group>\"",
       "name = Frameworks; path = /ws/flutter_module; sourceTree = \"<absolute>\"",
       "build/ios/framework/$(CONFIGURATION)/App.xcframework"},
      {"projectDirPath = \"\"", "projectDirPath = ../..",
       "flutter_module/build/ios/framework/$(CONFIGURATION)/App.xcframework"},
      {"name = Frameworks; sourceTree = \"<group>\"",
       "name = Frameworks; path = ios; sourceTree = SOURCE_ROOT",
       "../../../flutter_module/build/ios/framework/$(CONFIGURATION)/App.xcframework"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string project = cocosProject();
    if (*c.from != '\0') project.replace(project.find(c.from), std::strlen(c.from), c.to);
    const Embedded e = embed(project);
    ASSERT_EQ(-1, e.status) << e.log.back();
    EXPECT_NE(std::string::npos,
              e.xcode.find(std::string("name = App.xcframework; path = \"") + c.want + "\";"))
        << e.xcode;
  }
}

// What the project already has is kept: a reference of the same file name
// (with the path the user gave it), a link without an embed ("Do Not
// Embed"), a copy phase into Frameworks of another name and mask; a static
// framework embedded by hand stays, with a warning.
TEST(Embed, KeepsWhatIsThereAndAddsWhatIsMissing) {
  const std::string extra =
      "RA = {isa = PBXFileReference; lastKnownFileType = wrapper.xcframework;"
      " path = ../../vendor/App.xcframework; sourceTree = \"<group>\"; };\n"
      "BA = {isa = PBXBuildFile; fileRef = RA; };\n"
      "RR = {isa = PBXFileReference; path = FlutterPluginRegistrant.xcframework;"
      " sourceTree = \"<group>\"; };\n"
      "BR = {isa = PBXBuildFile; fileRef = RR; };\n"
      "BE = {isa = PBXBuildFile; fileRef = RR; };\n"
      "CX = {isa = PBXCopyFilesBuildPhase; buildActionMask = 2147483647; dstPath = \"\";"
      " dstSubfolderSpec = 13; files = (); name = \"Embed PlugIns\"; };\n"
      "CE = {isa = PBXCopyFilesBuildPhase; buildActionMask = 12; dstPath = \"\";"
      " dstSubfolderSpec = 10; files = (BE); name = \"Embed Libraries\"; };\n";
  std::string project = cocosProject(extra);
  project.replace(project.find("buildPhases = (MS, MF)"), 22, "buildPhases = (MS, MF, CX, CE)");
  project.replace(project.find("files = (B1)"), 12, "files = (B1, BA, BR)");
  const Embedded e = embed(project);
  ASSERT_EQ(-1, e.status);
  const std::vector<std::string> wantLog{
      "📎 Keeping the path the project gives App.xcframework: ../../vendor/App.xcframework",
      "📎 Keeping the path the project gives FlutterPluginRegistrant.xcframework: "
      "FlutterPluginRegistrant.xcframework",
      "🔗 App.xcframework already linked into Game-mobile",
      "📦 Embedded App.xcframework in Game-mobile",
      "🔗 Linked Flutter.xcframework into Game-mobile",
      "📦 Embedded Flutter.xcframework in Game-mobile",
      "🔗 FlutterPluginRegistrant.xcframework already linked into Game-mobile",
      "⚠️ FlutterPluginRegistrant.xcframework is a static framework but Game-mobile embeds it: "
      "remove it from the target's Embed Frameworks (Do Not Embed), or the App Store refuses "
      "the upload",
      "🔗 Linked url_launcher_ios.xcframework into Game-mobile",
      "📦 Embedded url_launcher_ios.xcframework in Game-mobile",
      "✅ Flutter frameworks linked and embedded",
  };
  EXPECT_EQ(wantLog, e.log);
  std::size_t removed = 0;
  const std::string added = masked(addedLines(e.before, e.xcode, &removed), e.before);
  EXPECT_EQ(0u, removed);
  // No new phase; the embeds go into the copy phase into Frameworks.
  EXPECT_EQ(std::string::npos, added.find("section")) << added;
  // The reference without a name goes by its path, as Xcode names it.
  EXPECT_NE(std::string::npos, added.find("/* ../../vendor/App.xcframework in Embed Libraries */ = "
                                          "{isa = PBXBuildFile; fileRef = RA /* "
                                          "../../vendor/App.xcframework */; settings = {ATTRIBUTES "
                                          "= (CodeSignOnCopy, RemoveHeadersOnCopy, ); }; };"))
      << added;
}

// Bundle names are file names: any byte but "/" and NUL. Both forms must
// hold them so that they read back as the same tree, and a second run on
// either form must find the references again.
TEST(Embed, OddFrameworkNamesReadBackTheSameInBothForms) {
  FakeFlutterBuild build;
  build.configurations = {"Debug", "Release"};
  build.frameworks = {{"My App"},      {"quote\"d'"},        {"back\\slash"},
                      {"caf\xC3\xA9"}, {"$(CONFIGURATION)"}, {"/* x */"}};
  const Embedded e = embed(cocosProject(), build);
  ASSERT_EQ(-1, e.status) << e.log.back();
  Arena arena;
  Result<PlistValue> fromXml = readPropertyList(e.xml, arena);
  Result<PlistValue> fromXcode = readPropertyList(e.xcode, arena);
  ASSERT_TRUE(fromXml.ok()) << fromXml.error;
  ASSERT_TRUE(fromXcode.ok()) << fromXcode.error;
  EXPECT_TRUE(plistEqual(fromXml.value, fromXcode.value));
  for (const std::string* form : {&e.xml, &e.xcode}) {
    SCOPED_TRACE(form == &e.xml ? "XML" : "Xcode");
    const Embedded again = embed(*form, build);
    ASSERT_EQ(-1, again.status);
    EXPECT_EQ(e.xml, again.xml);
    EXPECT_EQ(e.xcode, again.xcode);
  }
}

// A name that either form would change (bytes that are not UTF-8, control
// characters) is not wired: the reference would name another folder, and
// each run would add one more.
TEST(Embed, NamesAProjectFileCannotHoldAreLeftOut) {
  FakeFlutterBuild build;
  build.configurations = {"Debug", "Release"};
  build.frameworks = {{"App"},
                      {"new\nline"},
                      {"bad\xFFutf8", testing::FakeBinary::ThinDylib, false},
                      {"ctl\x01", testing::FakeBinary::ThinDylib, false}};
  const Embedded e = embed(cocosProject(), build);
  ASSERT_EQ(-1, e.status) << e.log.back();
  const std::string rest =
      " is not linked: a project file cannot hold its name (bytes that are not UTF-8, or control "
      "characters); rename it";
  const std::vector<std::string> want{"⚠️ bad\\xFFutf8.framework" + rest,
                                      "⚠️ ctl\\x01.framework" + rest,
                                      "⚠️ new\\nline.xcframework" + rest};
  EXPECT_EQ(want, std::vector<std::string>(e.log.begin(), e.log.begin() + 3));
  EXPECT_EQ(std::string::npos, e.xml.find("utf8"));
  EXPECT_EQ(std::string::npos, e.xml.find("ctl"));
  EXPECT_EQ(std::string::npos, e.xml.find("line.xc"));
  EXPECT_NE(std::string::npos, e.xml.find("App.xcframework"));
}

// Damaged or unusual object tables: what can be wired is, with only appends;
// what would lose a value or leave the references nowhere is a stop.
TEST(Embed, DamagedTablesAreWiredOnlyWhereNothingIsLost) {
  struct Case {
    const char* name;
    std::string from, to;
    std::string stop;  // "" when the run goes on
  };
  const Case cases[] = {
      {"no main group", "mainGroup = MG;", "",
       "❌ The project has no main group to hold the Flutter frameworks"},
      {"main group missing", "mainGroup = MG;", "mainGroup = NOPE;",
       "❌ The project has no main group to hold the Flutter frameworks"},
      {"main group not a group", "mainGroup = MG;", "mainGroup = R1;",
       "❌ The project has no main group to hold the Flutter frameworks"},
      {"Frameworks not a group", "FG = {isa = PBXGroup;", "FG = {isa = PBXVariantGroup;", ""},
      {"phases that are not there", "buildPhases = (MS, MF);", "buildPhases = (GONE, MS, MF);", ""},
      {"no phases at all", "buildPhases = (MS, MF);", "", ""},
      {"duplicate configuration names", "buildConfigurations = (MD, MR);",
       "buildConfigurations = (MD, MD, MR);", ""},
      {"phases not a list", "buildPhases = (MS, MF);", "buildPhases = MS;",
       "❌ The project file is damaged: buildPhases of TM is not a list"},
      {"files not a list", "MASK files = (B1);", "files = B1;",
       "❌ The project file is damaged: files of MF is not a list"},
      {"children not a list", "children = (R1);", "children = R1;",
       "❌ The project file is damaged: children of FG is not a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string project = cocosProject();
    std::string from = c.from;
    if (from.starts_with("MASK ")) from = "buildActionMask = 2147483647; " + from.substr(5);
    const std::size_t at = project.find(from);
    ASSERT_NE(std::string::npos, at);
    project.replace(at, from.size(), c.to);
    const Embedded e = embed(project);
    if (!c.stop.empty()) {
      EXPECT_EQ(1, e.status);
      EXPECT_EQ(c.stop, e.log.empty() ? "" : e.log.back());
      continue;
    }
    ASSERT_EQ(-1, e.status) << e.log.back();
    EXPECT_EQ("✅ Flutter frameworks linked and embedded", e.log.back());
    Arena arena;
    Result<PlistValue> before = readPropertyList(e.before, arena);
    Result<PlistValue> after = readPropertyList(e.xml, arena);
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_EQ("", changesBeyondAppends(before.value, after.value));
    EXPECT_EQ(e.xml, embed(e.xml).xml);
  }
}

TEST(Embed, NoIosApplicationTargetIsAStop) {
  std::string project = cocosProject();
  project.replace(project.find("targets = (TM, TD, TL, TT)"), 26, "targets = (TD, TL, TT)");
  const Embedded e = embed(project);
  EXPECT_EQ(1, e.status);
  EXPECT_EQ((std::vector<std::string>{
                "❌ No iOS application target to embed the Flutter frameworks into"}),
            e.log);

  // SDKROOT decides, wherever it is set: a target whose Release builds for
  // macOS is not an iOS target.
  project = cocosProject();
  project.replace(project.find("SDKROOT = iphoneos6.1"), 21, "SDKROOT = macosx");
  EXPECT_EQ(1, embed(project).status);
}

// On the Xcode-saved projects of the corpus with an iOS application target:
// only lines are added, the second run adds none, and the Xcode layout
// reads back as the XML's tree.
TEST(EmbedCorpus, OnlyAddsLinesToXcodeSavedProjects) {
  FCL_SKIP_WITHOUT_CORPUS();
  int wired = 0;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FCL_CORPUS_DIR)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(".pbxproj")) continue;
    SCOPED_TRACE(file);
    const std::string input = testing::readWholeFile(entry.path().string());
    // A Flutter build for every configuration of the iOS application targets.
    FakeFlutterBuild build;
    build.configurations.clear();
    {
      Arena arena;
      Result<PlistValue> tree = readPropertyList(input, arena);
      ASSERT_TRUE(tree.ok());
      const std::vector<std::string_view> targets = iosApplicationTargets(tree.value);
      if (targets.empty()) continue;
      const ProjectObjects view{*dictField(tree.value.asDict(), "objects")};
      for (std::string_view id : targets) {
        for (const Configuration& c :
             view.configurations(stringField(view.object(id), "buildConfigurationList"))) {
          if (std::find(build.configurations.begin(), build.configurations.end(), c.name) ==
              build.configurations.end()) {
            build.configurations.emplace_back(c.name);
          }
        }
      }
    }
    const Embedded e = embed(input, build);
    ASSERT_EQ(-1, e.status) << e.log.back();
    ++wired;
    std::size_t removed = 0;
    const std::string added = addedLines(e.before, e.xcode, &removed);
    EXPECT_EQ(0u, removed);
    EXPECT_NE(std::string::npos,
              added.find("App.xcframework in Frameworks */ = {isa = PBXBuildFile"));
    {
      Arena arena;
      Result<PlistValue> before = readPropertyList(e.before, arena);
      Result<PlistValue> after = readPropertyList(e.xml, arena);
      ASSERT_TRUE(before.ok() && after.ok());
      EXPECT_EQ("", changesBeyondAppends(before.value, after.value));
    }
    for (const std::string* form : {&e.xml, &e.xcode}) {
      SCOPED_TRACE(form == &e.xml ? "again from XML" : "again from Xcode");
      const Embedded again = embed(*form, build);
      EXPECT_EQ(e.xml, again.xml);
      EXPECT_EQ(e.xcode, again.xcode);
    }
    Arena arena;
    Result<PlistValue> fromXml = readPropertyList(e.xml, arena);
    Result<PlistValue> fromXcode = readPropertyList(e.xcode, arena);
    ASSERT_TRUE(fromXml.ok() && fromXcode.ok());
    EXPECT_TRUE(plistEqual(fromXml.value, fromXcode.value));
    // Where Xcode wrote a framework's link and embed, ours have the same
    // shape: the same line with identifiers and names aside.
    for (const char* phase : {"Frameworks", "Embed Frameworks"}) {
      SCOPED_TRACE(phase);
      const bool embeds = std::string_view(phase) == "Embed Frameworks";
      const std::string xcodes = xcodeBuildFileLine(input, phase, embeds);
      if (xcodes.empty()) continue;
      const std::string ours = xcodeBuildFileLine(added, phase, embeds);
      ASSERT_FALSE(ours.empty());
      EXPECT_EQ(xcodes, ours);
      ++compared;
    }
    std::printf("%-40s %zu lines added\n", file.c_str(), testing::splitLines(added).size());
  }
  EXPECT_GE(wired, 5);
  EXPECT_GE(compared, 8);
}

}  // namespace
}  // namespace fcl
