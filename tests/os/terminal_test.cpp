/*
 * Opens the device of a pseudo-terminal through PosixTerminal while the test plays the user on the
 * other side, typing input and checking what is shown. An empty error string means success.
 */
#include "os/posix_system.h"

#include <gtest/gtest.h>

#include "support/pseudo_terminal.h"

namespace fcl {
namespace {

using testing::PseudoTerminal;

TEST(PosixTerminal, WritesAndReadsOneByteAtATimeUpToTheEnd) {
  PseudoTerminal tty;
  PosixTerminal terminal;
  // The newline releases the typed line to the reader. Byte 4 is Ctrl-D, which on an empty line
  // means end of input, so the fourth read succeeds with false.
  tty.type("xy\n\x04");
  Result<FileHandle> opened = terminal.open(tty.path());
  ASSERT_EQ("", opened.error);
  EXPECT_EQ("", terminal.write(opened.value, "Q? "));
  EXPECT_EQ("Q? ", tty.shown(3));
  std::string read;
  char c = 0;
  for (int k = 0; k < 3; ++k) {
    Result<bool> got = terminal.readByte(opened.value, &c);
    EXPECT_EQ("", got.error);
    EXPECT_TRUE(got.value);
    read += c;
  }
  EXPECT_EQ("xy\n", read);
  Result<bool> end = terminal.readByte(opened.value, &c);
  EXPECT_EQ("", end.error);
  EXPECT_FALSE(end.value);
  terminal.close(opened.value);
}

TEST(PosixTerminal, MissingDeviceGivesTheSystemsWords) {
  PosixTerminal terminal;
  Result<FileHandle> opened = terminal.open("/nonexistent/tty");
  EXPECT_EQ(kNoFile, opened.value);
  EXPECT_EQ("no such file or directory", opened.error);
}

}  // namespace
}  // namespace fcl
