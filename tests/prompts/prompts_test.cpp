/*
 * Checks what the two questions of the tool do with a dialog's result: what they ask, what they
 * log and what they return. A fake facility gives a preset answer and keeps the request, while a
 * fake world supplies the file system, clock and process behind the log. The two differ on errors:
 * the Flutter question ignores them and hands back the text, whereas the Xcode project question
 * logs the error and ends the process. In the tests that end shows up as an exception carrying the
 * exit status.
 */
#include "prompts/prompts.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeWorld;

// Answers every dialog with a fixed result and records what it was asked.
struct FakeDialogs final : DialogFacility {
  // Set this before asking; the same result comes back for text and path questions alike.
  Result<std::string> answer;
  std::vector<std::string> calls;
  // Holds the filters of the latest path question only, whereas calls grows with each question.
  std::vector<PathFilter> filters;
  bool folderMode = false;

  Result<std::string> askText(const std::string& prompt) override {
    calls.push_back("text " + prompt);
    return answer;
  }
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& f,
                              bool folder) override {
    calls.push_back("path " + title);
    filters = f;
    folderMode = folder;
    return answer;
  }
};

const std::string kHand = "\xF0\x9F\x96\x90\xEF\xB8\x8F ";  // U+1F590 U+FE0F and a space

// An error leaves no trace here: the canceled row and the row with an empty answer expect the same
// return value and the same log lines. Spaces around the path are kept as well.
TEST(AskFlutterProject, LogsAndReturnsTheTextWhateverTheError) {
  struct Case {
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"/Users/me/flutter_app", ""},
      {"  ~/my app/ ", ""},
      {"", ""},
      {"", "dialog canceled"},
      {"", "exit status 2: execution error\n"},
      {"", "osascript: not found on the command search path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + "|" + c.error);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    FakeDialogs dialogs;
    dialogs.answer = {c.value, c.error};
    EXPECT_EQ(c.value, askFlutterProject(log, dialogs));
    EXPECT_EQ(
        (std::vector<std::string>{"text Flutter folder not found. Please enter it manually:"}),
        dialogs.calls);
    // Opening the log writes the first line itself, so it leads each expected list.
    EXPECT_EQ(
        (std::vector<std::string>{"🚀 Tool started", kHand + "Entered Flutter path: " + c.value}),
        w.logLines());
  }
}

TEST(AskCocosXcodeProj, AsksForAFolderAndLogsTheAnswer) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  FakeDialogs dialogs;
  dialogs.answer = {" /p/not a project ", ""};
  // The answer is not a project and has spaces at both ends, yet it comes back untouched, so
  // checking or trimming it is not this function's work.
  EXPECT_EQ(" /p/not a project ", askCocosXcodeProj(log, dialogs));
  EXPECT_EQ((std::vector<std::string>{"path Pick your .xcodeproj"}), dialogs.calls);
  ASSERT_EQ(1u, dialogs.filters.size());
  EXPECT_EQ("Xcode Project", dialogs.filters[0].name);
  EXPECT_EQ((std::vector<std::string>{"*.xcodeproj"}), dialogs.filters[0].patterns);
  EXPECT_TRUE(dialogs.folderMode);
  // The two spaces after the colon are the one in the message and the one that starts the answer.
  EXPECT_EQ((std::vector<std::string>{"🚀 Tool started",
                                      kHand + "Selected Cocos project:  /p/not a project "}),
            w.logLines());
}

// A missing osascript is logged with the same "User canceled" words as a real cancel; only the
// error text after the colon tells them apart.
TEST(AskCocosXcodeProj, AnyDialogErrorIsAFatalStop) {
  struct Case {
    std::string error;
    std::string line;
  };
  const Case cases[] = {
      {"dialog canceled", "❌ User canceled .xcodeproj selection:dialog canceled"},
      {"osascript: not found on the command search path",
       "❌ User canceled .xcodeproj selection:osascript: not found on the command search path"},
      // The error output's own line feed ends the line; no second one is added.
      {"exit status 2: execution error\n",
       "❌ User canceled .xcodeproj selection:exit status 2: execution error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    FakeDialogs dialogs;
    dialogs.answer = {"", c.error};
    try {
      (void)askCocosXcodeProj(log, dialogs);
      // Reached only if the call returns normally, which would let a run go on without a project.
      ADD_FAILURE() << "no fatal stop";
    } catch (const ExitRequested& e) {
      EXPECT_EQ(1, e.status);
    }
    EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", c.line}), w.logLines());
  }
}

}  // namespace
}  // namespace fcl
