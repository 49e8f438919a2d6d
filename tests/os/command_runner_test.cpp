/*
 * Runs small shell scripts as child processes to pin down how a program is found, started, fed its
 * input, drained of its outputs and reaped. The runner tests write their scripts into a temporary
 * folder and give that folder to the runner as its search path, so a bare name resolves there. A
 * run comes back as one outcome: either a start error, or the exit status or signal with what was
 * captured from both outputs. The later tests cover process-wide state that a run could disturb or
 * leak: signal handling, leftover children and open descriptors.
 */
#include "os/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "support/fake_programs.h"

namespace fcl {
namespace {

using testing::ProgramFolder;
using testing::splitArguments;

TEST(FindProgram, TakesTheFirstExecutableFileOnThePath) {
  ProgramFolder dir;
  ASSERT_EQ(0, ::mkdir(dir.file("a").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("b").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("b/tool").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("c").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("d").c_str(), 0755));
  dir.write("a/tool", "#!/bin/sh\n", 0644);  // not executable
  dir.write("c/tool", "#!/bin/sh\n", 0755);
  dir.write("d/tool", "#!/bin/sh\n", 0755);

  // Walks the search past everything it must skip: empty entries, a/tool without execute
  // permission, and b/tool, which is a directory although its mode has the execute bits. The slash
  // after c must not be doubled in the result, so the expected path is plain c/tool, and d/tool
  // loses because it comes later.
  std::string path =
      "::" + dir.file("a") + ":" + dir.file("b") + "::" + dir.file("c") + "/:" + dir.file("d");
  EXPECT_EQ(dir.file("c/tool"), findProgram("tool", path));
  EXPECT_EQ(dir.file("d/tool"), findProgram("tool", dir.file("d") + ":"));
  EXPECT_EQ("", findProgram("tool", dir.file("a") + ":" + dir.file("b")));
  EXPECT_EQ("", findProgram("other", path));
  EXPECT_EQ("", findProgram("tool", ""));
}

TEST(DescribeEnd, ExitStatusOrSignal) {
  struct Case {
    bool signaled;
    int code;
    const char* want;
  };
  // The code is read as a signal number only when signaled is set. Signal 40 has no name to show,
  // so the number stands alone, and -1 marks a status that was never obtained.
  const Case cases[] = {
      {false, 2, "exit status 2"},
      {false, 255, "exit status 255"},
      {true, SIGKILL, "killed by signal 9 (SIGKILL)"},
      {true, SIGTERM, "killed by signal 15 (SIGTERM)"},
      {true, 40, "killed by signal 40"},
      {false, -1, "end unknown (its status could not be read)"},
  };
  for (const Case& c : cases) {
    RunOutcome outcome;
    outcome.signaled = c.signaled;
    outcome.code = c.code;
    EXPECT_EQ(c.want, describeEnd(outcome));
  }
}

TEST(PosixCommandRunner, PassesArgumentsUntouchedWithoutAShell) {
  ProgramFolder dir;
  dir.fakeProgram("tool", "exit 0");
  PosixCommandRunner runner(dir.path());
  // An empty argument, quotes, expansions, a line break and a glob: a shell in between would drop,
  // split or expand at least one of them.
  const std::vector<std::string> args = {"plain",          "two words",   "", "'q' \"d\"",
                                         "$HOME `id` ;|&", "line\nbreak", "*"};
  RunOutcome outcome = runner.run("tool", args, "input\nlines\n");
  ASSERT_TRUE(outcome.started()) << outcome.startError;
  EXPECT_EQ(args, splitArguments(dir.read("tool.args")));
  EXPECT_EQ("input\nlines\n", dir.read("tool.stdin"));
}

TEST(PosixCommandRunner, ReportsExitStatusSignalAndBothOutputs) {
  ProgramFolder dir;
  dir.write("exits", "#!/bin/sh\nprintf 'out\\n'; printf 'err' >&2; exit 7\n", 0755);
  dir.write("killed", "#!/bin/sh\nprintf 'partial'; kill -TERM $$\n", 0755);
  PosixCommandRunner runner(dir.path());

  RunOutcome exited = runner.run("exits", {}, {});
  ASSERT_TRUE(exited.started()) << exited.startError;
  EXPECT_FALSE(exited.signaled);
  EXPECT_EQ(7, exited.code);
  EXPECT_EQ("out\n", exited.out);
  EXPECT_EQ("err", exited.err);

  // The signal number arrives in the code field, and output written before the death is kept.
  RunOutcome killed = runner.run("killed", {}, {});
  ASSERT_TRUE(killed.started()) << killed.startError;
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(SIGTERM, killed.code);
  EXPECT_EQ("partial", killed.out);
}

// The child writes a megabyte of errors before it reads a megabyte of input
// and echoes it back: a runner that handles the pipes one after another
// blocks forever here.
TEST(PosixCommandRunner, LargeInputAndOutputsAtOnceDoNotDeadlock) {
  ProgramFolder dir;
  dir.write("noisy",
            "#!/bin/sh\n"
            "head -c 1048576 /dev/zero | tr '\\000' e >&2\n"
            "cat\n"
            "exit 3\n",
            0755);
  std::string input;
  // Numbered lines make a lost, repeated or reordered chunk change the text, which a run of one
  // character would hide.
  for (int i = 0; input.size() < (1u << 20); ++i) input += "line " + std::to_string(i) + "\n";
  PosixCommandRunner runner(dir.path());
  RunOutcome outcome = runner.run("noisy", {}, input);
  ASSERT_TRUE(outcome.started()) << outcome.startError;
  EXPECT_EQ(3, outcome.code);
  // Compared inside EXPECT_TRUE so that a mismatch reports a size instead of printing a megabyte
  // of text.
  EXPECT_TRUE(outcome.out == input) << "stdout differs, " << outcome.out.size() << " bytes";
  EXPECT_EQ(std::string(1u << 20, 'e'), outcome.err);
}

// A child that never reads its input must not end the tool by SIGPIPE.
TEST(PosixCommandRunner, ChildIgnoringItsInputIsNoBrokenPipe) {
  ProgramFolder dir;
  dir.write("deaf", "#!/bin/sh\nexec 0<&-\nprintf done\n", 0755);
  PosixCommandRunner runner(dir.path());
  // Four megabytes is more than a pipe holds by default, so the runner is still writing when the
  // script closes its standard input, and the write fails with EPIPE.
  RunOutcome outcome = runner.run("deaf", {}, std::string(4u << 20, 'x'));
  ASSERT_TRUE(outcome.started()) << outcome.startError;
  EXPECT_EQ(0, outcome.code);
  EXPECT_EQ("done", outcome.out);
}

// Whoever starts the tool may leave SIGCHLD ignored, and the system would
// then reap the child before its status could be read.
TEST(PosixCommandRunner, StatusSurvivesAnIgnoredChildSignal) {
  ProgramFolder dir;
  dir.write("seven", "#!/bin/sh\nexit 7\n", 0755);
  PosixCommandRunner runner(dir.path());
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(0, ::sigaction(SIGCHLD, &ignore, &saved));
  RunOutcome outcome = runner.run("seven", {}, {});
  // One call restores the saved handling and fetches what the run left in force. It comes before
  // the expectations, so later tests in this process can wait for children again.
  struct sigaction after {};
  ::sigaction(SIGCHLD, &saved, &after);
  EXPECT_EQ(SIG_IGN, after.sa_handler) << "the tool's own handling is put back";
  EXPECT_FALSE(outcome.signaled);
  EXPECT_EQ(7, outcome.code);
}

TEST(PosixCommandRunner, StartFailures) {
  ProgramFolder dir;
  dir.write("plain", "not a program\n", 0644);
  PosixCommandRunner runner(dir.path());
  struct Case {
    std::string program;
    std::string want;
  };
  // A bare name goes through the search, where a file without execute permission counts as not
  // found. A name with a slash skips the search, so the system's own reason for the failed start
  // is reported.
  const Case cases[] = {
      {"osascript", "osascript: not found on the command search path"},
      {"plain", "plain: not found on the command search path"},
      {dir.file("missing"), "start " + dir.file("missing") + ": no such file or directory"},
      {dir.file("plain"), "start " + dir.file("plain") + ": permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunOutcome outcome = runner.run(c.program, {"x"}, "input");
    EXPECT_FALSE(outcome.started());
    EXPECT_EQ(c.want, outcome.startError);
  }
}

// A program that leaves something running which still holds its outputs: the
// run ends with the program, keeping what it wrote, and does not wait for the
// pipes to close.
TEST(PosixCommandRunner, EndsWithTheProgramNotWithWhatItLeftRunning) {
  ProgramFolder dir;
  // The background sleep inherits both output pipes and keeps them open for ten minutes. Its
  // process id is printed so that the test can end it.
  dir.write("leaves", "#!/bin/sh\nsleep 600 &\necho $!\nprintf 'answer' >&2\nexit 3\n", 0755);
  PosixCommandRunner runner(dir.path());
  RunOutcome outcome = runner.run("leaves", {}, "");
  ASSERT_TRUE(outcome.started()) << outcome.startError;
  EXPECT_FALSE(outcome.signaled);
  EXPECT_EQ(3, outcome.code);
  EXPECT_EQ("answer", outcome.err);
  const int left = std::atoi(outcome.out.c_str());
  // Must stop the test here: atoi gives 0 when there is no number, and kill with 0 would signal
  // the test's whole process group.
  ASSERT_GT(left, 0) << outcome.out;
  EXPECT_EQ(0, ::kill(left, SIGKILL));
}

TEST(PosixCommandRunner, LeavesNoChildBehind) {
  ProgramFolder dir;
  dir.fakeProgram("tool", "exit 0");
  PosixCommandRunner runner(dir.path());
  // One run that starts and one that fails to start, since either could leave a child unreaped.
  for (const char* program : {"tool", "missing"}) {
    (void)runner.run(program, {}, "x");
    int status = 0;
    errno = 0;
    // With WNOHANG, waitpid returns 0 for a child still running and its id for one that has ended
    // but was not reaped. Only -1 with ECHILD means there are no children at all.
    EXPECT_EQ(-1, ::waitpid(-1, &status, WNOHANG)) << program;
    EXPECT_EQ(ECHILD, errno) << program;
  }
}

TEST(PosixCommandRunner, ChildGetsOnlyItsThreeStreams) {
  if (::access("/proc/self/fd", F_OK) != 0) GTEST_SKIP() << "no /proc to look at descriptors";
  ProgramFolder dir;
  dir.write("look", "#!/bin/sh\nls /proc/$$/fd\n", 0755);
  // A descriptor of the tool opened without close-on-exec must not leak. It is
  // put high up, away from where the shell keeps its script open.
  int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // F_DUPFD picks the lowest free descriptor from 57 up and leaves close-on-exec off on the copy,
  // so the copy would survive into the child unless the runner closes it.
  int leaky = ::fcntl(opened, F_DUPFD, 57);
  ::close(opened);
  ASSERT_GE(leaky, 57);
  PosixCommandRunner runner(dir.path());
  RunOutcome outcome = runner.run("look", {}, {});
  ::close(leaky);
  ASSERT_TRUE(outcome.started()) << outcome.startError;
  std::set<std::string> fds;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) fds.insert(line);
  // Checks just the planted descriptor and the three streams, because the shell may hold its
  // script open on a further one.
  EXPECT_EQ(0u, fds.count(std::to_string(leaky))) << outcome.out;
  for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(1u, fds.count(fd)) << outcome.out;
}

}  // namespace
}  // namespace fcl
