// The real executable, copied into a temporary root, run as a user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::logTexts;
using testing::runTool;
using testing::ScratchFolder;

constexpr const char* kProjectRel = testing::kExampleProjectRel;

// The bundled example workspace, copied under the scratch folder, with the tool in its root.
std::string makeWorkspace(const ScratchFolder& dir) {
  std::string root = testing::copyExampleWorkspace(dir);
  testing::installTool(root);
  return root;
}

TEST(EndToEndRun, WholeJobOnTheExampleWorkspace) {
  ScratchFolder dir;
  std::string root = makeWorkspace(dir);
  std::string project = root + "/" + kProjectRel;
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link");
  EXPECT_EQ(0, run.status) << run.log;
  EXPECT_EQ(
      "🎉 All done. Project saved successfully.\n"
      "🎉 Build settings and ARC flag updated successfully!\n",
      run.out);
  EXPECT_EQ("", run.err);
  std::vector<std::string> want{
      "🚀 Tool started",
      "📁 Root directory: " + root,
      "🔎 Flutter path detected: " + root + "/flutter_module",
      "🔎 Cocos project detected: " + project,
      "📂 pbxproj path: " + project + "/project.pbxproj",
      "🔧 Setting FRAMEWORK_SEARCH_PATHS to: " + root +
          "/flutter_module/build/ios/Release-iphoneos/**",
      "✅ Build settings updated",
  };
  std::vector<std::string> lines = logTexts(run.log);
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(want, std::vector<std::string>(lines.begin(), lines.begin() + want.size()));
  for (std::size_t k = want.size(); k < lines.size(); ++k) {
    EXPECT_EQ("✅ -fobjc-arc added to AppController.mm", lines[k]);
  }
  EXPECT_GT(lines.size(), want.size());

  std::string saved = testing::readWholeFile(project + "/project.pbxproj");
  EXPECT_EQ(0u, saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0));
  EXPECT_NE(std::string::npos, saved.find("<key>FRAMEWORK_SEARCH_PATHS</key><string>" + root +
                                          "/flutter_module/build/ios/Release-iphoneos/**</string>"));

  // A second run reads the tool's own XML output and writes the same bytes again.
  testing::ToolRun again = runTool(dir, root, "./flutter-cocos-link");
  EXPECT_EQ(0, again.status) << again.log;
  EXPECT_EQ(saved, testing::readWholeFile(project + "/project.pbxproj"));
}

