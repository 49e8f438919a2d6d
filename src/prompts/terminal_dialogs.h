// Dialogs on the controlling terminal, for when no dialog program can be shown:
// the prompt is written to the terminal and one line is read back from it. The
// tool's standard streams are never used.
#pragma once

#include <string>

#include "os/terminal.h"
#include "prompts/dialog.h"

namespace fcl {

// The start of the error when not even a terminal is there to ask on.
inline constexpr const char* kNoDialogPossible =
    "no dialog could be shown: no desktop dialog program with a display, and no terminal: ";

class TerminalDialogs final : public DialogFacility {
 public:
  TerminalDialogs(Terminal& terminal, std::string ttyPath)
      : terminal_(terminal), ttyPath_(std::move(ttyPath)) {}
  // Writes "<prompt> " and reads a line. End of input before any character
  // (Ctrl-D) is a cancel; the line feed that ends the line is removed. Without
  // a terminal: kNoDialogPossible followed by the open error.
  Result<std::string> askText(const std::string& prompt) override;
  // Writes the title, then "Folder path: " (or "File path: ") on a line of its
  // own, and reads a line as askText does. The filters are not applied.
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override;

 private:
  Result<std::string> ask(const std::string& question);
  Terminal& terminal_;
  std::string ttyPath_;
};

}  // namespace fcl
