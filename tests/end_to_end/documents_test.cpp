// The documents hold together: every relative link in README.md and doc/*.md
// leads to a file that exists (and to a heading there, where it names one),
// and every command of the README that runs the tool or a repository script
// runs as printed in a scratch workspace.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string kSource = FCL_SOURCE_DIR;

// The text outside fenced code blocks and inline code spans, where Markdown
// reads links; each line kept, so a link is found on the line it stands on.
std::vector<std::string> proseLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 3, "```") == 0) {
      fenced = !fenced;
      lines.emplace_back();
      continue;
    }
    if (fenced) {
      lines.emplace_back();
      continue;
    }
    std::string prose;
    bool inCode = false;
    for (char c : line) {
      if (c == '`')
        inCode = !inCode;
      else if (!inCode)
        prose += c;
    }
    lines.push_back(prose);
  }
  return lines;
}

// The targets of the inline links and images of a Markdown text: (target).
std::vector<std::string> linkTargets(const std::string& text) {
  std::vector<std::string> targets;
  for (const std::string& line : proseLines(text)) {
    for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at)) {
      const std::size_t end = line.find(')', at + 2);
      if (end == std::string::npos) break;
      std::string target = line.substr(at + 2, end - at - 2);
      const std::size_t title = target.find(' ');
      if (title != std::string::npos) target.resize(title);
      targets.push_back(target);
      at = end;
    }
  }
  return targets;
}

// The anchor GitHub gives a heading: lower case, blanks as hyphens, and every
// other character but letters, digits, hyphens and underscores left out.
std::string headingAnchor(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (c == ' ')
      anchor += '-';
    else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
      anchor += static_cast<char>(std::tolower(c));
  }
  return anchor;
}

std::set<std::string> anchorsOf(const std::string& text) {
  std::set<std::string> anchors;
  std::istringstream in(text);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) fenced = !fenced;
    if (fenced || !line.starts_with("#")) continue;
    const std::size_t start = line.find_first_not_of('#');
    if (start == std::string::npos || line[start] != ' ') continue;
    anchors.insert(headingAnchor(line.substr(start + 1)));
  }
  return anchors;
}

std::vector<std::string> documents() {
  std::vector<std::string> files = {kSource + "/README.md", kSource + "/CHANGELOG.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource + "/doc")) {
    if (entry.path().extension() == ".md") files.push_back(entry.path().string());
  }
  return files;
}

TEST(Documents, LinkReaderSkipsCodeAndFindsEveryLink) {
  EXPECT_EQ((std::vector<std::string>{"doc/a.md", "#b", "c.svg", "https://x"}),
            linkTargets("See [a](doc/a.md) and [b](#b \"title\").\n"
                        "![c](c.svg) `[not](code.md)` [x](https://x)\n"
                        "```\n[not](fenced.md)\n```\n"));
  EXPECT_EQ("xcodes-own-layout---format-xcode",
            headingAnchor("Xcode's own layout (`--format xcode`)"));
  EXPECT_EQ((std::set<std::string>{"a-b", "c"}),
            anchorsOf("# A b\ntext\n```\n# no\n```\n### C\n#x\n"));
}

TEST(Documents, RelativeLinksLeadToFiles) {
  std::size_t checked = 0;
  for (const std::string& file : documents()) {
    SCOPED_TRACE(file);
    const std::string text = testing::readWholeFile(file);
    ASSERT_FALSE(text.empty());
    for (const std::string& target : linkTargets(text)) {
      if (target.find("://") != std::string::npos || target.starts_with("mailto:")) continue;
      SCOPED_TRACE(target);
      const std::size_t hash = target.find('#');
      const std::string path = target.substr(0, hash);
      const std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      const std::string resolved =
          path.empty() ? file : (fs::path(file).parent_path() / path).lexically_normal().string();
      ++checked;
      ASSERT_TRUE(fs::exists(resolved)) << "no file " << resolved;
      if (!anchor.empty() && resolved.ends_with(".md")) {
        EXPECT_TRUE(anchorsOf(testing::readWholeFile(resolved)).contains(anchor))
            << "no heading for #" << anchor << " in " << resolved;
      }
    }
  }
  EXPECT_GE(checked, 20u);
}

// The recording script is not run by the tests (it records for minutes and
// needs asciinema); bash reads it through, so it stays runnable.
TEST(Documents, RecordingScriptParses) {
  EXPECT_EQ(
      0, testing::runShell("bash -n " + testing::shellQuote(kSource + "/scripts/record-demo.sh")));
}

struct ReadmeCommand {
  std::string line;
  std::string skipReason;  // why it is not run, from its comment; empty: it is run
};

// The commands of the README's sh blocks that run the tool or a repository
// script (after an optional "cd DIR &&" or "(cd DIR &&"), continuation lines
// joined, and every line whose comment says "needs Flutter", "needs Homebrew",
// "needs the network" or "runs the test suite", listed with that reason.
std::vector<ReadmeCommand> readmeCommands(const std::string& text) {
  static const std::vector<std::string> reasons = {"needs Flutter", "needs Homebrew",
                                                   "needs the network", "runs the test suite"};
  std::vector<ReadmeCommand> commands;
  std::istringstream in(text);
  bool inSh = false;
  std::string pending;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
    if (trimmed.starts_with("```")) {
      inSh = !inSh && trimmed == "```sh";
      continue;
    }
    if (!inSh) continue;
    if (trimmed.ends_with("\\")) {
      pending += trimmed.substr(0, trimmed.size() - 1);
      continue;
    }
    const std::string command = pending + trimmed;
    pending.clear();
    std::string head = command;
    for (const char* prefix : {"(cd ", "cd "}) {
      if (head.starts_with(prefix) && head.find("&& ") != std::string::npos) {
        head = head.substr(head.find("&& ") + 3);
      }
    }
    ReadmeCommand entry{command, ""};
    const std::size_t comment = command.find(" #");
    if (comment != std::string::npos) {
      for (const std::string& reason : reasons) {
        if (command.find(reason, comment) != std::string::npos) entry.skipReason = reason;
      }
    }
    const bool runsOurs = head.starts_with("flutter-cocos-link") ||
                          head.starts_with("./flutter-cocos-link") || head.starts_with("scripts/");
    if (runsOurs || !entry.skipReason.empty()) commands.push_back(entry);
  }
  return commands;
}

