#include "prompts/desktop_dialogs.h"

#include <gtest/gtest.h>

#include "support/fake_runner_terminal.h"

namespace fcl {
namespace {

using testing::FakeCommandRunner;
using Args = std::vector<std::string>;

const std::vector<PathFilter> kXcodeFilter = {{"Xcode Project", {"*.xcodeproj"}}};

TEST(DesktopDialogs, Arguments) {
  const std::vector<PathFilter> twoFilters = {{"Xcode Project", {"*.xcodeproj"}},
                                              {"Any", {"*", "?x"}}};
  // Zenity's text is escaped as markup, so "<path>" is sent as "&lt;path&gt;"; KDialog gets the
  // prompt as it is.
  EXPECT_EQ((Args{"--entry", "--text=Enter &lt;path&gt; &amp; go:"}),
            textEntryArguments(DesktopProgram::Zenity, "Enter <path> & go:"));
  EXPECT_EQ((Args{"--inputbox", "Enter <path> & go:"}),
            textEntryArguments(DesktopProgram::KDialog, "Enter <path> & go:"));

  // When a folder is asked for, the filters are left out, for both programs.
  EXPECT_EQ((Args{"--file-selection", "--directory", "--title=Pick your .xcodeproj"}),
            chooserArguments(DesktopProgram::Zenity, "Pick your .xcodeproj", kXcodeFilter, true));
  // Zenity takes one option per filter, with the name first and the patterns joined by spaces.
  EXPECT_EQ((Args{"--file-selection", "--title=Pick", "--file-filter=Xcode Project | *.xcodeproj",
                  "--file-filter=Any | * ?x"}),
            chooserArguments(DesktopProgram::Zenity, "Pick", twoFilters, false));

  EXPECT_EQ((Args{"--title", "Pick your .xcodeproj", "--getexistingdirectory"}),
            chooserArguments(DesktopProgram::KDialog, "Pick your .xcodeproj", kXcodeFilter, true));
  // KDialog takes all filters in one argument, one per line and patterns first. The "." holds the
  // place of the start folder, which comes before the filter.
  EXPECT_EQ(
      (Args{"--title", "Pick", "--getopenfilename", ".", "*.xcodeproj|Xcode Project\n* ?x|Any"}),
      chooserArguments(DesktopProgram::KDialog, "Pick", twoFilters, false));
  EXPECT_EQ((Args{"--title", "Pick", "--getopenfilename", "."}),
            chooserArguments(DesktopProgram::KDialog, "Pick", {}, false));
}

TEST(DesktopDialogs, RunsTheProgramAndMapsHowItEnded) {
  struct Case {
    const char* name;
    RunOutcome outcome;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"answer", {"", false, 0, "/home/me/a b\n", ""}, "/home/me/a b", ""},
      {"one line feed removed", {"", false, 0, "a\n\n", ""}, "a\n", ""},
      {"warnings on success ignored", {"", false, 0, "x\n", "Gtk-WARNING\n"}, "x", ""},
      {"cancel", {"", false, 1, "", ""}, "", "dialog canceled"},
      {"other status", {"", false, 255, "", "cannot open display\n"}, "",
       "exit status 255: cannot open display\n"},
      {"signal", {"", true, 9, "", ""}, "", "killed by signal 9 (SIGKILL): "},
      {"not started", {"start /bin/zenity: permission denied", false, 0, "", ""}, "",
       "start /bin/zenity: permission denied"},
  };
  for (DesktopProgram program : {DesktopProgram::Zenity, DesktopProgram::KDialog}) {
    const std::string name = programName(program);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.name);
      FakeCommandRunner runner;
      runner.outcome = c.outcome;
      DesktopDialogs dialogs(runner, program, "/opt/bin/" + name);

      Result<std::string> text = dialogs.askText("Prompt:");
      EXPECT_EQ(c.value, text.value);
      EXPECT_EQ(c.error, text.error);
      Result<std::string> path = dialogs.askPath("Pick your .xcodeproj", kXcodeFilter, true);
      EXPECT_EQ(c.value, path.value);
      EXPECT_EQ(c.error, path.error);

      ASSERT_EQ(2u, runner.calls.size());
      EXPECT_EQ("/opt/bin/" + name, runner.calls[0].program);
      EXPECT_EQ(textEntryArguments(program, "Prompt:"), runner.calls[0].args);
      EXPECT_EQ("", runner.calls[0].stdinText);
      EXPECT_EQ("/opt/bin/" + name, runner.calls[1].program);
      EXPECT_EQ(chooserArguments(program, "Pick your .xcodeproj", kXcodeFilter, true),
                runner.calls[1].args);
      EXPECT_EQ("", runner.calls[1].stdinText);
    }
  }
}

}  // namespace
}  // namespace fcl
