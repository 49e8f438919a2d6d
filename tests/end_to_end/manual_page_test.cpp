// The manual page (as the build fills it in) and --help name the same
// options, the page names no option the tool would refuse as unknown, its
// footer names the version, and its examples run as printed.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::ScratchFolder;
using OptionSet = std::set<std::string>;

// The options of --help's option list: the lines that begin with "  -", each
// its short name (if any) and its long name.
OptionSet helpOptions(const std::string& usage) {
  OptionSet options;
  std::istringstream lines(usage);
  std::string line;
  bool inList = false;
  while (std::getline(lines, line)) {
    if (line == "Options:") {
      inList = true;
      continue;
    }
    if (!inList) continue;
    if (line.empty()) break;
    std::istringstream words(line);
    std::string word;
    while (words >> word && word.starts_with("-")) {
      if (word.ends_with(",")) word.pop_back();
      options.insert(word);
    }
  }
  return options;
}

// A word that ends the arguments of an mdoc Fl macro: another macro (Ar, Ns,
// Op, ...) or a delimiter.
bool endsFlArguments(const std::string& word) {
  static const OptionSet delimiters = {",", ";", ":", ".", "|", "(", ")", "[", "]"};
  if (delimiters.contains(word)) return true;
  return word.size() >= 2 && word.size() <= 3 &&
         std::isupper(static_cast<unsigned char>(word[0])) &&
         std::islower(static_cast<unsigned char>(word[1]));
}

struct PageOptions {
  OptionSet listed;  // the tags of the OPTIONS section's list
  OptionSet named;   // every Fl anywhere in the page
};

// The options an mdoc page names with Fl: "Fl h" is -h, "Fl -help" is --help.
PageOptions pageOptions(const std::string& page) {
  PageOptions options;
  std::istringstream lines(page);
  std::string line;
  std::string section;
  while (std::getline(lines, line)) {
    if (!line.starts_with(".")) continue;
    std::istringstream words(line.substr(1));
    std::string macro;
    words >> macro;
    if (macro == "Sh") {
      std::getline(words >> std::ws, section);
      continue;
    }
    const bool listTag = macro == "It" && section == "OPTIONS";
    bool inFl = macro == "Fl";
    for (std::string word; words >> word;) {
      if (word == "Fl") {
        inFl = true;
      } else if (inFl && !endsFlArguments(word)) {
        options.named.insert("-" + word);
        if (listTag) options.listed.insert("-" + word);
      } else {
        inFl = false;
      }
    }
  }
  return options;
}

std::string joined(const OptionSet& options) {
  std::string text;
  for (const std::string& option : options) text += option + " ";
  return text;
}

TEST(ManualPage, ListsExactlyTheOptionsOfHelp) {
  const std::string page = testing::readWholeFile(FCL_MANUAL_PAGE);
  ASSERT_FALSE(page.empty());
  const OptionSet help = helpOptions(usageText());
  // Guards the reading of --help itself: a change of its layout must not let
  // both sides come out empty.
  ASSERT_EQ("--dry-run --embed --flutter --format --frameworks --help --root --version "
            "--xcodeproj -V -h -n ",
            joined(help));
  const PageOptions fromPage = pageOptions(page);
  EXPECT_EQ(joined(help), joined(fromPage.listed));

  for (const std::string& option : fromPage.named) {
    SCOPED_TRACE(option);
    if (option == "--") continue;  // the end of the options, which the page explains
    if (!option.starts_with("--") && option.size() > 2) {
      // Bundled short options: each one listed.
      for (char c : option.substr(1)) EXPECT_TRUE(help.contains(std::string("-") + c)) << c;
    } else {
      EXPECT_TRUE(help.contains(option)) << "the page names an option that --help does not list";
    }
    const std::vector<std::string_view> args = {option};
    const Result<CommandLine> parsed = parseCommandLine(args);
    EXPECT_FALSE(parsed.error.starts_with("unknown option")) << parsed.error;
  }
}

