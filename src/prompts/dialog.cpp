/*
 * Chooses how a dialog is shown and turns the way a dialog program ended into an answer or an
 * error. makePlatformDialogFacility gathers the environment and makeDialogFacility picks the
 * facility from it: osascript or the terminal on macOS, elsewhere a wrapper that decides at each
 * dialog. The wrappers own the runner their dialogs start programs with, so it lives as long as
 * they do.
 */
#include "prompts/dialog.h"

#include <cstdlib>

#include "prompts/desktop_dialogs.h"
#include "prompts/osascript_dialogs.h"
#include "prompts/terminal_dialogs.h"

namespace fcl {

namespace {

// Owns the runner that the facility it wraps starts its programs with.
class MacOSDialogs final : public DialogFacility {
 public:
  explicit MacOSDialogs(const DialogEnvironment& environment)
      : runner_(environment.searchPath), dialogs_(runner_) {}
  Result<std::string> askText(const std::string& prompt) override {
    return dialogs_.askText(prompt);
  }
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override {
    return dialogs_.askPath(title, filters, folderMode);
  }

 private:
  // Declared before dialogs_, which is constructed from it: members are built in this order and
  // destroyed in reverse.
  PosixCommandRunner runner_;
  OsascriptDialogs dialogs_;
};

// Looks for a desktop dialog program at each dialog rather than once at start-up,
// so a run that finds both projects never touches the search path or terminal.
class DesktopOrTerminalDialogs final : public DialogFacility {
 public:
  explicit DesktopOrTerminalDialogs(DialogEnvironment environment)
      : environment_(std::move(environment)), runner_(environment_.searchPath) {}
  Result<std::string> askText(const std::string& prompt) override {
    if (auto desktop = findDesktop()) return desktop->askText(prompt);
    return TerminalDialogs(environment_.ttyPath).askText(prompt);
  }
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override {
    if (auto desktop = findDesktop()) return desktop->askPath(title, filters, folderMode);
    return TerminalDialogs(environment_.ttyPath).askPath(title, filters, folderMode);
  }

 private:
  // Null when neither display variable has a value or neither program is found; zenity wins when
  // both are installed. The result refers to runner_, so it must not outlive this object.
  std::unique_ptr<DesktopDialogs> findDesktop() {
    if (environment_.display.empty() && environment_.waylandDisplay.empty()) return nullptr;
    for (DesktopProgram program : {DesktopProgram::Zenity, DesktopProgram::KDialog}) {
      std::string path = findProgram(programName(program), environment_.searchPath);
      if (!path.empty()) return std::make_unique<DesktopDialogs>(runner_, program, path);
    }
    return nullptr;
  }

  // Must stay declared ahead of runner_, whose initializer reads the search path from this member
  // after the constructor's parameter has been moved from.
  DialogEnvironment environment_;
  PosixCommandRunner runner_;
};

// An unset variable and an empty one both give "", so callers cannot tell them apart.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string withoutOneLineFeed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> dialogResult(RunOutcome outcome) {
  if (!outcome.started()) return {{}, std::move(outcome.startError)};
  if (!outcome.signaled && outcome.code == 0)
    return {withoutOneLineFeed(std::move(outcome.out)), {}};
  // The signaled test matters because code then holds a signal number: an end by signal 1 (SIGHUP)
  // is reported as a failure, not as a cancel.
  if (!outcome.signaled && outcome.code == 1) return {{}, kDialogCanceled};
  return {{}, describeEnd(outcome) + ": " + outcome.err};
}

std::unique_ptr<DialogFacility> makeDialogFacility(DialogPlatform platform,
                                                   DialogEnvironment environment) {
  if (platform == DialogPlatform::MacOS) {
    if (environment.remoteSession) return std::make_unique<TerminalDialogs>(environment.ttyPath);
    return std::make_unique<MacOSDialogs>(environment);
  }
  return std::make_unique<DesktopOrTerminalDialogs>(std::move(environment));
}

std::unique_ptr<DialogFacility> makePlatformDialogFacility() {
  DialogEnvironment environment;
  const char* path = std::getenv("PATH");
  // The fallback applies only when PATH is unset; a PATH that is set but empty stays empty, and
  // findProgram then finds nothing.
  environment.searchPath = path ? path : "/usr/bin:/bin";
  environment.display = environmentValue("DISPLAY");
  environment.waylandDisplay = environmentValue("WAYLAND_DISPLAY");
  environment.remoteSession =
      !environmentValue("SSH_CONNECTION").empty() || !environmentValue("SSH_TTY").empty();
#if defined(__APPLE__)
  return makeDialogFacility(DialogPlatform::MacOS, std::move(environment));
#else
  return makeDialogFacility(DialogPlatform::Other, std::move(environment));
#endif
}

}  // namespace fcl
