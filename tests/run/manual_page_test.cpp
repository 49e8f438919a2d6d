// The manual page and --help name the same options, and the page names no
// option the tool would refuse as unknown.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "support/scratch.h"

namespace fcl {
namespace {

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
  const std::string page =
      testing::readWholeFile(std::string(FCL_SOURCE_DIR) + "/doc/flutter-cocos-link.1");
  ASSERT_FALSE(page.empty());
  const OptionSet help = helpOptions(usageText());
  // Guards the reading of --help itself: a change of its layout must not let
  // both sides come out empty.
  ASSERT_EQ("--dry-run --flutter --format --help --root --version --xcodeproj -h -n ",
            joined(help));
  const PageOptions fromPage = pageOptions(page);
  EXPECT_EQ(joined(help), joined(fromPage.listed));

  for (const std::string& option : fromPage.named) {
    SCOPED_TRACE(option);
    if (option == "--") continue;  // the end of the options, which the page explains
    EXPECT_TRUE(help.contains(option)) << "the page names an option that --help does not list";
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

}  // namespace
}  // namespace fcl
