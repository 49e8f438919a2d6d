// The macOS dialog scripts run in Node.js with a stand-in for the JXA host
// (tests/prompts/jxa_host.js) behind a fake osascript: the scripts parse in
// strict mode, the prompt arrives exactly, and what the host does (answer,
// cancel, fail) comes back through the real facility.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fake_programs.h"
#include "os/command_runner.h"
#include "prompts/osascript_dialogs.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::ProgramFolder;
using testing::shellQuote;

// U+FFFD as its three UTF-8 bytes. In the invalid UTF-8 row each bad byte turns into one of these,
// so 0xC3 before "(" gives one and the "(" survives.
const std::string kReplacement = "\xEF\xBF\xBD";

// Member order matters: the runner is built from the folder's path and the dialogs from the
// runner, so each must be declared after what it uses.
struct Host {
  ProgramFolder dir;
  PosixCommandRunner runner{dir.path()};
  OsascriptDialogs dialogs{runner};

  // The fake osascript hands its standard input to the stand-in host.
  void act(const std::string& act, const std::string& answer = "") {
    const char* path = std::getenv("PATH");
    // Node is looked up on the test's own PATH, because the runner gets only the temporary folder
    // as its search path.
    const std::string node = findProgram("node", path ? path : "/usr/bin:/bin");
    // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
    // because act returns void.
    ASSERT_FALSE(node.empty()) << "node is not on the search path (scripts/setup-debian.sh "
                                  "installs it; on a Mac: brew install node)";
    // The exec replaces the shell with Node, so Node's output and exit status become those of
    // osascript. The act goes in unquoted and must stay a plain word, while the answer and the
    // paths are quoted for the shell. Calling act again swaps the behavior for later dialogs.
    dir.fakeProgram("osascript", "JXA_ACT=" + act + " JXA_ANSWER=" + shellQuote(answer) +
                                     " exec " + shellQuote(node) + " " +
                                     shellQuote(std::string(FCL_SOURCE_DIR) +
                                                "/tests/prompts/jxa_host.js") +
                                     " " + shellQuote(dir.file("osascript.stdin")) + " " +
                                     shellQuote(dir.file("record")));
  }
  std::string prompt() const { return dir.read("record.prompt"); }
  std::string record() const { return dir.read("record"); }
};

TEST(JxaScripts, PromptsArriveExactlyAndAnswersComeBack) {
  struct Case {
    const char* name;
    std::string prompt;
    std::string arrives;  // invalid UTF-8 becomes U+FFFD
  };
  const Case cases[] = {
      {"plain", "Pick your .xcodeproj", "Pick your .xcodeproj"},
      {"quotes and backslashes", "a \"b\" 'c' `d` \\ \\\" \\u0041 ${x}",
       "a \"b\" 'c' `d` \\ \\\" \\u0041 ${x}"},
      {"line breaks", "one\ntwo\r\nthree\u2028four\u2029five", "one\ntwo\r\nthree\u2028four\u2029five"},
      {"emoji", "\xF0\x9F\x96\x90\xEF\xB8\x8F \xF0\x9F\x8E\x89 caf\xC3\xA9",
       "\xF0\x9F\x96\x90\xEF\xB8\x8F \xF0\x9F\x8E\x89 caf\xC3\xA9"},
      {"invalid UTF-8", "a\xFF" "b\xC3(c\x80" "d\xC3",
       "a" + kReplacement + "b" + kReplacement + "(c" + kReplacement + "d" + kReplacement},
      {"script-like", "\"); $.exit(0); (\" */ </script>", "\"); $.exit(0); (\" */ </script>"},
  };
  // The quotes and the line feed in the middle must survive the way back, since only a line feed
  // at the very end is the runner's to remove.
  const std::string answer = "/Users/me/My \"Game\"\n\xF0\x9F\x8E\xAE.xcodeproj";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.act("answer", answer);
    Result<std::string> text = host.dialogs.askText(c.prompt);
    EXPECT_EQ("", text.error);
    EXPECT_EQ(answer, text.value);
    EXPECT_EQ(c.arrives, host.prompt());
    // The two calls are searched for as one string, so nothing may come between bringing the host
    // to the front and showing the dialog.
    EXPECT_NE(std::string::npos,
              host.record().find("{\"name\":\"activate\"},{\"name\":\"displayDialog\""))
        << host.record();
    EXPECT_NE(std::string::npos, host.record().find("\"options\":{\"defaultAnswer\":\"\"}"));

    // Folder mode goes first on purpose for the check below: if its record were still there in the
    // second pass, showingPackageContents would be found in file mode and the comparison would
    // fail.
    for (bool folderMode : {true, false}) {
      Result<std::string> path = host.dialogs.askPath(c.prompt, {}, folderMode);
      EXPECT_EQ("", path.error);
      EXPECT_EQ(answer, path.value);
      EXPECT_EQ(c.arrives, host.prompt());
      const std::string record = host.record();
      EXPECT_NE(std::string::npos,
                record.find(folderMode ? "{\"name\":\"activate\"},{\"name\":\"chooseFolder\""
                                       : "{\"name\":\"activate\"},{\"name\":\"chooseFile\""))
          << record;
      EXPECT_EQ(folderMode, record.find("\"showingPackageContents\":true") != std::string::npos)
          << record;
      EXPECT_NE(std::string::npos, record.find("\"additions\":true"));
      EXPECT_NE(std::string::npos, record.find("\"imports\":[\"Foundation\",\"stdlib\"]"));
    }
  }
}

// One Host serves both acts, which shows that a cancel leaves nothing behind that changes how a
// later failure is reported.
TEST(JxaScripts, CancelAndFailure) {
  Host host;
  host.act("cancel");
  EXPECT_EQ(kDialogCanceled, host.dialogs.askText("Prompt").error);
  EXPECT_EQ(kDialogCanceled, host.dialogs.askPath("Pick", {}, true).error);
  host.act("fail");
  // The message is the exit status followed by the error output as it came, including its final
  // line feed.
  const std::string failed = "exit status 2: Error: The dialog could not be shown.\n";
  EXPECT_EQ(failed, host.dialogs.askText("Prompt").error);
  EXPECT_EQ(failed, host.dialogs.askPath("Pick", {}, true).error);
  EXPECT_EQ(failed, host.dialogs.askPath("Pick", {}, false).error);
}

}  // namespace
}  // namespace fcl