// The page's reader finds an option wherever Fl names it, so a stray one
// cannot slip past the check above.
TEST(ManualPage, ReaderFindsEveryFl) {
  const PageOptions page = pageOptions(
      ".Sh SYNOPSIS\n"
      ".Op Fl h | Fl -help\n"
      ".Op Fl -root Ar dir\n"
      ".Sh OPTIONS\n"
      ".Bl -tag -width Ds\n"
      ".It Fl n , Fl -dry-run\n"
      ".It Fl -format Ar form\n"
      "Text that mentions\n"
      ".Fl -root Ns = Ns Ar dir ;\n"
      ".Sh EXIT STATUS\n"
      ".It Fl -nowhere\n");
  EXPECT_EQ("--dry-run --format -n ", joined(page.listed));
  EXPECT_EQ("--dry-run --format --help --nowhere --root -h -n ", joined(page.named));
}

// The footer's ".Os" names the tool and its version as --version prints them.
TEST(ManualPage, FooterNamesTheVersionOfTheTool) {
  const std::string page = testing::readWholeFile(FCL_MANUAL_PAGE);
  const std::size_t at = page.find("\n.Os ");
  ASSERT_NE(std::string::npos, at);
  const std::string os = page.substr(at + 5, page.find('\n', at + 1) - (at + 5));
  ScratchFolder dir;
  const std::string tool = testing::installTool(dir.mkdir("bin"));
  testing::ToolRun version =
      testing::runTool(dir, dir.path(), testing::shellQuote(tool) + " --version");
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(version.out, os + "\n");
}

struct LiteralBlock {
  std::vector<std::string> lines;
};

// The page's literal displays (.Bd -literal ... .Ed), with "\e" read as the
// backslash it prints.
std::vector<LiteralBlock> literalBlocks(const std::string& page) {
  std::vector<LiteralBlock> blocks;
  std::istringstream lines(page);
  std::string line;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(".Bd -literal")) {
      inBlock = true;
      blocks.emplace_back();
    } else if (line == ".Ed") {
      inBlock = false;
    } else if (inBlock) {
      for (std::size_t at = line.find("\\e"); at != std::string::npos; at = line.find("\\e", at)) {
        line.replace(at, 2, "\\");
        ++at;
      }
      blocks.back().lines.push_back(line);
    }
  }
  return blocks;
}

// Each example command runs as printed, with the installed tool found through
// the search path, in a fresh copy of the bundled workspace whose layout the
// page shows: it finds or is given both projects, and succeeds.
TEST(EndToEndManualPage, ExamplesRunAsPrinted) {
  const std::string page = testing::readWholeFile(FCL_MANUAL_PAGE);
  const std::string section = page.substr(page.find(".Sh EXAMPLES"));
  std::vector<std::string> commands;
  for (const LiteralBlock& block : literalBlocks(section)) {
    ASSERT_FALSE(block.lines.empty());
    if (block.lines[0].starts_with("flutter-cocos-link")) {
      std::string command;
      for (const std::string& line : block.lines) command += (command.empty() ? "" : "\n") + line;
      commands.push_back(command);
      continue;
    }
    // The workspace's layout: every path in it is there in the bundled one.
    for (const std::string& path : block.lines) {
      EXPECT_TRUE(std::filesystem::exists(std::string(FCL_SOURCE_DIR) + "/examples/workspace/" +
                                          path))
          << path;
    }
  }
  ASSERT_EQ(4u, commands.size());
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    ScratchFolder dir;
    const std::string root = testing::copyExampleWorkspace(dir, "workspace");
    const std::string bin = dir.mkdir("bin");
    testing::installTool(bin);
    const std::string project = root + "/" + testing::kExampleProjectRel + "/project.pbxproj";
    const std::string original = testing::readWholeFile(project);
    testing::ToolRun run = testing::runTool(
        dir, root, "PATH=" + testing::shellQuote(bin) + ":\"$PATH\"\n" + command);
    EXPECT_EQ(0, run.status) << run.log << run.err;
    EXPECT_EQ("", run.err);
    const std::vector<std::string> lines = testing::logTexts(run.log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("📁 Root directory: " + root, lines[1]);
    const bool dry = command.find("--dry-run") != std::string::npos;
    EXPECT_EQ(dry, original == testing::readWholeFile(project));
    if (dry) {
      EXPECT_NE(std::string::npos, run.out.find("would change"));
    } else {
      EXPECT_TRUE(run.out.starts_with("🎉 All done."));
    }
  }
}

}  // namespace
}  // namespace fcl