TEST(EndToEndRun, RootIsTheToolsFolderWhateverTheWorkingFolder) {
  ScratchFolder dir;
  std::string root = makeWorkspace(dir);
  std::string elsewhere = dir.mkdir("elsewhere");
  struct Case {
    std::string cwd;
    std::string command;
  };
  const Case cases[] = {
      {elsewhere, root + "/flutter-cocos-link"},
      {elsewhere, "../root/flutter-cocos-link"},
      {root + "/flutter_module", "./../flutter-cocos-link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testing::ToolRun run = runTool(dir, c.cwd, c.command);
    std::vector<std::string> lines = logTexts(run.log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("📁 Root directory: " + root, lines[1]);
  }
}

TEST(EndToEndRun, MissingFlutterProjectStopsBeforeTouchingTheProject) {
  ScratchFolder dir;
  std::string root = makeWorkspace(dir);
  std::filesystem::remove_all(root + "/flutter_module");
  std::string file = root + "/" + kProjectRel + "/project.pbxproj";
  std::string before = testing::readWholeFile(file);
  // No display and no terminal: the Flutter prompt comes back empty.
  testing::ToolRun run = runTool(dir, root, "env -u DISPLAY -u WAYLAND_DISPLAY ./flutter-cocos-link");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  // Started by its path without arguments: the reason is in the log only.
  EXPECT_EQ("", run.err);
  std::vector<std::string> lines = logTexts(run.log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("🔎 Flutter path detected: ", lines[2]);
  EXPECT_EQ("🖐️ Entered Flutter path: ", lines[lines.size() - 2]);
  EXPECT_EQ("❌ Required paths not set. Exiting.", lines.back());
  EXPECT_EQ(before, testing::readWholeFile(file));
}

// Started with standard streams closed, or with standard output a pipe nobody
// reads: the project file gets exactly what a normal run writes, the closing
// lines go nowhere else (not into the log, not into an opened file), and the
// exit status stays 0.
TEST(EndToEndRun, ClosedOrBrokenStandardStreamsChangeNothingElse) {
  ScratchFolder dir;
  std::string root = makeWorkspace(dir);
  std::string file = root + "/" + kProjectRel + "/project.pbxproj";
  const std::string original = testing::readWholeFile(file);
  testing::ToolRun normal = runTool(dir, root, "./flutter-cocos-link");
  ASSERT_EQ(0, normal.status) << normal.log;
  const std::string expected = testing::readWholeFile(file);

  int unread[2];
  ASSERT_EQ(0, ::pipe(unread));
  ::close(unread[0]);
  const std::string brokenPipe = std::to_string(unread[1]);
  const std::string commands[] = {
      "sh -c 'exec ./flutter-cocos-link >&-'",
      "sh -c 'exec ./flutter-cocos-link <&- >&- 2>&-'",
      "sh -c 'exec ./flutter-cocos-link >&" + brokenPipe + "'",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    std::ofstream(file, std::ios::binary) << original;
    testing::ToolRun run = runTool(dir, root, command);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(expected, testing::readWholeFile(file));
    EXPECT_EQ(normal.log.size(), run.log.size());
    EXPECT_EQ(std::string::npos, run.log.find("🎉"));
  }
  ::close(unread[1]);
}

TEST(EndToEndSaveFaults, FileSizeLimitStopsTheWriteAndTheProjectIsKept) {
  ScratchFolder dir;
  std::string root = makeWorkspace(dir);
  std::string file = root + "/" + kProjectRel + "/project.pbxproj";
  std::string before = testing::readWholeFile(file);
  // A limit above the old file's size, so the old bytes can be put back, and
  // below the new document's, so a write fails part-way. The limit's signal
  // is left as it comes: the failure must reach the tool as an error anyway.
  std::size_t limitBlocks = before.size() / 512 + 2;
  testing::ToolRun run =
      runTool(dir, root, "sh -c \"ulimit -f " + std::to_string(limitBlocks) +
                             "; exec ./flutter-cocos-link\"");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  std::vector<std::string> lines = logTexts(run.log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("❌ Failed to write plist:write " + file + ": file too large", lines.back());
  EXPECT_EQ(before, testing::readWholeFile(file));
}

TEST(EndToEndSaveFaults, ReadOnlyProjectFolderStopsAtTheOpen) {
  if (!testing::canIsolateTmp()) GTEST_SKIP() << "needs a mount namespace for a read-only mount";
  ScratchFolder dir;
  std::string root = makeWorkspace(dir);
  std::string folder = root + "/" + kProjectRel;
  std::string file = folder + "/project.pbxproj";
  std::string before = testing::readWholeFile(file);
  std::string q = testing::shellQuote(folder);
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link",
                                 "mount --bind " + q + " " + q + " && mount -o remount,ro,bind " +
                                     q + " " + q);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  std::vector<std::string> lines = logTexts(run.log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("❌ Failed to open .pbxproj for writing:open " + file + ": read-only file system",
            lines.back());
  EXPECT_EQ(before, testing::readWholeFile(file));
}

// Whatever the input, every line of the log starts with a time header: a
// project file that quotes a forged success line into its parse error, and a
// root whose folder name holds a line feed.
TEST(EndToEndLog, OutsideTextCannotForgeALogLine) {
  // "YYYY/MM/DD hh:mm:ss " at the start of a line.
  auto startsWithHeader = [](const std::string& line) {
    constexpr std::string_view kShape = "9999/99/99 99:99:99 ";
    if (line.size() < kShape.size()) return false;
    for (std::size_t k = 0; k < kShape.size(); ++k) {
      const bool digit = line[k] >= '0' && line[k] <= '9';
      if (kShape[k] == '9' ? !digit : line[k] != kShape[k]) return false;
    }
    return true;
  };
  struct Case {
    const char* name;
    const char* rootName;
    const char* project;  // written over the example's project file, unless null
    int wantStatus;
    const char* wantLastStart;
  };
  const Case cases[] = {
      {"forged project", "root",
       "{ a = <*I\n2026/12/15 16:00:00 ✅ Build settings updated\r\n"
       "2026/12/15 16:00:00 ✅ -fobjc-arc added to AppController.mm\n>; }",
       1, "❌ Failed to parse plist:"},
      {"line feed in the root", "ro\not", nullptr, 0, "✅ -fobjc-arc added to AppController.mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    std::string root = testing::copyExampleWorkspace(dir, c.rootName);
    testing::installTool(root);
    if (c.project != nullptr) {
      std::ofstream(root + "/" + kProjectRel + "/project.pbxproj", std::ios::binary) << c.project;
    }
    testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link");
    EXPECT_EQ(c.wantStatus, run.status) << run.log;
    ASSERT_TRUE(run.log.ends_with("\n")) << run.log;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < run.log.size(); start = end + 1) {
      end = run.log.find('\n', start);
      lines.push_back(run.log.substr(start, end - start));
    }
    for (const std::string& line : lines) EXPECT_TRUE(startsWithHeader(line)) << line;
    EXPECT_EQ(0u, logTexts(run.log).back().rfind(c.wantLastStart, 0)) << run.log;
  }
}

TEST(EndToEndLog, EarlierLogIsEmptied) {
  if (!testing::canIsolateTmp()) GTEST_SKIP() << "needs a private /tmp (unshare -m as root)";
  ScratchFolder dir;
  std::string root = dir.mkdir("empty-root");
  testing::installTool(root);
  testing::ToolRun run = runTool(dir, root, "./flutter-cocos-link",
                                 "printf 'an earlier run\\n%.0s' $(seq 100) > /tmp/flutter_tool_log.txt");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(20u, run.log.find("🚀 Tool started")) << run.log;
  EXPECT_EQ(std::string::npos, run.log.find("an earlier run"));
}

TEST(EndToEndLog, NoFolderOrLinkAtTheLogPathIsUsed) {
  if (!testing::canIsolateTmp()) GTEST_SKIP() << "needs a private /tmp (unshare -m as root)";
  ScratchFolder dir;
  std::string root = dir.mkdir("root");
  testing::installTool(root);
  struct Case {
    const char* setup;
    const char* error;
  };
  const Case cases[] = {
      {"mkdir /tmp/flutter_tool_log.txt", "is a directory"},
      {"printf precious > /tmp/victim && ln -s /tmp/victim /tmp/flutter_tool_log.txt",
       "too many levels of symbolic links"},
      {"mkfifo /tmp/flutter_tool_log.txt", "not a regular file"},
      {"printf precious > /tmp/victim && ln /tmp/victim /tmp/flutter_tool_log.txt",
       "has other links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    std::string victimCopy = dir / "victim-after";
    testing::ToolRun run =
        runTool(dir, root, "./flutter-cocos-link", c.setup,
                "if [ -f /tmp/victim ]; then cat /tmp/victim > " + testing::shellQuote(victimCopy) + "; fi");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::string("❌ Cannot create log file: open /tmp/flutter_tool_log.txt: ") + c.error +
                  "\n",
              run.out);
    EXPECT_EQ("", run.err);
    if (std::filesystem::exists(victimCopy)) {
      EXPECT_EQ("precious", testing::readWholeFile(victimCopy));
      std::filesystem::remove(victimCopy);
    }
  }
}

}  // namespace
}  // namespace fcl
