// What the tool writes in Xcode's layout, read by two other programs: the
// readers of Xcode project files most used from npm (`xcode` and
// `@bacons/xcode`, installed from scripts/pbxproj-readers/ into the build tree
// by scripts/test.sh), run by tests/end_to_end/pbxproj_readers.js. Each must
// see the tree our own reader sees in the same file: the same objects, targets,
// phases in order, build files in each phase with their settings, and file
// references. Skipped where Node.js or the installed packages are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist.h"
#include "plist/plist_reader.h"
#include "support/corpus.h"
#include "support/line_diff.h"
#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::readWholeFile;
using testing::runShell;
using testing::ScratchFolder;
using testing::shellQuote;

const std::string kReaders = FCL_PBXPROJ_READERS_DIR;
const std::string kScript = std::string(FCL_SOURCE_DIR) + "/tests/end_to_end/pbxproj_readers.js";

// Why the readers cannot run here, or empty.
std::string readersMissing() {
  if (runShell("command -v node >/dev/null 2>&1") != 0) return "Node.js is not installed";
  for (const char* package : {"xcode", "@bacons/xcode"}) {
    if (!std::filesystem::is_directory(kReaders + "/node_modules/" + package)) {
      return std::string(package) + " is not installed in " + kReaders +
             " (scripts/test.sh installs it)";
    }
  }
  return {};
}

#define FCL_SKIP_WITHOUT_READERS()                          \
  if (const std::string why = readersMissing(); !why.empty()) \
  GTEST_SKIP() << why

struct Reading {
  int status = -1;
  std::string summary;
  std::string err;
};

// The summary that package `reader` ("xcode" or "bacons") gives of `file`.
Reading readWith(const ScratchFolder& dir, const std::string& reader, const std::string& file) {
  const std::string out = dir / ".reader-out", err = dir / ".reader-err";
  Reading r;
  r.status = runShell("node " + shellQuote(kScript) + " " + shellQuote(kReaders) + " " + reader +
                      " " + shellQuote(file) + " >" + shellQuote(out) + " 2>" + shellQuote(err));
  r.summary = readWholeFile(out);
  r.err = readWholeFile(err);
  return r;
}

