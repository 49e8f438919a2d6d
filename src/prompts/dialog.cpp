/*
 * Chooses how a dialog is shown and turns the end of a dialog program into an answer or an error.
 * The process environment is read into a DialogEnvironment, and the platform and that record then
 * select osascript, the terminal, or a facility that decides again at each question. Runner and
 * terminal are held by reference throughout, so they must outlive the facility.
 */
#include "prompts/dialog.h"

#include "prompts/desktop_dialogs.h"
#include "prompts/osascript_dialogs.h"
#include "prompts/terminal_dialogs.h"

namespace fcl {

namespace {

// Looks for a desktop dialog program at each dialog rather than once at start-up,
// so a run that finds both projects never touches the search path or terminal.
class DesktopOrTerminalDialogs final : public DialogFacility {
 public:
  DesktopOrTerminalDialogs(DialogEnvironment environment, CommandRunner& runner,
                           Terminal& terminal)
      : environment_(std::move(environment)), runner_(runner), terminal_(terminal) {}
  Result<std::string> askText(const std::string& prompt) override {
    // The terminal is the fallback only when no program is found. A cancel or failure of the
    // desktop dialog is returned as it is, so the user is not asked twice.
    if (auto desktop = findDesktop()) return desktop->askText(prompt);
    return TerminalDialogs(terminal_, environment_.ttyPath).askText(prompt);
  }
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override {
    if (auto desktop = findDesktop()) return desktop->askPath(title, filters, folderMode);
    return TerminalDialogs(terminal_, environment_.ttyPath).askPath(title, filters, folderMode);
  }

 private:
  // Null means the terminal has to be used. The lookup goes through the runner, not through
  // environment_.searchPath, and zenity wins when both programs are present.
  std::unique_ptr<DesktopDialogs> findDesktop() {
    // One of the two variables is enough; without both, the runner is not asked at all.
    if (environment_.display.empty() && environment_.waylandDisplay.empty()) return nullptr;
    for (DesktopProgram program : {DesktopProgram::Zenity, DesktopProgram::KDialog}) {
      std::string path = runner_.find(programName(program));
      if (!path.empty()) return std::make_unique<DesktopDialogs>(runner_, program, path);
    }
    return nullptr;
  }

  DialogEnvironment environment_;
  CommandRunner& runner_;
  Terminal& terminal_;
};

}  // namespace

std::string withoutOneLineFeed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Result<std::string> dialogResult(RunOutcome outcome) {
  if (!outcome.started()) return {{}, std::move(outcome.startError)};
  // The exit code counts only when no signal ended the program. Code 0 with output "a\n\n" gives
  // "a\n", while code 2 falls through to the last line and reports the error output.
  if (!outcome.signaled && outcome.code == 0)
    return {withoutOneLineFeed(std::move(outcome.out)), {}};
  if (!outcome.signaled && outcome.code == 1) return {{}, kDialogCanceled};
  return {{}, describeEnd(outcome) + ": " + outcome.err};
}

std::unique_ptr<DialogFacility> makeDialogFacility(DialogPlatform platform,
                                                   DialogEnvironment environment,
                                                   CommandRunner& runner, Terminal& terminal) {
  if (platform == DialogPlatform::MacOS) {
    if (environment.remoteSession)
      return std::make_unique<TerminalDialogs>(terminal, environment.ttyPath);
    return std::make_unique<OsascriptDialogs>(runner);
  }
  return std::make_unique<DesktopOrTerminalDialogs>(std::move(environment), runner, terminal);
}

DialogEnvironment dialogEnvironment(Environment& variables) {
  auto valueOf = [&variables](const char* name) { return variables.value(name).value_or(""); };
  DialogEnvironment environment;
  // The default applies only to an unset PATH; one set to nothing stays empty. For the variables
  // below, unset and empty come out the same.
  environment.searchPath = variables.value("PATH").value_or("/usr/bin:/bin");
  environment.display = valueOf("DISPLAY");
  environment.waylandDisplay = valueOf("WAYLAND_DISPLAY");
  environment.remoteSession = !valueOf("SSH_CONNECTION").empty() || !valueOf("SSH_TTY").empty();
  return environment;
}

std::unique_ptr<DialogFacility> makePlatformDialogFacility(DialogEnvironment environment,
                                                           CommandRunner& runner,
                                                           Terminal& terminal) {
#if defined(__APPLE__)
  return makeDialogFacility(DialogPlatform::MacOS, std::move(environment), runner, terminal);
#else
  return makeDialogFacility(DialogPlatform::Other, std::move(environment), runner, terminal);
#endif
}

}  // namespace fcl
