/*
 * Does terminal input and output with plain POSIX calls, starting open, read and write again when
 * a signal interrupts them.
 */
#include "os/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fcl {

Result<FileHandle> PosixTerminal::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {kNoFile, describeErrno(errno)};
  return {fd, {}};
}

std::string PosixTerminal::write(FileHandle terminal, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(terminal, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return describeErrno(errno);
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

Result<bool> PosixTerminal::readByte(FileHandle terminal, char* c) {
  for (;;) {
    ssize_t got = ::read(terminal, c, 1);
    // Zero bytes read is the end of input: false, with no error.
    if (got >= 0) return {got == 1, {}};
    if (errno != EINTR) return {false, describeErrno(errno)};
  }
}

void PosixTerminal::close(FileHandle terminal) { ::close(terminal); }

}  // namespace fcl
