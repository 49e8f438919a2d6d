// The real executable with --embed, on a copy of the example workspace and a
// stand-in for `flutter build ios-framework` output made by fake_flutter_output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::logTexts;
using testing::runTool;
using testing::ScratchFolder;
using testing::shellQuote;

// Runs the built tool through a shell on a scratch copy of the example workspace and checks its
// exit status, log and output streams against the project.pbxproj left on disk. workspace()
// prepares the root, runTool gives back what the run printed and logged, and linesWith picks log
// lines to count. Repeated runs in one test share the same project file, so a later run starts
// from what the earlier one saved. Tests that expect no write read the file beforehand and compare
// the whole text afterwards.
constexpr const char* kProjectRel = testing::kExampleProjectRel;

// The example workspace under `name`, with the tool in its root and, unless
// `configurations` is empty, a Flutter output for them.
std::string workspace(const ScratchFolder& dir, const std::string& name,
                      const std::string& configurations = "Debug,Profile,Release") {
  const std::string root = testing::copyExampleWorkspace(dir, name);
  testing::installTool(root);
  if (!configurations.empty()) {
    // Both paths are shell-quoted because the root's name may hold a space, as "My Work" does
    // below. The configurations go in unquoted, so they must stay a comma list without blanks.
    const std::string make = shellQuote(FCL_FAKE_FLUTTER_OUTPUT) + " " +
                             shellQuote(root + "/flutter_module/build/ios/framework") +
                             " --configurations " + configurations;
    // A fatal ASSERT_EQ cannot be used in a function that returns a value, so a failed generator
    // is recorded here and the test still goes on with the root.
    EXPECT_EQ(0, testing::runShell(make));
  }
  return root;
}

// Keeps the order of the log and counts a line once even if it holds the part twice, so size() on
// the result is a number of log lines, not of matches.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, std::string_view part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(EndToEndEmbed, LinksAndEmbedsEachConfigurationsFrameworksThenChangesNothing) {
  ScratchFolder dir;
  const std::string root = workspace(dir, "root");
  const std::string projectFile = root + "/" + kProjectRel + "/project.pbxproj";
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link --embed --format xcode");
  ASSERT_EQ(0, run.status) << run.log << run.err;
  EXPECT_EQ("", run.err);
  const std::vector<std::string> lines = logTexts(run.log);
  // Four links but three embeds, because FlutterPluginRegistrant is linked without being embedded;
  // the searches in the saved file below confirm both halves.
  EXPECT_EQ(4u, linesWith(lines, "🔗 Linked").size()) << run.log;
  EXPECT_EQ(3u, linesWith(lines, "📦 Embedded").size()) << run.log;
  EXPECT_TRUE(linesWith(lines, "Linked App.xcframework into HelloJavascript-desktop").empty());
  EXPECT_EQ(1u, linesWith(lines, "✅ Flutter frameworks linked and embedded").size());
  EXPECT_EQ(
      "🎉 All done. Project saved successfully.\n"
      "🎉 Build settings and ARC flag updated successfully!\n",
      run.out);

  const std::string saved = testing::readWholeFile(projectFile);
  EXPECT_NE(std::string::npos, saved.find("/* App.xcframework in Embed Frameworks */ = {isa = "
                                          "PBXBuildFile;"));
  EXPECT_NE(std::string::npos,
            saved.find("/* FlutterPluginRegistrant.xcframework in Frameworks */"));
  EXPECT_EQ(std::string::npos,
            saved.find("FlutterPluginRegistrant.xcframework in Embed Frameworks"));
  // Each reference resolves, for each configuration, to that configuration's bundle.
  const std::string mark = "path = \"";
  // The inner find moves to the file reference and the outer one takes the first path after it. If
  // the reference is missing, the search starts at npos and gives npos too, so one assertion
  // covers both failures.
  const std::size_t at =
      saved.find(mark, saved.find("/* App.xcframework */ = {isa = PBXFileReference"));
  ASSERT_NE(std::string::npos, at);
  std::string path = saved.substr(at + mark.size());
  path = path.substr(0, path.find('"'));
  const std::string variable = "$(CONFIGURATION)";
  // Must be fatal: replace() below would throw std::out_of_range if the variable were not in the
  // path.
  ASSERT_NE(std::string::npos, path.find(variable)) << path;
  for (const char* configuration : {"Debug", "Release"}) {
    std::string resolved = path;
    resolved.replace(resolved.find(variable), variable.size(), configuration);
    // The "/../" steps out of the project bundle, since the stored path is relative to the folder
    // that holds it.
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/" + kProjectRel + "/../" + resolved +
                                                 "/Info.plist"))
        << resolved;
  }

  // The order matters. The file is still in the text form here, so the xcode round can demand that
  // nothing changes at all, and the xml round then converts it.
  for (const char* form : {"xcode", "xml"}) {
    SCOPED_TRACE(form);
    const std::string first = testing::readWholeFile(projectFile);
    testing::ToolRun again =
        runTool(dir, root, std::string("./flutter-cocos-link --embed --format ") + form);
    ASSERT_EQ(0, again.status) << again.log;
    EXPECT_TRUE(linesWith(logTexts(again.log), "🔗 Linked").empty());
    const std::string second = testing::readWholeFile(projectFile);
    testing::ToolRun third =
        runTool(dir, root, std::string("./flutter-cocos-link --embed --format ") + form);
    ASSERT_EQ(0, third.status);
    EXPECT_EQ(second, testing::readWholeFile(projectFile));
    // In the xml round the first run turns text into XML, so first and second differ by design;
    // only the second and third runs can be compared there.
    if (std::string(form) == "xcode") {
      EXPECT_EQ(first, second);
    }
  }
}

