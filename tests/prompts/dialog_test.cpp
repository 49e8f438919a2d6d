#include "prompts/dialog.h"

#include <gtest/gtest.h>

#include "prompts/terminal_dialogs.h"
#include "support/fake_programs.h"
#include "support/fake_runner_terminal.h"

namespace fcl {
namespace {

using testing::FakeCommandRunner;
using testing::FakeEnvironment;
using testing::FakeTerminal;
using testing::ProgramFolder;

TEST(PlatformDialogs, ChoiceOfTheWayToAsk) {
  struct Case {
    const char* name;
    DialogPlatform platform;
    const char* display;
    const char* waylandDisplay;
    bool remote;
    std::vector<std::string> programs;  // what the runner finds on its search path
    std::string want;  // the program started, or "" for the terminal
  };
  const Case cases[] = {
      {"zenity first", DialogPlatform::Other, ":0", "", false, {"kdialog", "zenity"}, "/bin/zenity"},
      {"kdialog next", DialogPlatform::Other, ":0", "", false, {"kdialog", "osascript"},
       "/bin/kdialog"},
      {"wayland counts", DialogPlatform::Other, "", "wayland-0", false, {"zenity"}, "/bin/zenity"},
      {"no display", DialogPlatform::Other, "", "", false, {"zenity", "kdialog"}, ""},
      {"no program", DialogPlatform::Other, ":0", "", false, {"osascript"}, ""},
      {"over SSH (forwarded display)", DialogPlatform::Other, ":0", "", true, {"zenity"},
       "/bin/zenity"},
      {"macOS", DialogPlatform::MacOS, ":0", "", false, {"osascript", "zenity"}, "osascript"},
      {"macOS over SSH", DialogPlatform::MacOS, "", "", true, {"osascript"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCommandRunner runner;
    for (const std::string& program : c.programs) runner.found[program] = "/bin/" + program;
    runner.outcome.out = "chosen\n";
    FakeTerminal terminal;
    terminal.input = "typed\n";
    auto dialogs = makeDialogFacility(
        c.platform, {"", c.display, c.waylandDisplay, "/dev/tty", c.remote}, runner, terminal);
    Result<std::string> path = dialogs->askPath("Pick your .xcodeproj", {}, true);
    EXPECT_EQ("", path.error);
    EXPECT_EQ(c.want.empty() ? "typed" : "chosen", path.value);
    std::vector<std::string> started;
    for (const FakeCommandRunner::Call& call : runner.calls) started.push_back(call.program);
    EXPECT_EQ(c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want},
              started);
    EXPECT_EQ(c.want.empty() ? std::vector<std::string>{"/dev/tty"} : std::vector<std::string>{},
              terminal.openedPaths);
  }
}

// Linux without a display, or a Mac over SSH (its osascript never runs), and
// no controlling terminal either.
TEST(PlatformDialogs, NoWayToAskAtAll) {
  for (DialogPlatform platform : {DialogPlatform::Other, DialogPlatform::MacOS}) {
    SCOPED_TRACE(platform == DialogPlatform::MacOS ? "macOS over SSH" : "no display");
    FakeCommandRunner runner;
    runner.found["zenity"] = "/bin/zenity";
    FakeTerminal terminal;
    terminal.openError = "no such file or directory";
    auto dialogs = makeDialogFacility(platform, {"", "", "", "/gone/tty", true}, runner, terminal);
    const std::string want =
        std::string(kNoDialogPossible) + "open /gone/tty: no such file or directory";
    Result<std::string> text =
        dialogs->askText("Flutter folder not found. Please enter it manually:");
    EXPECT_EQ("", text.value);
    EXPECT_EQ(want, text.error);
    Result<std::string> path = dialogs->askPath("Pick your .xcodeproj", {}, true);
    EXPECT_EQ("", path.value);
    EXPECT_EQ(want, path.error);
    EXPECT_TRUE(runner.calls.empty());
  }
}

TEST(PlatformDialogs, MacOSWithoutOsascript) {
  ProgramFolder dir;
  PosixCommandRunner runner(dir.path());
  FakeTerminal terminal;
  auto dialogs = makeDialogFacility(DialogPlatform::MacOS, {dir.path(), "", "", "/dev/tty"},
                                    runner, terminal);
  Result<std::string> path = dialogs->askPath("Pick your .xcodeproj", {}, true);
  EXPECT_EQ("", path.value);
  EXPECT_EQ("osascript: not found on the command search path", path.error);
  EXPECT_TRUE(terminal.openedPaths.empty());
}

TEST(PlatformDialogs, WhatTheEnvironmentDecides) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    DialogEnvironment want;
  };
  const Case cases[] = {
      {"nothing set", {}, {"/usr/bin:/bin", "", "", "/dev/tty", false}},
      {"empty search path kept", {{"PATH", ""}}, {"", "", "", "/dev/tty", false}},
      {"displays",
       {{"PATH", "/opt/bin:/bin"}, {"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {"/opt/bin:/bin", ":1", "wayland-0", "/dev/tty", false}},
      {"SSH_CONNECTION", {{"SSH_CONNECTION", "10.0.0.2 5 10.0.0.1 22"}},
       {"/usr/bin:/bin", "", "", "/dev/tty", true}},
      {"SSH_TTY", {{"SSH_TTY", "/dev/pts/3"}, {"SSH_CONNECTION", ""}},
       {"/usr/bin:/bin", "", "", "/dev/tty", true}},
      {"SSH variables empty", {{"SSH_TTY", ""}, {"SSH_CONNECTION", ""}},
       {"/usr/bin:/bin", "", "", "/dev/tty", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment environment;
    environment.variables = c.variables;
    const DialogEnvironment got = dialogEnvironment(environment);
    EXPECT_EQ(c.want.searchPath, got.searchPath);
    EXPECT_EQ(c.want.display, got.display);
    EXPECT_EQ(c.want.waylandDisplay, got.waylandDisplay);
    EXPECT_EQ(c.want.ttyPath, got.ttyPath);
    EXPECT_EQ(c.want.remoteSession, got.remoteSession);
  }
}

}  // namespace
}  // namespace fcl