TEST(Documents, ReadmeCommandReaderJoinsLinesAndReadsMarks) {
  const std::vector<ReadmeCommand> commands = readmeCommands(
      "```sh\nscripts/example.sh   # quick\nscripts/test.sh   # runs the test suite\n"
      "cmake --build x\n  flutter-cocos-link --flutter a \\\n    --xcodeproj b\n```\n"
      "```\nflutter-cocos-link --not-sh\n```\n"
      "   ```sh\n   (cd m && flutter build ios-framework)   # needs Flutter\n"
      "   cd ws && flutter-cocos-link   # needs Homebrew\n   ```\n");
  ASSERT_EQ(5u, commands.size());
  EXPECT_EQ("scripts/example.sh   # quick", commands[0].line);
  EXPECT_EQ("", commands[0].skipReason);
  EXPECT_EQ("runs the test suite", commands[1].skipReason);
  EXPECT_EQ("flutter-cocos-link --flutter a --xcodeproj b", commands[2].line);
  EXPECT_EQ("needs Flutter", commands[3].skipReason);
  EXPECT_EQ("cd ws && flutter-cocos-link   # needs Homebrew", commands[4].line);
  EXPECT_EQ("needs Homebrew", commands[4].skipReason);
}

// A copy of the source tree without its build trees, for a script that works
// on the checkout it lies in.
std::string copySourceTree(const ScratchFolder& dir) {
  const std::string root = dir.mkdir("checkout");
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource)) {
    const std::string name = entry.path().filename().string();
    if (name == ".git" || name == "build" || name == "scratch") continue;
    fs::copy(entry.path(), root + "/" + name,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  fs::remove_all(root + "/tests/data/corpus");
  return root;
}

// The README's commands of one kind, each run as printed: the tool's in a
// fresh copy of the bundled workspace with a stand-in for the output of
// `flutter build ios-framework` and the tool on the search path (and beside
// both projects, for ./flutter-cocos-link); the scripts in a fresh copy of the
// checkout. Returns how many ran; the skipped ones' reasons go to `skipped`.
std::size_t runReadmeCommands(bool scripts, std::set<std::string>& skipped) {
  std::size_t run = 0;
  for (const ReadmeCommand& command :
       readmeCommands(testing::readWholeFile(kSource + "/README.md"))) {
    SCOPED_TRACE(command.line);
    if (!command.skipReason.empty()) {
      skipped.insert(command.skipReason);
      continue;
    }
    if ((command.line.find("scripts/") != std::string::npos) != scripts) continue;
    ++run;
    ScratchFolder dir;
    std::string where;
    std::string project;
    std::string original;
    const std::string bin = dir.mkdir("bin");
    testing::installTool(bin);
    if (scripts) {
      where = copySourceTree(dir);
    } else {
      where = testing::copyExampleWorkspace(dir, "workspace");
      testing::installTool(where);
      EXPECT_EQ(
          0, testing::runShell(testing::shellQuote(FCL_FAKE_FLUTTER_OUTPUT) + " " +
                               testing::shellQuote(where + "/flutter_module/build/ios/framework")));
      project = where + "/" + testing::kExampleProjectRel + "/project.pbxproj";
      original = testing::readWholeFile(project);
    }
    // The command without its comment, which would hide the redirections that
    // follow it; the scripts build with at most four jobs, as other tests run
    // beside them.
    const std::string line = command.line.substr(0, command.line.find(" #"));
    const testing::ToolRun result =
        testing::runTool(dir, where,
                         "PATH=" + testing::shellQuote(bin) +
                             ":\"$PATH\" CMAKE_BUILD_PARALLEL_LEVEL=4; "
                             "export PATH CMAKE_BUILD_PARALLEL_LEVEL\n" +
                             line);
    EXPECT_EQ(0, result.status) << result.out << result.err << result.log;
    if (scripts) {
      if (command.line.starts_with("scripts/example.sh")) {
        // The dry run's report comes before the run's success lines.
        const std::size_t report = result.out.find("would change");
        EXPECT_NE(std::string::npos, report) << result.out;
        EXPECT_LT(report, result.out.find("🎉 All done.")) << result.out;
      }
      continue;
    }
    EXPECT_EQ("", result.err);
    const bool dry = command.line.find("--dry-run") != std::string::npos;
    EXPECT_EQ(dry, original == testing::readWholeFile(project));
    if (command.line.find("--embed") != std::string::npos) {
      EXPECT_NE(std::string::npos, result.log.find("Flutter.xcframework")) << result.log;
    }
  }
  return run;
}

TEST(EndToEndReadme, ToolCommandsRunAsPrinted) {
  std::set<std::string> skipped;
  // The quick start's three runs at least.
  EXPECT_GE(runReadmeCommands(false, skipped), 3u);
  EXPECT_TRUE(skipped.contains("needs Flutter"));
  EXPECT_TRUE(skipped.contains("runs the test suite"));
}

TEST(EndToEndReadme, ScriptCommandsRunAsPrinted) {
  std::set<std::string> skipped;
  // scripts/example.sh at least.
  EXPECT_GE(runReadmeCommands(true, skipped), 1u);
}

}  // namespace
}  // namespace fcl
