#include "prompts/terminal_dialogs.h"

#include <gtest/gtest.h>

#include "os/posix_system.h"
#include "support/fake_runner_terminal.h"
#include "support/pseudo_terminal.h"

namespace fcl {
namespace {

using testing::FakeTerminal;
using testing::PseudoTerminal;

TEST(TerminalDialogs, ReadsOneLineAsTyped) {
  struct Case {
    const char* typed;  // then the end of input
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"/home/me/flutter app\n", "/home/me/flutter app", ""},
      {"  ~/x \t\n", "  ~/x \t", ""},
      {"\n", "", ""},
      {"", "", "dialog canceled"},
      {"ab", "ab", ""},  // the input ends after some text: that text is the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeTerminal terminal;
    terminal.input = c.typed;
    Result<std::string> result = TerminalDialogs(terminal, "/dev/tty").askText("Folder?");
    EXPECT_EQ(c.value, result.value);
    EXPECT_EQ(c.error, result.error);
    // A cancel moves the cursor off the prompt line.
    EXPECT_EQ(c.error.empty() ? "Folder? " : "Folder? \n", terminal.shown);
    EXPECT_EQ(std::vector<std::string>{"/dev/tty"}, terminal.openedPaths);
    EXPECT_EQ(0, terminal.openNow);
  }
}

TEST(TerminalDialogs, ChooserShowsTheTitleAndTakesOnlyItsLine) {
  FakeTerminal terminal;
  terminal.input = "/p/Game.xcodeproj\nsecond line\n";
  TerminalDialogs dialogs(terminal, "/dev/tty");

  Result<std::string> path =
      dialogs.askPath("Pick your .xcodeproj", {{"Xcode Project", {"*.xcodeproj"}}}, true);
  EXPECT_EQ("/p/Game.xcodeproj", path.value);
  EXPECT_EQ("", path.error);
  EXPECT_EQ("Pick your .xcodeproj\nFolder path: ", terminal.shown);

  EXPECT_EQ("second line", dialogs.askText("Again?").value);
  terminal.shown.clear();
  EXPECT_EQ("", dialogs.askPath("Pick", {}, false).value);
  EXPECT_EQ("Pick\nFile path: \n", terminal.shown);
  EXPECT_EQ(0, terminal.openNow);
}

TEST(TerminalDialogs, FailuresNameTheTerminal) {
  const std::string noTerminal =
      std::string(kNoDialogPossible) + "open /nonexistent/tty: no such file or directory";
  struct Case {
    const char* name;
    std::string openError, writeError, readError;
    std::string want;
  };
  const Case cases[] = {
      {"no terminal", "no such file or directory", "", "", noTerminal},
      {"write", "", "input/output error", "", "write /nonexistent/tty: input/output error"},
      {"read", "", "", "input/output error", "read /nonexistent/tty: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal;
    terminal.input = "ab";  // a read error after text still loses the answer
    terminal.openError = c.openError;
    terminal.writeError = c.writeError;
    terminal.readError = c.readError;
    TerminalDialogs dialogs(terminal, "/nonexistent/tty");
    Result<std::string> text = dialogs.askText("Folder?");
    EXPECT_EQ("", text.value);
    EXPECT_EQ(c.want, text.error);
    Result<std::string> path = dialogs.askPath("Pick", {}, true);
    EXPECT_EQ("", path.value);
    EXPECT_EQ(c.want, path.error);
    EXPECT_EQ(0, terminal.openNow);
  }
}

// The same questions on a real terminal in line mode: a Ctrl-D after text ends
// the line, a second one the input, and the next line stays for the next question.
TEST(TerminalDialogs, OnARealTerminal) {
  PseudoTerminal tty;
  PosixTerminal terminal;
  TerminalDialogs dialogs(terminal, tty.path());
  tty.type("/p/Game.xcodeproj\nab\x04\x04\x04");

  Result<std::string> path = dialogs.askPath("Pick your .xcodeproj", {}, true);
  EXPECT_EQ("/p/Game.xcodeproj", path.value);
  EXPECT_EQ("", path.error);
  const std::string want = "Pick your .xcodeproj\nFolder path: ";
  EXPECT_EQ(want, tty.shown(want.size()));

  Result<std::string> text = dialogs.askText("Again?");
  EXPECT_EQ("ab", text.value);
  EXPECT_EQ("", text.error);
  EXPECT_EQ("Again? ", tty.shown(7));

  Result<std::string> canceled = dialogs.askText("Last?");
  EXPECT_EQ("", canceled.value);
  EXPECT_EQ("dialog canceled", canceled.error);
  EXPECT_EQ("Last? \n", tty.shown(7));
}

}  // namespace
}  // namespace fcl
