/*
 * Checks how questions become zenity or kdialog command lines, and how the end of such a program
 * becomes a value or an error. The first test compares the argument lists alone. The second runs
 * fake programs through DesktopDialogs and a PosixCommandRunner, and uses the same argument
 * functions as the expectation for what the fakes recorded.
 */
#include "prompts/desktop_dialogs.h"

#include <gtest/gtest.h>

#include "fake_programs.h"

namespace fcl {
namespace {

using testing::ProgramFolder;
using testing::splitArguments;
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
    const char* body;
    std::string value;
    std::string error;
  };
  // Exactly one line feed is cut, so "a\n\n" gives "a\n" and names ending in a line feed survive.
  // Status 1 counts as a cancel; other ends give their description, ": " and the error output,
  // even if that is empty.
  const Case cases[] = {
      {"answer", "printf '/home/me/a b\\n'", "/home/me/a b", ""},
      {"one line feed removed", "printf 'a\\n\\n'", "a\n", ""},
      {"warnings on success ignored", "printf 'Gtk-WARNING\\n' >&2; printf 'x\\n'", "x", ""},
      {"cancel", "exit 1", "", "dialog canceled"},
      {"other status", "printf 'cannot open display\\n' >&2; exit 255", "",
       "exit status 255: cannot open display\n"},
      {"signal", "kill -KILL $$", "", "killed by signal 9 (SIGKILL): "},
  };
  for (DesktopProgram program : {DesktopProgram::Zenity, DesktopProgram::KDialog}) {
    const std::string name = programName(program);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.name);
      ProgramFolder dir;
      dir.fakeProgram(name, c.body);
      PosixCommandRunner runner("");
      DesktopDialogs dialogs(runner, program, dir.file(name));

      Result<std::string> text = dialogs.askText("Prompt:");
      EXPECT_EQ(c.value, text.value);
      EXPECT_EQ(c.error, text.error);
      // Must be read before askPath runs, because the second call overwrites the same record. The
      // fake records before its body runs, so this holds for the failing cases too.
      EXPECT_EQ(textEntryArguments(program, "Prompt:"), splitArguments(dir.read(name + ".args")));
      EXPECT_EQ("", dir.read(name + ".stdin"));

      Result<std::string> path = dialogs.askPath("Pick your .xcodeproj", kXcodeFilter, true);
      EXPECT_EQ(c.value, path.value);
      EXPECT_EQ(c.error, path.error);
      EXPECT_EQ(chooserArguments(program, "Pick your .xcodeproj", kXcodeFilter, true),
                splitArguments(dir.read(name + ".args")));
    }
  }
}

}  // namespace
}  // namespace fcl
