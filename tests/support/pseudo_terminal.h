// A pseudo-terminal for driving the terminal prompts: the test types on the
// master side, the code under test opens the slave side by its path.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace fcl::testing {

class PseudoTerminal {
 public:
  // Line mode with Ctrl-D as end of input; no echo and no output processing,
  // so the master reads back exactly what was written to the terminal.
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slavePath_ = ::ptsname(master_);
    // Held open so the terminal keeps its settings and typed input between
    // the openings by the code under test.
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(slave_, &t);
    t.c_lflag |= ICANON;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VEOF] = 4;
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  const std::string& path() const { return slavePath_; }

  void type(std::string_view keys) {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), ::write(master_, keys.data(), keys.size()));
  }

  // What was written to the terminal, once `size` bytes have arrived; gives up
  // after a long quiet spell so a missing prompt fails instead of hanging.
  std::string shown(std::size_t size) {
    std::string text;
    while (text.size() < size) {
      // select, not poll: macOS refuses poll on terminal devices.
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(master_, &readable);
      timeval wait{10, 0};
      if (::select(master_ + 1, &readable, nullptr, nullptr, &wait) <= 0) break;
      char buffer[4096];
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace fcl::testing