TEST(EndToEndEmbed, DryRunReportsTheAdditionsAndWritesNothing) {
  ScratchFolder dir;
  const std::string root = workspace(dir, "root", "Debug,Release");
  const std::string projectFile = root + "/" + kProjectRel + "/project.pbxproj";
  const std::string original = testing::readWholeFile(projectFile);
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link --embed -n");
  ASSERT_EQ(0, run.status) << run.log;
  EXPECT_NE(std::string::npos, run.out.find("Target HelloJavascript-mobile:\n"
                                            "  link App.xcframework (Frameworks)\n"))
      << run.out;
  // The same four links and three embeds as with three configurations above: the paths carry
  // $(CONFIGURATION), so the additions do not grow with the number of configurations.
  EXPECT_NE(std::string::npos,
            run.out.find("; 4 file references, 1 phase, 4 links and 3 embeds would be added\n"))
      << run.out;
  EXPECT_EQ(original, testing::readWholeFile(projectFile));
}

// A stop before the save leaves the project file as it was, and a run from
// the command line says why on standard error.
TEST(EndToEndEmbed, StopsLeaveTheProjectUntouched) {
  FCL_SKIP_WITHOUT_CORPUS();
  ScratchFolder dir;
  // The empty list skips the generator, so the framework folder named in the message is never
  // made.
  const std::string root = workspace(dir, "root", "");
  const std::string projectFile = root + "/" + kProjectRel + "/project.pbxproj";
  const std::string original = testing::readWholeFile(projectFile);
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link --embed");
  EXPECT_EQ(1, run.status);
  const std::string stop = "❌ No Flutter frameworks in " + root +
                           "/flutter_module/build/ios/framework: run flutter build ios-framework "
                           "in " +
                           root + "/flutter_module";
  // One message in two wrappings: standard error puts the program's name before it, while the log
  // has it as its last entry.
  EXPECT_EQ("flutter-cocos-link: " + stop + "\n", run.err);
  EXPECT_EQ(stop, logTexts(run.log).back());
  EXPECT_EQ(original, testing::readWholeFile(projectFile));

  // A project without an iOS application target: cocos2d's libraries.
  const std::string libs = dir.mkdir("libs/cocos2d_libs.xcodeproj");
  std::filesystem::copy_file(std::string(FCL_CORPUS_DIR) + "/cocos2d-libs.pbxproj",
                             libs + "/project.pbxproj");
  const std::string libsOriginal = testing::readWholeFile(libs + "/project.pbxproj");
  // The folder "nowhere" does not exist, yet the message expected is about the target, so the
  // target has to be looked for before the frameworks. It also shows that --frameworks leads to
  // embedding without --embed.
  run = runTool(dir, root,
                "./flutter-cocos-link --frameworks " + shellQuote(root + "/nowhere") +
                    " --xcodeproj " + shellQuote(libs));
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "flutter-cocos-link: ❌ No iOS application target to embed the Flutter frameworks into\n",
      run.err);
  EXPECT_EQ(libsOriginal, testing::readWholeFile(libs + "/project.pbxproj"));
}

// A Flutter folder whose path holds a space: the search path is written
// quoted, as Xcode would split it at the blank (a run without --embed).
TEST(EndToEndEmbed, FlutterFolderWithASpaceGivesAQuotedSearchPath) {
  ScratchFolder dir;
  const std::string root = workspace(dir, "My Work", "");
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link");
  ASSERT_EQ(0, run.status) << run.log;
  const std::string value = "\"" + root + "/flutter_module/build/ios/Release-iphoneos\"/**";
  EXPECT_EQ(1u,
            linesWith(logTexts(run.log), "🔧 Setting FRAMEWORK_SEARCH_PATHS to: " + value).size())
      << run.log;
  const std::string saved = testing::readWholeFile(root + "/" + kProjectRel + "/project.pbxproj");
  EXPECT_NE(std::string::npos,
            saved.find("<key>FRAMEWORK_SEARCH_PATHS</key><string>&#34;" + root +
                       "/flutter_module/build/ios/Release-iphoneos&#34;/**</string>"));
}

}  // namespace
}  // namespace fcl
