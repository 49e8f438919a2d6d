// The real executable with arguments: help, usage errors, given paths and the dry run.
#include <gtest/gtest.h>

#include <fstream>

#include "run/command_line.h"
#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::logTexts;
using testing::runTool;
using testing::ScratchFolder;

using testing::copyExampleWorkspace;

constexpr const char* kProjectRel = testing::kExampleProjectRel;
constexpr const char* kEarlierLog = "an earlier run\n";

std::string usageError(const std::string& problem) {
  return "flutter-cocos-link: " + problem + " (see flutter-cocos-link --help)\n";
}

// Help, the version and every usage error end before the log is opened:
// an earlier log keeps its bytes and the project file is untouched.
// The bytes a default run has always written for the example workspace
// copied to `root`.
std::string expectedExampleXml(const std::string& root) {
  std::string expected = testing::readWholeFile(std::string(FCL_SOURCE_DIR) +
                                                "/tests/data/example_workspace_expected.xml");
  for (std::size_t at = expected.find("@ROOT@"); at != std::string::npos;
       at = expected.find("@ROOT@", at + root.size())) {
    expected.replace(at, 6, root);
  }
  return expected;
}

TEST(EndToEndCommandLine, HelpVersionAndUsageErrorsTouchNothing) {
  // In a private /tmp the earlier log is planted; elsewhere it is whatever the
  // machine holds (the runner puts it back after each run, but reads it first).
  const bool isolated = testing::canIsolateTmp();
  const std::string earlier =
      isolated ? kEarlierLog : testing::readWholeFile(testing::kRealLogPath);
  const std::string plant =
      isolated ? "printf 'an earlier run\\n' > /tmp/flutter_tool_log.txt" : "";
  ScratchFolder dir;
  std::string root = copyExampleWorkspace(dir);
  testing::installTool(root);
  const std::string project = root + "/" + kProjectRel + "/project.pbxproj";
  const std::string original = testing::readWholeFile(project);
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"--help", 0, usageText(), ""},
      {"-n --root /nowhere --frob -h", 0, usageText(), ""},
      {"stray --help -- more", 0, usageText(), ""},
      {"--version", 0, "flutter-cocos-link " FCL_VERSION "\n", ""},
      {"-V", 0, "flutter-cocos-link " FCL_VERSION "\n", ""},
      {"-nh", 0, usageText(), ""},
      {"--frob", 2, "", usageError("unknown option '--frob'")},
      {"--dry", 2, "",
       usageError("unknown option '--dry'") + "flutter-cocos-link: did you mean '--dry-run'?\n"},
      {"--format=bogus --format xml", 2, "",
       usageError("unknown format 'bogus' for --format (known: xml, xcode)")},
      {"stray", 2, "", usageError("unexpected argument 'stray'")},
      {"-- --help", 2, "", usageError("unexpected argument '--help'")},
      {"--root", 2, "", usageError("option --root needs a value")},
      {"--root /nowhere", 2, "", usageError("--root: lstat /nowhere: no such file or directory")},
      {"--root flutter_module/pubspec.yaml", 2, "",
       usageError("--root: " + root + "/flutter_module/pubspec.yaml is not a folder")},
      {"--flutter=", 2, "", usageError("option --flutter needs a value that is not empty")},
      {"--format yaml -n", 2, "", usageError("unknown format 'yaml' for --format (known: xml, xcode)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link " + c.args, plant);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(earlier, run.log);
    EXPECT_TRUE(original == testing::readWholeFile(project));
  }
  // Nor is a log created where there was none.
  if (!isolated) return;
  testing::ToolRun help = runTool(dir, root, "./flutter-cocos-link -h");
  EXPECT_EQ(0, help.status);
  EXPECT_FALSE(help.logExists);
}

