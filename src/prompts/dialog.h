// The native dialog facility the fallback prompts ask through, and the choice
// of the way dialogs are shown on the platform the tool runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/command_runner.h"
#include "os/environment.h"
#include "os/system.h"
#include "os/terminal.h"

namespace fcl {

inline constexpr const char* kDialogCanceled = "dialog canceled";

// One filter of the chooser: a display name and shell-wildcard patterns.
struct PathFilter {
  std::string name;
  std::vector<std::string> patterns;
};

struct DialogFacility {
  virtual ~DialogFacility() = default;
  // Text entry with an empty answer field; on cancel an empty text and the
  // error "dialog canceled". One trailing line feed is removed from the answer.
  virtual Result<std::string> askText(const std::string& prompt) = 0;
  // Chooser; on cancel an empty path and "dialog canceled". One trailing line
  // feed is removed from the answer.
  virtual Result<std::string> askPath(const std::string& title,
                                      const std::vector<PathFilter>& filters, bool folderMode) = 0;
};

// The text without its last character when that is a line feed.
std::string withoutOneLineFeed(std::string text);

// The answer of a dialog program that follows the common convention: status 0
// gives its output (one trailing line feed removed), status 1 "dialog
// canceled"; a start failure gives its text, any other end
// "<how it ended>: <error output>".
Result<std::string> dialogResult(RunOutcome outcome);

// What decides how dialogs are shown; taken from the process environment by
// dialogEnvironment, handed in directly by tests.
struct DialogEnvironment {
  std::string searchPath;      // where programs are looked up ($PATH)
  std::string display;         // $DISPLAY
  std::string waylandDisplay;  // $WAYLAND_DISPLAY
  std::string ttyPath = "/dev/tty";
  bool remoteSession = false;  // $SSH_CONNECTION or $SSH_TTY set: logged in over SSH
};

enum class DialogPlatform : std::uint8_t { MacOS, Other };

// On macOS, osascript, except in a session over SSH, where a dialog would
// appear on a screen nobody watches: there the prompt on the controlling
// terminal (without a terminal every dialog fails). Elsewhere, chosen afresh for each dialog: zenity, else
// kdialog, when the runner finds it on its search path and a display is set; otherwise a
// prompt on the controlling terminal; without a terminal every dialog fails
// (askText with an empty text). Programs are started by `runner`, the
// terminal is reached through `terminal`; both must outlive the facility.
std::unique_ptr<DialogFacility> makeDialogFacility(DialogPlatform platform,
                                                   DialogEnvironment environment,
                                                   CommandRunner& runner, Terminal& terminal);

// The environment's $PATH ("/usr/bin:/bin" when unset), $DISPLAY,
// $WAYLAND_DISPLAY, $SSH_CONNECTION and $SSH_TTY.
DialogEnvironment dialogEnvironment(Environment& variables);

// makeDialogFacility for the platform the tool was built for.
std::unique_ptr<DialogFacility> makePlatformDialogFacility(DialogEnvironment environment,
                                                           CommandRunner& runner,
                                                           Terminal& terminal);

}  // namespace fcl
