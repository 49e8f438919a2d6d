/*
 * Checks the run log: the time header, the form of information and fatal lines, the escaping that
 * keeps an entry on one line, the echo on standard error, and failed writes and opens. The tests
 * open the log on a fake world, which writes the "Tool started" line first, and then compare the
 * text that was written. A fatal line ends the run; here that shows as a thrown ExitRequested, so
 * a test can go on to look at the result.
 */
#include "log/run_log.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeWorld;

// Fields are padded with zeros to a fixed width, so the year 999 becomes "0999". The space at the
// end parts the header from the message.
TEST(RunLog, HeaderPadsEveryField) {
  EXPECT_EQ("2026/03/04 09:05:07 ", logHeader({2026, 3, 4, 9, 5, 7}));
  EXPECT_EQ("2027/12/31 00:00:00 ", logHeader({2027, 12, 31, 0, 0, 0}));
  EXPECT_EQ("0999/01/09 23:59:59 ", logHeader({999, 1, 9, 23, 59, 59}));
}

TEST(RunLog, LineFormsAndOneWritePerLine) {
  FakeWorld w;
  // Text from an earlier run must be gone after the open: the expected file starts with "Tool
  // started".
  w.fs.files[FakeWorld::kLog] = "an earlier run's lines\n";
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  log.info("📁 Root directory:", "/a b");
  log.info("🔎 Flutter path detected:", "");
  log.info("✅ Build settings updated");
  try {
    log.fatal("❌ Failed to get executable path:", "cannot find executable path");
    FAIL() << "fatal returned";
  } catch (const ExitRequested& e) {
    EXPECT_EQ(1, e.status);
  }
  // An information line puts a space before its value even when that is empty, and a line without
  // a value ends right after its message. A fatal line joins label and error directly.
  EXPECT_EQ(
      "2026/03/04 09:05:07 🚀 Tool started\n"
      "2026/03/04 09:05:07 📁 Root directory: /a b\n"
      "2026/03/04 09:05:07 🔎 Flutter path detected: \n"
      "2026/03/04 09:05:07 ✅ Build settings updated\n"
      "2026/03/04 09:05:07 ❌ Failed to get executable path:cannot find executable path\n",
      w.fs.files[FakeWorld::kLog]);
  int writes = 0;
  // Adds one for each recorded operation that begins with "write ", which gives five for the five
  // lines.
  for (const std::string& op : w.fs.operations) writes += op.rfind("write ", 0) == 0;
  EXPECT_EQ(5, writes);
  EXPECT_TRUE(w.out.text.empty());
}

TEST(RunLog, FatalAddsLineFeedOnlyWhenMissing) {
  for (const char* error : {"", "reason\n"}) {
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    EXPECT_THROW(log.fatal("❌ Required paths not set. Exiting.", error), ExitRequested);
    std::string text = w.fs.files[FakeWorld::kLog];
    // Cuts off the time header by taking the text from the last cross mark on.
    EXPECT_EQ(std::string("❌ Required paths not set. Exiting.") + (*error ? "reason\n" : "\n"),
              text.substr(text.rfind(" ❌") + 1));
  }
}

// Outside text cannot break an entry: every entry is one line, and a fatal
// text's own final line feed is its line end.
TEST(RunLog, EveryEntryIsOneLine) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  log.info("📁 Root directory:", "/a\nb");
  log.info("🖐️ Entered Flutter path:", "typed\n");
  log.info("🔎 Flutter path detected:", "/x\r\xFF/y 🚀");
  // Just the last line feed ends the line. The two before it are escaped, so the entry stays
  // whole.
  EXPECT_THROW(log.fatal("❌ User canceled .xcodeproj selection:", "one\ntwo\n\n"), ExitRequested);
  EXPECT_EQ(
      "2026/03/04 09:05:07 🚀 Tool started\n"
      "2026/03/04 09:05:07 📁 Root directory: /a\\nb\n"
      "2026/03/04 09:05:07 🖐️ Entered Flutter path: typed\\n\n"
      "2026/03/04 09:05:07 🔎 Flutter path detected: /x\\r\\xFF/y 🚀\n"
      "2026/03/04 09:05:07 ❌ User canceled .xcodeproj selection:one\\ntwo\\n\n",
      w.fs.files[FakeWorld::kLog]);
}

// A run from a command line also says why it stopped on standard error: the
// fatal line's escaped text behind the program's name, in one write, after
// the log line. Information lines and the out-of-memory stop's fixed buffer
// follow the same rule.
TEST(RunLog, FatalLinesEchoedOnStandardErrorWhenAsked) {
  FakeWorld w;
  testing::FakeStandardOutput err;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  log.echoFatalLines(err);
  log.info("📁 Root directory:", "/a");
  EXPECT_THROW(log.fatal("❌ Failed to read pbxproj:", "open /x\ny: no such file\n"),
               ExitRequested);
  EXPECT_EQ("flutter-cocos-link: ❌ Failed to read pbxproj:open /x\\ny: no such file\n", err.text);
  EXPECT_EQ(1u, err.writes.size());
  EXPECT_TRUE(w.fs.files[FakeWorld::kLog].ends_with(
      "\n2026/03/04 09:05:07 ❌ Failed to read pbxproj:open /x\\ny: no such file\n"));
  // The log can be used again after the fatal line above because the exit is a throw here. The
  // echo adds a second write with the same program name in front.
  EXPECT_THROW(log.fatalOutOfMemory(), ExitRequested);
  EXPECT_EQ("flutter-cocos-link: ❌ Ran out of memory. Exiting.\n", err.writes.back());
  EXPECT_EQ(2u, err.writes.size());
  EXPECT_TRUE(w.out.text.empty());

  // Not asked (a run by path without arguments): nothing but the log.
  FakeWorld quiet;
  RunLog plain = RunLog::open(quiet.fs, quiet.clock, quiet.process, quiet.out, FakeWorld::kLog);
  EXPECT_THROW(plain.fatal("❌ Required paths not set. Exiting."), ExitRequested);
  EXPECT_TRUE(quiet.out.text.empty());
}

TEST(RunLog, FailedWriteIsIgnored) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  // Set after the open, so the first line gets through and the next one fails. That failure must
  // not throw or leave a part of the line behind.
  w.fs.writeHook = [](const std::string&, std::uint64_t, std::string_view) {
    return std::string("no space left on device");
  };
  log.info("📂 pbxproj path:", "/p");
  EXPECT_EQ((std::vector<std::string>{"🚀 Tool started"}), w.logLines());
}

// With no log file to write to, the reason goes to standard output, as one write and without a
// time header.
TEST(RunLog, OpenFailureGoesToStandardOutputWithStatusOne) {
  FakeWorld w;
  w.fs.openErrors[FakeWorld::kLog] = "is a directory";
  try {
    (void)RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    FAIL() << "open returned";
  } catch (const ExitRequested& e) {
    EXPECT_EQ(1, e.status);
  }
  EXPECT_EQ("❌ Cannot create log file: open /tmp/flutter_tool_log.txt: is a directory\n",
            w.out.text);
  EXPECT_EQ(1u, w.out.writes.size());
}

}  // namespace
}  // namespace fcl
