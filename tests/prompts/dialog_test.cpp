/*
 * Checks which way of asking makeDialogFacility picks from the platform, the search path, the
 * display settings and the remote flag. Fake programs answer "chosen" and a pseudo terminal
 * answers "typed", so the value tells which route was taken, and the files left by the fakes tell
 * which program ran. The last two tests cover the errors when no route works.
 */
#include "prompts/dialog.h"

#include <gtest/gtest.h>

#include "fake_programs.h"
#include "prompts/terminal_dialogs.h"
#include "pseudo_terminal.h"

namespace fcl {
namespace {

using testing::PseudoTerminal;
using testing::ProgramFolder;

// Which program the platform facility ran, judging by what the fakes recorded.
std::string whoAnswered(const ProgramFolder& dir) {
  // Names are joined, so if two programs ran the result, such as "zenitykdialog", matches no
  // expected value.
  std::string who;
  for (const char* name : {"osascript", "zenity", "kdialog"}) {
    if (dir.exists(std::string(name) + ".args")) who += name;
  }
  return who;
}

TEST(PlatformDialogs, ChoiceOfTheWayToAsk) {
  struct Case {
    const char* name;
    DialogPlatform platform;
    const char* display;
    const char* waylandDisplay;
    bool remote;
    std::vector<std::string> programs;
    std::string want;  // the program that ran, or "" for the terminal
  };
  // Zenity wins whatever the order in which the programs were made, and either kind of display is
  // enough. The remote flag leaves the choice alone on the other platform but sends macOS to the
  // terminal, even with osascript present.
  const Case cases[] = {
      {"zenity first", DialogPlatform::Other, ":0", "", false, {"kdialog", "zenity"}, "zenity"},
      {"kdialog next", DialogPlatform::Other, ":0", "", false, {"kdialog", "osascript"}, "kdialog"},
      {"wayland counts", DialogPlatform::Other, "", "wayland-0", false, {"zenity"}, "zenity"},
      {"no display", DialogPlatform::Other, "", "", false, {"zenity", "kdialog"}, ""},
      {"no program", DialogPlatform::Other, ":0", "", false, {"osascript"}, ""},
      {"over SSH (forwarded display)", DialogPlatform::Other, ":0", "", true, {"zenity"}, "zenity"},
      {"macOS", DialogPlatform::MacOS, ":0", "", false, {"osascript", "zenity"}, "osascript"},
      {"macOS over SSH", DialogPlatform::MacOS, "", "", true, {"osascript"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder dir;
    for (const std::string& program : c.programs) dir.fakeProgram(program, "printf 'chosen\\n'");
    PseudoTerminal tty;
    // Typed ahead in every case, so a terminal question finds its answer waiting instead of
    // blocking the test.
    tty.type("typed\n");
    auto dialogs =
        makeDialogFacility(c.platform, {dir.path(), c.display, c.waylandDisplay, tty.path(), c.remote});
    Result<std::string> path = dialogs->askPath("Pick your .xcodeproj", {}, true);
    EXPECT_EQ("", path.error);
    EXPECT_EQ(c.want.empty() ? "typed" : "chosen", path.value);
    EXPECT_EQ(c.want, whoAnswered(dir));
  }
}

// Linux without a display, or a Mac over SSH (its osascript never runs), and
// no controlling terminal either.
TEST(PlatformDialogs, NoWayToAskAtAll) {
  for (DialogPlatform platform : {DialogPlatform::Other, DialogPlatform::MacOS}) {
    SCOPED_TRACE(platform == DialogPlatform::MacOS ? "macOS over SSH" : "no display");
    ProgramFolder dir;
    dir.fakeProgram("osascript", "printf 'chosen\\n'");
    // Nothing creates "tty" in the folder, so opening the terminal fails with a known reason.
    // Making the facility still succeeds; the error appears only when a question is asked.
    auto dialogs = makeDialogFacility(platform, {dir.path(), "", "", dir.file("tty"), true});
    const std::string want =
        std::string(kNoDialogPossible) + "open " + dir.file("tty") + ": no such file or directory";
    Result<std::string> text =
        dialogs->askText("Flutter folder not found. Please enter it manually:");
    EXPECT_EQ("", text.value);
    EXPECT_EQ(want, text.error);
    Result<std::string> path = dialogs->askPath("Pick your .xcodeproj", {}, true);
    EXPECT_EQ("", path.value);
    EXPECT_EQ(want, path.error);
    // The fake is on the search path, so its missing record shows that it was passed over, not
    // that it could not be found.
    EXPECT_FALSE(dir.exists("osascript.args"));
  }
}

TEST(PlatformDialogs, MacOSWithoutOsascript) {
  ProgramFolder dir;
  // /dev/null can be opened, yet the expected error is the runner's own start error, unchanged: a
  // missing osascript does not lead to a question on the terminal.
  auto dialogs = makeDialogFacility(DialogPlatform::MacOS, {dir.path(), "", "", "/dev/null"});
  Result<std::string> path = dialogs->askPath("Pick your .xcodeproj", {}, true);
  EXPECT_EQ("", path.value);
  EXPECT_EQ("osascript: not found on the command search path", path.error);
}

}  // namespace
}  // namespace fcl
