#include "prompts/terminal_dialogs.h"

namespace fcl {

Result<std::string> TerminalDialogs::ask(const std::string& question) {
  Result<FileHandle> opened = terminal_.open(ttyPath_);
  if (!opened.ok()) return {{}, kNoDialogPossible + fileError("open", ttyPath_, opened.error)};
  const FileHandle fd = opened.value;

  Result<std::string> result;
  if (std::string error = terminal_.write(fd, question); !error.empty()) {
    result.error = fileError("write", ttyPath_, error);
    terminal_.close(fd);
    return result;
  }
  // One byte at a time, so that nothing after the line is taken from the
  // terminal even when it is not in line mode.
  bool anything = false;
  for (;;) {
    char c;
    Result<bool> got = terminal_.readByte(fd, &c);
    if (!got.ok()) {
      result = {{}, fileError("read", ttyPath_, got.error)};
      break;
    }
    if (!got.value) {
      if (!anything) {
        // End of input leaves the cursor on the prompt line; move it on.
        (void)terminal_.write(fd, "\n");
        result.error = kDialogCanceled;
      }
      break;
    }
    anything = true;
    if (c == '\n') break;
    result.value += c;
  }
  terminal_.close(fd);
  return result;
}

Result<std::string> TerminalDialogs::askText(const std::string& prompt) {
  return ask(prompt + " ");
}

Result<std::string> TerminalDialogs::askPath(const std::string& title,
                                             const std::vector<PathFilter>&, bool folderMode) {
  return ask(title + (folderMode ? "\nFolder path: " : "\nFile path: "));
}

}  // namespace fcl