// Installed on the search path, far from the projects: --root points the search there.
TEST(EndToEndCommandLine, RootGivenFromAnotherFolder) {
  ScratchFolder dir;
  std::string root = copyExampleWorkspace(dir);
  std::string bin = dir.mkdir("bin");
  testing::installTool(bin);
  struct Case {
    std::string cwd;
    std::string command;
  };
  const Case cases[] = {
      {dir.mkdir("elsewhere"), bin + "/flutter-cocos-link --root ../root/"},
      // The no-dialog osascript's folder stays first, so no real dialog can appear.
      {root + "/flutter_module",
       "env PATH=\"${PATH%%:*}\":" + bin + ":/usr/bin:/bin flutter-cocos-link --root=.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testing::ToolRun run = runTool(dir, c.cwd, c.command);
    EXPECT_EQ(0, run.status) << run.log;
    std::vector<std::string> lines = logTexts(run.log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("📁 Root directory: " + root, lines[1]);
    EXPECT_EQ("🔎 Flutter path detected: " + root + "/flutter_module", lines[2]);
    EXPECT_EQ("🔎 Cocos project detected: " + root + "/" + kProjectRel, lines[3]);
  }
}

// CI: both paths given, nothing to find under the root and no dialog to show.
TEST(EndToEndCommandLine, GivenPathsNeedNoSearchAndNoDialog) {
  ScratchFolder dir;
  std::string projects = copyExampleWorkspace(dir, "projects");
  std::string root = dir.mkdir("empty-root");
  testing::installTool(root);
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY ./flutter-cocos-link --flutter "
      "../projects/flutter_module/";
  testing::ToolRun run = runTool(dir, root, command + " --xcodeproj=../projects/" + kProjectRel);
  EXPECT_EQ(0, run.status) << run.log;
  const std::string project = projects + "/" + kProjectRel;
  std::vector<std::string> want{
      "🚀 Tool started",
      "📁 Root directory: " + root,
      "🖐️ Flutter path from command line: " + projects + "/flutter_module",
      "🖐️ Cocos project from command line: " + project,
      "📂 pbxproj path: " + project + "/project.pbxproj",
      "🔧 Setting FRAMEWORK_SEARCH_PATHS to: " + projects +
          "/flutter_module/build/ios/Release-iphoneos/**",
      "✅ Build settings updated",
      "✅ -fobjc-arc added to AppController.mm",
  };
  EXPECT_EQ(want, logTexts(run.log));
  EXPECT_EQ(0u, testing::readWholeFile(project + "/project.pbxproj").rfind("<?xml", 0));

  // A wrong project is not checked up front: the load fails as for a chosen path.
  testing::ToolRun wrong = runTool(dir, root, command + " --xcodeproj /nowhere.xcodeproj");
  EXPECT_EQ(1, wrong.status);
  ASSERT_FALSE(logTexts(wrong.log).empty());
  EXPECT_EQ(
      "❌ Failed to read pbxproj:open /nowhere.xcodeproj/project.pbxproj: no such file or "
      "directory",
      logTexts(wrong.log).back());
}

// A dry run before the first real run lists every configuration and leaves
// the file alone; the real run without arguments then writes exactly the bytes
// it always wrote, after which a dry run finds nothing to change.
TEST(EndToEndCommandLine, DryRunBeforeAndAfterTheRealRun) {
  ScratchFolder dir;
  std::string root = copyExampleWorkspace(dir);
  testing::installTool(root);
  const std::string project = root + "/" + kProjectRel + "/project.pbxproj";
  const std::string original = testing::readWholeFile(project);

  testing::ToolRun dry = runTool(dir, root, "./flutter-cocos-link --dry-run");
  EXPECT_EQ(0, dry.status) << dry.log;
  EXPECT_EQ("", dry.err);
  EXPECT_TRUE(original == testing::readWholeFile(project)) << "project file changed";
  for (const char* owner :
       {"project", "target HelloJavascript-desktop", "target HelloJavascript-mobile"}) {
    for (const char* name : {"Debug", "Release"}) {
      EXPECT_NE(std::string::npos,
                dry.out.find(std::string("Build configuration ") + name + " (" + owner + "):\n"))
          << name << " " << owner;
    }
  }
  EXPECT_TRUE(dry.out.ends_with("\n6 build configurations and 1 build file would change\n"))
      << dry.out;
  ASSERT_FALSE(logTexts(dry.log).empty());
  EXPECT_EQ("🧪 Dry run: project file not written", logTexts(dry.log).back());

  testing::ToolRun real = runTool(dir, root, "./flutter-cocos-link");
  EXPECT_EQ(0, real.status) << real.log;
  const std::string expected = expectedExampleXml(root);
  EXPECT_TRUE(expected == testing::readWholeFile(project)) << "not the bytes a run always wrote";

  const std::string patched = testing::readWholeFile(project);
  testing::ToolRun again = runTool(dir, root, "./flutter-cocos-link -n");
  EXPECT_EQ(0, again.status) << again.log;
  EXPECT_EQ("Nothing would change\n", again.out);
  EXPECT_TRUE(patched == testing::readWholeFile(project));

  // The same tree in other bytes: every value is there, yet a run rewrites the file.
  std::ofstream(project, std::ios::binary | std::ios::app) << "\n";
  testing::ToolRun other = runTool(dir, root, "./flutter-cocos-link -n");
  EXPECT_EQ(0, other.status) << other.log;
  EXPECT_EQ("Nothing would change, but a real run would still rewrite the file as XML\n",
            other.out);
  EXPECT_TRUE(patched + "\n" == testing::readWholeFile(project));
}

// --format xcode writes Xcode's own layout; a second run on that output
// writes the same bytes again, a dry run finds nothing to do, and the default
// run afterwards writes exactly the XML it writes from the original: the text
// layout carried the whole tree.
TEST(EndToEndCommandLine, XcodeFormatIsStableAndCarriesTheWholeTree) {
  ScratchFolder dir;
  std::string root = copyExampleWorkspace(dir);
  testing::installTool(root);
  const std::string project = root + "/" + kProjectRel + "/project.pbxproj";

  // The last --format given is the one taken (an alias's own can be overridden).
  testing::ToolRun first = runTool(dir, root, "./flutter-cocos-link --format xml --format xcode");
  ASSERT_EQ(0, first.status) << first.log;
  EXPECT_EQ(
      "🎉 All done. Project saved successfully.\n"
      "🎉 Build settings and ARC flag updated successfully!\n",
      first.out);
  const std::string text = testing::readWholeFile(project);
  EXPECT_TRUE(text.starts_with("// !$*UTF8*$!\n{\n")) << text.substr(0, 80);
  EXPECT_NE(std::string::npos, text.find("\t\t\t\tCLANG_ENABLE_MODULES = YES;\n"));
  EXPECT_NE(std::string::npos, text.find("COMPILER_FLAGS = \"-fobjc-arc\"; }; };"));

  testing::ToolRun dry = runTool(dir, root, "./flutter-cocos-link --format=xcode -n");
  EXPECT_EQ(0, dry.status) << dry.log;
  EXPECT_EQ("Nothing would change\n", dry.out);

  testing::ToolRun second = runTool(dir, root, "./flutter-cocos-link --format xcode");
  EXPECT_EQ(0, second.status) << second.log;
  EXPECT_TRUE(text == testing::readWholeFile(project)) << "second run changed the bytes";

  testing::ToolRun xml = runTool(dir, root, "./flutter-cocos-link");
  EXPECT_EQ(0, xml.status) << xml.log;
  const std::string expected = expectedExampleXml(root);
  EXPECT_TRUE(expected == testing::readWholeFile(project)) << "the tree did not survive";
}

// Found through the search path and started by its bare name, the tool
// searches the folder the user stands in; the same copy started by a path
// searches its own folder, as a run without arguments always has.
TEST(EndToEndCommandLine, BareNameStartSearchesTheWorkingFolder) {
  ScratchFolder dir;
  std::string root = copyExampleWorkspace(dir);
  std::string bin = dir.mkdir("bin");
  const std::string tool = testing::installTool(bin);
  const std::string project = root + "/" + kProjectRel;
  const std::string onPath = "PATH=" + testing::shellQuote(bin) + ":\"$PATH\" ";
  const std::string original = testing::readWholeFile(project + "/project.pbxproj");
  struct Case {
    std::string cwd;
    std::string command;
  };
  const Case cases[] = {
      {root, onPath + "flutter-cocos-link"},
      {root, onPath + "env flutter-cocos-link"},
      // argv[0] is what the caller gives: a bare one counts as a bare name.
      {root, "bash -c 'exec -a flutter-cocos-link \"$0\"' " + testing::shellQuote(tool)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::ofstream(project + "/project.pbxproj", std::ios::binary) << original;
    testing::ToolRun run = runTool(dir, c.cwd, c.command);
    EXPECT_EQ(0, run.status) << run.log;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(
        "🎉 All done. Project saved successfully.\n"
        "🎉 Build settings and ARC flag updated successfully!\n",
        run.out);
    std::vector<std::string> lines = logTexts(run.log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("📁 Root directory: " + root, lines[1]);
    EXPECT_EQ("🔎 Flutter path detected: " + root + "/flutter_module", lines[2]);
    EXPECT_EQ("🔎 Cocos project detected: " + project, lines[3]);
    EXPECT_TRUE(expectedExampleXml(root) == testing::readWholeFile(project + "/project.pbxproj"));
  }

  // By its path, from the same workspace, without arguments: its own folder,
  // which holds nothing; no dialog can be shown, and the run ends as it
  // always has, with nothing on standard error.
  std::ofstream(project + "/project.pbxproj", std::ios::binary) << original;
  for (const std::string& command : {tool, std::string("../bin/flutter-cocos-link")}) {
    SCOPED_TRACE(command);
    testing::ToolRun run =
        runTool(dir, root, "env -u DISPLAY -u WAYLAND_DISPLAY " + command);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    std::vector<std::string> lines = logTexts(run.log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("📁 Root directory: " + bin, lines[1]);
    EXPECT_EQ("🔎 Flutter path detected: ", lines[2]);
    EXPECT_EQ(0u, lines.back().rfind("❌", 0)) << lines.back();
    EXPECT_TRUE(original == testing::readWholeFile(project + "/project.pbxproj"));
  }
}

// A run from a command line (any argument, or a start by bare name) that
// fails says why on standard error: the log's last line without its time,
// behind the program's name, and nothing else. Standard output is as before.
TEST(EndToEndCommandLine, FailedCommandLineRunsSayWhyOnStandardError) {
  ScratchFolder dir;
  std::string root = copyExampleWorkspace(dir);
  std::string bin = dir.mkdir("bin");
  testing::installTool(bin);
  testing::installTool(root);
  const std::string onPath = "PATH=" + testing::shellQuote(bin) + ":\"$PATH\" ";
  const std::string empty = dir.mkdir("empty");
  struct Case {
    std::string cwd;
    std::string command;
    std::string wantLast;
  };
  const Case cases[] = {
      {root, onPath + "flutter-cocos-link --flutter nope --xcodeproj docs",
       "❌ Failed to read pbxproj:open " + root + "/docs/project.pbxproj: no such file or directory"},
      {root, "./flutter-cocos-link --flutter nope --xcodeproj docs",
       "❌ Failed to read pbxproj:open " + root + "/docs/project.pbxproj: no such file or directory"},
      // In CI, with no screen and no terminal: nothing found, nothing can be asked.
      {empty, "env -u DISPLAY -u WAYLAND_DISPLAY " + onPath + "flutter-cocos-link", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testing::ToolRun run = runTool(dir, c.cwd, c.command);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    std::vector<std::string> lines = logTexts(run.log);
    ASSERT_FALSE(lines.empty());
    if (!c.wantLast.empty()) {
      EXPECT_EQ(c.wantLast, lines.back());
    }
    EXPECT_EQ(0u, lines.back().rfind("❌", 0)) << lines.back();
    EXPECT_EQ("flutter-cocos-link: " + lines.back() + "\n", run.err);
  }
}

}  // namespace
}  // namespace fcl
