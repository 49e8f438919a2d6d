// Dialogs on Linux and other desktops: a dialog program of the desktop, started
// without a shell, the texts passed as arguments of their own.
//
//   zenity   text entry  --entry --text=<prompt>
//            folder      --file-selection --directory --title=<title>
//            file        --file-selection --title=<title> [--file-filter=<name> | <patterns>]...
//   kdialog  text entry  --inputbox <prompt>
//            folder      --title <title> --getexistingdirectory
//            file        --title <title> --getopenfilename . <patterns>|<name>[\n...]
//
// Both print the answer and a line feed and exit with status 1 on cancel. In
// folder mode the filters are not applied: a folder filter hides every folder
// not matching it, which would keep the user from walking down to the
// .xcodeproj. zenity shows --text as Pango markup, so &, < and > are escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/command_runner.h"
#include "prompts/dialog.h"

namespace fcl {

enum class DesktopProgram : std::uint8_t { Zenity, KDialog };

// "zenity" or "kdialog".
const char* programName(DesktopProgram program);

// The text with &, < and > written as markup entities.
std::string markupEscaped(std::string_view text);

// The arguments of the text entry and of the chooser, as in the table above.
std::vector<std::string> textEntryArguments(DesktopProgram program, std::string_view prompt);
std::vector<std::string> chooserArguments(DesktopProgram program, std::string_view title,
                                          const std::vector<PathFilter>& filters, bool folderMode);

class DesktopDialogs final : public DialogFacility {
 public:
  // `programPath` is what the runner starts: the program's path or its name.
  DesktopDialogs(CommandRunner& runner, DesktopProgram program, std::string programPath)
      : runner_(runner), program_(program), programPath_(std::move(programPath)) {}
  Result<std::string> askText(const std::string& prompt) override;
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override;

 private:
  CommandRunner& runner_;
  DesktopProgram program_;
  std::string programPath_;
};

}  // namespace fcl
