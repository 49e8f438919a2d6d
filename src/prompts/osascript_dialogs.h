// Dialogs on macOS: the standard dialogs of the scripting additions, shown by a
// JavaScript for Automation script that osascript reads from standard input.
#pragma once

#include <string>
#include <string_view>

#include "os/command_runner.h"
#include "prompts/dialog.h"

namespace fcl {

// A double-quoted JavaScript (and JSON) string literal for UTF-8 text. Only
// letters, digits, space and a few harmless punctuation marks stay as they are;
// every other character, quotes, backslashes, slashes, control characters and
// all of non-ASCII included, becomes a \uXXXX escape (surrogate pairs above
// U+FFFF), so the text can never end the literal or change the script. A byte
// that is not part of valid UTF-8 becomes U+FFFD.
std::string javaScriptStringLiteral(std::string_view utf8);

// The script of the text entry: displayDialog with the prompt and an empty
// answer field; its result, printed by osascript, is the typed text. A cancel
// exits with status 1, another error is written to the error output and exits
// with status 2.
std::string textEntryScript(std::string_view prompt);

// The script of the chooser with the title as its prompt: chooseFolder in
// folder mode, showing package contents so that a package such as a
// .xcodeproj can be chosen as the folder it is, else chooseFile; no filter is
// handed to the system. Its result is the chosen item's POSIX path. Cancel
// and errors as for textEntryScript.
std::string chooserScript(std::string_view title, bool folderMode);

class OsascriptDialogs final : public DialogFacility {
 public:
  explicit OsascriptDialogs(CommandRunner& runner) : runner_(runner) {}
  Result<std::string> askText(const std::string& prompt) override;
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override;

 private:
  CommandRunner& runner_;
};

}  // namespace fcl
