/*
 * Drives the terminal prompts through a pseudo-terminal, with the test typing on one side and the
 * dialogs opening the other by its path. Input is typed before the question is asked, which works
 * because the helper holds the terminal open and the line waits there. The prompt is read back
 * afterwards and compared in full.
 */
#include "prompts/terminal_dialogs.h"

#include <gtest/gtest.h>

#include "pseudo_terminal.h"

namespace fcl {
namespace {

using testing::PseudoTerminal;

TEST(TerminalDialogs, ReadsOneLineAsTyped) {
  struct Case {
    const char* typed;
    std::string value;
    std::string error;
  };
  // Only the line feed is removed, so spaces and tabs stay. An empty line is a valid empty answer;
  // end of input with nothing typed is a cancel.
  const Case cases[] = {
      {"/home/me/flutter app\n", "/home/me/flutter app", ""},
      {"  ~/x \t\n", "  ~/x \t", ""},
      {"\n", "", ""},
      {"\x04", "", "dialog canceled"},
      {"ab\x04\x04", "ab", ""},  // Ctrl-D after text ends the line, a second one the input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PseudoTerminal tty;
    tty.type(c.typed);
    Result<std::string> result = TerminalDialogs(tty.path()).askText("Folder?");
    EXPECT_EQ(c.value, result.value);
    EXPECT_EQ(c.error, result.error);
    // After a cancel the prompt is followed by a line feed, as no Enter was pressed to end the
    // line. Echo is off, so typed keys never show up in this text.
    std::string want = c.error.empty() ? "Folder? " : "Folder? \n";
    EXPECT_EQ(want, tty.shown(want.size()));
  }
}

// Both lines are waiting before the first question. Reading past the first line feed would swallow
// the second line and leave the later askText without its answer.
TEST(TerminalDialogs, ChooserShowsTheTitleAndTakesOnlyItsLine) {
  PseudoTerminal tty;
  tty.type("/p/Game.xcodeproj\nsecond line\n");
  TerminalDialogs dialogs(tty.path());

  Result<std::string> path =
      dialogs.askPath("Pick your .xcodeproj", {{"Xcode Project", {"*.xcodeproj"}}}, true);
  EXPECT_EQ("/p/Game.xcodeproj", path.value);
  EXPECT_EQ("", path.error);
  const std::string want = "Pick your .xcodeproj\nFolder path: ";
  EXPECT_EQ(want, tty.shown(want.size()));

  Result<std::string> next = dialogs.askText("Again?");
  EXPECT_EQ("second line", next.value);
}

// The error joins the fixed kNoDialogPossible text with the failed open, and both kinds of
// question must report it the same way.
TEST(TerminalDialogs, WithoutATerminalNothingCanBeAsked) {
  TerminalDialogs dialogs("/nonexistent/tty");
  const std::string want =
      std::string(kNoDialogPossible) + "open /nonexistent/tty: no such file or directory";
  Result<std::string> text = dialogs.askText("Folder?");
  EXPECT_EQ("", text.value);
  EXPECT_EQ(want, text.error);
  Result<std::string> path = dialogs.askPath("Pick", {}, true);
  EXPECT_EQ("", path.value);
  EXPECT_EQ(want, path.error);
}

}  // namespace
}  // namespace fcl
