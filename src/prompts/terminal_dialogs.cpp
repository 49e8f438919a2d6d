#include "prompts/terminal_dialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fcl {

namespace {

std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return describeErrno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace

Result<std::string> TerminalDialogs::ask(const std::string& question) {
  int fd;
  do {
    fd = ::open(ttyPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {{}, kNoDialogPossible + fileError("open", ttyPath_, describeErrno(errno))};

  Result<std::string> result;
  if (std::string error = writeAll(fd, question); !error.empty()) {
    result.error = fileError("write", ttyPath_, error);
    ::close(fd);
    return result;
  }
  // One byte at a time, so that nothing after the line is taken from the
  // terminal even when it is not in line mode.
  bool anything = false;
  for (;;) {
    char c;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      result = {{}, fileError("read", ttyPath_, describeErrno(errno))};
      break;
    }
    if (got == 0) {
      if (!anything) {
        // End of input leaves the cursor on the prompt line; move it on.
        (void)writeAll(fd, "\n");
        result.error = kDialogCanceled;
      }
      break;
    }
    anything = true;
    if (c == '\n') break;
    result.value += c;
  }
  ::close(fd);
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