// The summary's quoting: backslash and quote escaped, control bytes as \u00XX.
std::string inQuotes(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (byte < 0x20) {
      const char* hex = "0123456789abcdef";
      q += "\\u00";
      q += hex[byte >> 4];
      q += hex[byte & 15];
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// A value on one line, dictionaries in key order (the tree keeps them so).
std::string rendered(const PlistValue& v) {
  if (const PlistArray* a = v.asArray()) {
    std::string out = "(";
    for (std::size_t i = 0; i < a->size; ++i) out += (i ? "," : "") + rendered(a->items[i]);
    return out + ")";
  }
  if (const PlistDict* d = v.asDict()) {
    std::string out = "{";
    for (std::size_t i = 0; i < d->size; ++i) {
      out += (i ? ";" : "") + inQuotes(d->items[i].key) + "=" + rendered(d->items[i].value);
    }
    return out + "}";
  }
  return inQuotes(v.bytesView());
}

// The same summary as pbxproj_readers.js prints, from our own reader.
std::string ourSummary(const std::string& file) {
  const std::string bytes = readWholeFile(file);
  Arena arena;
  Result<PlistValue> doc = readPropertyList(bytes, arena);
  if (!doc.ok()) return "not read: " + doc.error;
  const PlistDict* top = doc.value.asDict();
  const PlistValue* objectsValue = top ? top->find("objects") : nullptr;
  const PlistDict* objects = objectsValue ? objectsValue->asDict() : nullptr;
  if (!objects) return "no objects";
  auto object = [&](const PlistValue* id) -> const PlistDict* {
    if (!id || !id->isString()) return nullptr;
    const PlistValue* o = objects->find(id->bytesView());
    return o ? o->asDict() : nullptr;
  };
  auto text = [](const PlistDict* d, std::string_view key) -> std::string_view {
    const PlistValue* v = d ? d->find(key) : nullptr;
    return v ? v->bytesView() : std::string_view();
  };
  auto list = [](const PlistDict* d, std::string_view key) -> std::span<PlistValue> {
    const PlistValue* v = d ? d->find(key) : nullptr;
    const PlistArray* a = v ? v->asArray() : nullptr;
    return a ? a->elements() : std::span<PlistValue>();
  };
  auto fileName = [&](const PlistDict* buildFile) -> std::string_view {
    if (const PlistDict* ref = object(buildFile ? buildFile->find("fileRef") : nullptr)) {
      return ref->find("name") ? text(ref, "name") : text(ref, "path");
    }
    return text(object(buildFile ? buildFile->find("productRef") : nullptr), "productName");
  };

  std::string out = "objects " + std::to_string(objects->size) + "\n";
  for (const PlistValue& targetId : list(object(top->find("rootObject")), "targets")) {
    const PlistDict* target = object(&targetId);
    if (text(target, "isa") != "PBXNativeTarget") continue;
    out += "target " + inQuotes(text(target, "name")) + "\n";
    for (const PlistValue& phaseId : list(target, "buildPhases")) {
      const PlistDict* phase = object(&phaseId);
      const std::string_view isa = text(phase, "isa");
      out += " phase " + std::string(isa.empty() ? "?" : isa) + " " + inQuotes(text(phase, "name"));
      if (isa == "PBXCopyFilesBuildPhase") {
        out += " to " + inQuotes(text(phase, "dstSubfolderSpec")) + " " +
               inQuotes(text(phase, "dstPath"));
      }
      out += "\n";
      for (const PlistValue& buildFileId : list(phase, "files")) {
        const PlistDict* buildFile = object(&buildFileId);
        out += "  file " + inQuotes(fileName(buildFile));
        if (const PlistValue* settings = buildFile ? buildFile->find("settings") : nullptr) {
          out += " " + rendered(*settings);
        }
        out += "\n";
      }
    }
  }
  for (const PlistEntry& entry : objects->entries()) {
    const PlistDict* o = entry.value.asDict();
    if (text(o, "isa") != "PBXFileReference") continue;
    out += "reference " + std::string(entry.key) + " name " +
           (o->find("name") ? inQuotes(text(o, "name")) : "-") + " path " +
           (o->find("path") ? inQuotes(text(o, "path")) : "-") + " in " +
           inQuotes(text(o, "sourceTree")) + "\n";
  }
  return out;
}

// Where two summaries part: the first line that differs, and the line counts.
std::string firstDifference(const std::string& ours, const std::string& theirs) {
  std::size_t line = 1, a = 0, b = 0;
  while (a < ours.size() || b < theirs.size()) {
    const std::size_t aEnd = std::min(ours.find('\n', a), ours.size());
    const std::size_t bEnd = std::min(theirs.find('\n', b), theirs.size());
    const std::string_view x = std::string_view(ours).substr(a, aEnd - a);
    const std::string_view y = std::string_view(theirs).substr(b, bEnd - b);
    if (x != y) {
      return "line " + std::to_string(line) + ":\n  ours:   " + std::string(x) +
             "\n  theirs: " + std::string(y);
    }
    a = aEnd + 1;
    b = bEnd + 1;
    ++line;
  }
  return "none";
}

// The files of the phase of `target` whose line starts with `phase`, one
// line each without the indent; empty when there is no such phase.
std::vector<std::string> phaseFiles(const std::string& summary, const std::string& target,
                                    const std::string& phase) {
  std::vector<std::string> files;
  bool inTarget = false, inPhase = false;
  for (std::string_view line : testing::splitLines(summary)) {
    if (line.rfind("target ", 0) == 0) inTarget = line == "target " + inQuotes(target);
    if (line.rfind(" phase ", 0) == 0) inPhase = inTarget && line.rfind(" phase " + phase, 0) == 0;
    if (line.rfind("reference ", 0) == 0) inTarget = inPhase = false;
    if (inPhase && line.rfind("  file ", 0) == 0) files.emplace_back(line.substr(7));
  }
  return files;
}

// A copy of the example workspace with a stand-in Flutter output, and the tool.
std::string workspace(const ScratchFolder& dir) {
  const std::string root = testing::copyExampleWorkspace(dir, "root");
  testing::installTool(root);
  EXPECT_EQ(0, runShell(shellQuote(FCL_FAKE_FLUTTER_OUTPUT) + " " +
                        shellQuote(root + "/flutter_module/build/ios/framework")));
  return root;
}

// Each reader gives our summary of `file`.
void expectBothReadAsWe(const ScratchFolder& dir, const std::string& file) {
  const std::string ours = ourSummary(file);
  ASSERT_EQ(0u, ours.find("objects ")) << ours;
  for (const char* reader : {"xcode", "bacons"}) {
    SCOPED_TRACE(reader);
    const Reading theirs = readWith(dir, reader, file);
    ASSERT_EQ(0, theirs.status) << theirs.err;
    EXPECT_TRUE(ours == theirs.summary) << firstDifference(ours, theirs.summary);
  }
}

const std::string kEmbedded = R"({"ATTRIBUTES"=("CodeSignOnCopy","RemoveHeadersOnCopy")})";

TEST(EndToEndXcodeReaders, ReadOurXcodeLayoutAsTheTreeWeWrote) {
  FCL_SKIP_WITHOUT_READERS();
  ScratchFolder dir;
  const std::string root = workspace(dir);
  const std::string flutter = root + "/flutter_module";
  // The example, found by the search, and the Cocos template it comes from.
  std::vector<std::string> projects = {root + "/" + testing::kExampleProjectRel};
  if (testing::haveCorpus()) {
    const std::string template_ = dir.mkdir("template/jsb-default/HelloJavascript.xcodeproj");
    std::filesystem::copy_file(std::string(FCL_CORPUS_DIR) + "/cocos-template-hellojs.pbxproj",
                               template_ + "/project.pbxproj");
    projects.push_back(template_);
  }
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const std::string& project = projects[i];
    SCOPED_TRACE(project);
    const std::string options =
        i == 0 ? "" : " --flutter " + shellQuote(flutter) + " --xcodeproj " + shellQuote(project);
    testing::ToolRun run =
        testing::runTool(dir, root, "./flutter-cocos-link --embed --format xcode" + options);
    ASSERT_EQ(0, run.status) << run.log << run.err;
    const std::string file = project + "/project.pbxproj";
    expectBothReadAsWe(dir, file);

    // What the readers agree on is what --embed is for: the frameworks linked
    // in the application's Frameworks phase, the dynamic ones embedded.
    const std::string summary = readWith(dir, "bacons", file).summary;
    std::vector<std::string> linked =
        phaseFiles(summary, "HelloJavascript-mobile", "PBXFrameworksBuildPhase");
    ASSERT_GE(linked.size(), 4u) << summary;
    linked.erase(linked.begin(), linked.end() - 4);
    EXPECT_EQ((std::vector<std::string>{"\"App.xcframework\"", "\"Flutter.xcframework\"",
                                        "\"FlutterPluginRegistrant.xcframework\"",
                                        "\"url_launcher_ios.xcframework\""}),
              linked);
    EXPECT_EQ((std::vector<std::string>{"\"App.xcframework\" " + kEmbedded,
                                        "\"Flutter.xcframework\" " + kEmbedded,
                                        "\"url_launcher_ios.xcframework\" " + kEmbedded}),
              phaseFiles(summary, "HelloJavascript-mobile",
                         "PBXCopyFilesBuildPhase \"Embed Frameworks\" to \"10\" \"\""))
        << summary;
    // Nothing of Flutter's in the desktop target.
    const std::vector<std::string> desktop = phaseFiles(summary, "HelloJavascript-desktop", "");
    ASSERT_FALSE(desktop.empty()) << summary;
    for (const std::string& f : desktop) EXPECT_EQ(std::string::npos, f.find("xcframework")) << f;
  }
}

// Large projects last saved by Xcode, and the odd quoting of a generator's,
// written again in Xcode's layout with the build settings patched. Where the
// xcode package cannot read the file Xcode or the generator wrote either, it
// must fail on ours too, and @bacons/xcode still reads ours as we do.
TEST(EndToEndXcodeReaders, ReadCorpusProjectsWrittenInXcodeLayoutAsWeDo) {
  FCL_SKIP_WITHOUT_READERS();
  FCL_SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    bool xcodePackageReadsIt;
  };
  const Case cases[] = {
      {"cocos2d-libs", true},
      {"ddg-ios", true},
      {"ddg-macos-browser", true},
      {"firestore-example", true},
      {"sqlite-data-examples", true},
      // A bare dictionary key holding "/" (what Xcode writes in a
      // synchronized folder's exception set).
      {"sentry-cocoa", false},
      // An escaped quote inside a quoted string.
      {"tuist-buildsettings-unicode", false},
  };
  ScratchFolder dir;
  // A copy of the tool beside the projects: the build tree may lie under the
  // /tmp that the run's own /tmp hides.
  const std::string tool = testing::installTool(dir.path());
  const std::string flutter = dir.mkdir("flutter");
  dir.write("flutter/pubspec.yaml", "name: module\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string input = std::string(FCL_CORPUS_DIR) + "/" + c.file + ".pbxproj";
    const std::string project = dir.mkdir(std::string(c.file) + "/jsb-default/Game.xcodeproj");
    const std::string file = project + "/project.pbxproj";
    std::filesystem::copy_file(input, file);
    testing::ToolRun run =
        testing::runTool(dir, dir.path(),
                         shellQuote(tool) + " --format xcode --flutter " +
                             shellQuote(flutter) + " --xcodeproj " + shellQuote(project));
    ASSERT_EQ(0, run.status) << run.log << run.err;
    ASSERT_NE(readWholeFile(input), readWholeFile(file));
    if (c.xcodePackageReadsIt) {
      expectBothReadAsWe(dir, file);
      continue;
    }
    EXPECT_NE(0, readWith(dir, "xcode", input).status);
    EXPECT_NE(0, readWith(dir, "xcode", file).status);
    const Reading bacons = readWith(dir, "bacons", file);
    ASSERT_EQ(0, bacons.status) << bacons.err;
    const std::string ours = ourSummary(file);
    EXPECT_TRUE(ours == bacons.summary) << firstDifference(ours, bacons.summary);
  }
}

}  // namespace
}  // namespace fcl
