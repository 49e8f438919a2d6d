// The real executable asking through a fake dialog program (zenity, or
// osascript on macOS).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::logTexts;
using testing::runTool;
using testing::ScratchFolder;
using testing::shellQuote;

// A zenity stand-in: records each call's arguments, then answers an entry with
// $ENTRY_TEXT / $ENTRY_STATUS and a folder selection with $CHOOSE_TEXT / $CHOOSE_STATUS.
constexpr const char* kFakeZenity = R"(#!/bin/sh
echo "$*" >> "$CALLS"
case "$*" in
  *--entry*) [ -n "${ENTRY_TEXT-}" ] && printf '%s\n' "$ENTRY_TEXT"; exit "${ENTRY_STATUS:-0}" ;;
  *--file-selection*) [ -n "${CHOOSE_TEXT-}" ] && printf '%s\n' "$CHOOSE_TEXT"; exit "${CHOOSE_STATUS:-0}" ;;
esac
exit 5
)";

// The same for osascript (on macOS), which gets the dialog's script on its
// standard input.
constexpr const char* kFakeOsascript = R"(#!/bin/sh
script=$(cat)
case "$script" in
  *displayDialog*) echo "osascript --entry" >> "$CALLS"
    [ -n "${ENTRY_TEXT-}" ] && printf '%s
' "$ENTRY_TEXT"; exit "${ENTRY_STATUS:-0}" ;;
  *chooseFolder*) echo "osascript --chooser" >> "$CALLS"
    [ -n "${CHOOSE_TEXT-}" ] && printf '%s
' "$CHOOSE_TEXT"; exit "${CHOOSE_STATUS:-0}" ;;
esac
exit 5
)";

// A root whose two flags decide what the tool can find by itself. Whatever is not wanted in the
// root is made under "outside", so that flutter and project still name real folders which a test
// can hand over as dialog answers.
struct Workspace {
  ScratchFolder dir;
  std::string root, bin, calls, flutter, project;
  Workspace(bool withFlutter, bool withCocos) {
    root = dir.mkdir("root");
    bin = dir.mkdir("bin");
    calls = dir / "calls";
    for (auto [name, body] : {std::pair{"zenity", kFakeZenity}, {"osascript", kFakeOsascript}}) {
      ::chmod(dir.write("bin/" + std::string(name), body).c_str(), 0755);
    }
    testing::installTool(root);
    flutter = dir.mkdir(withFlutter ? "root/flutter_module" : "outside/flutter_module");
    dir.write((withFlutter ? "root" : "outside") + std::string("/flutter_module/pubspec.yaml"));
    // Outside the root, the project can only come from the chooser.
    std::string projectRel = std::string(withCocos ? "root" : "outside") +
                             "/game/build/jsb-default/proj.ios_mac/Game.xcodeproj";
    project = dir.mkdir(projectRel);
    std::filesystem::copy_file(std::string(FCL_SOURCE_DIR) + "/examples/workspace/" +
                                   testing::kExampleProjectRel + "/project.pbxproj",
                               project + "/project.pbxproj");
  }
  testing::ToolRun run(const std::string& answers) {
    std::filesystem::remove(calls);
    return runTool(dir, root,
                   "env -u SSH_CONNECTION -u SSH_TTY PATH=" + shellQuote(bin) +
                       ":/usr/bin:/bin DISPLAY=:99 CALLS=" +
                       shellQuote(calls) + " " + answers + " ./flutter-cocos-link");
  }
  // Turns the record into one word for each line, in call order: an --entry line followed by a
  // --file-selection line gives {"entry", "chooser"}. A line without --entry counts as a chooser,
  // and a last line without a line feed is still taken.
  std::vector<std::string> dialogCalls() const {
    std::vector<std::string> kinds;
    std::string text = testing::readWholeFile(calls);
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      kinds.push_back(line.find("--entry") != std::string::npos ? "entry" : "chooser");
    }
    return kinds;
  }
};

TEST(EndToEndPrompts, NeitherFoundAsksFlutterFirstThenTheChooser) {
  Workspace ws(false, false);
  testing::ToolRun run = ws.run("ENTRY_TEXT=" + shellQuote(ws.flutter) +
                                " CHOOSE_TEXT=" + shellQuote(ws.project));
  EXPECT_EQ(0, run.status) << run.log;
  EXPECT_EQ((std::vector<std::string>{"entry", "chooser"}), ws.dialogCalls());
  std::vector<std::string> lines = logTexts(run.log);
  // Fatal, because the checks below index up to lines[5].
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ("🔎 Cocos project detected: ", lines[3]);
  EXPECT_EQ("🖐️ Entered Flutter path: " + ws.flutter, lines[4]);
  EXPECT_EQ("🖐️ Selected Cocos project: " + ws.project, lines[5]);
}

// No ENTRY_TEXT is given: with the Flutter module in the root, an entry dialog would be a fault
// and would show up in the recorded calls.
TEST(EndToEndPrompts, OnlyTheMissingProjectIsAskedFor) {
  Workspace ws(true, false);
  testing::ToolRun run = ws.run("CHOOSE_TEXT=" + shellQuote(ws.project));
  EXPECT_EQ(0, run.status) << run.log;
  EXPECT_EQ((std::vector<std::string>{"chooser"}), ws.dialogCalls());
}

TEST(EndToEndPrompts, AnswersThatStopTheRun) {
  struct Case {
    const char* name;
    std::string answers;
    std::string wantLast;
    bool selectedLine;
  };
  // One workspace serves all cases, which works only because each of them must stop before saving;
  // the comparison at the end of the loop checks that each time.
  Workspace ws(false, false);
  std::string before = testing::readWholeFile(ws.project + "/project.pbxproj");
  std::string notAProject = ws.dir.mkdir("outside/plain-folder");
  // Exit status 1 from the chooser reads as a cancel, while 7 is reported by number. An empty or
  // senseless Flutter answer does not stop the run at once: the chooser is still opened, and the
  // paths are judged after both dialogs.
  const Case cases[] = {
      {"chooser canceled", "ENTRY_TEXT=" + shellQuote(ws.flutter) + " CHOOSE_STATUS=1",
       "❌ User canceled .xcodeproj selection:dialog canceled", false},
      {"chooser fails otherwise", "ENTRY_TEXT=x CHOOSE_STATUS=7",
       "❌ User canceled .xcodeproj selection:exit status 7: ", false},
      {"flutter left empty, project chosen", "ENTRY_STATUS=1 CHOOSE_TEXT=" + shellQuote(ws.project),
       "❌ Required paths not set. Exiting.", true},
      {"a folder that is no project", "ENTRY_TEXT=" + shellQuote(ws.flutter) +
                                          " CHOOSE_TEXT=" + shellQuote(notAProject),
       "❌ Failed to read pbxproj:open " + notAProject +
           "/project.pbxproj: no such file or directory",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ToolRun run = ws.run(c.answers);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ((std::vector<std::string>{"entry", "chooser"}), ws.dialogCalls());
    std::vector<std::string> lines = logTexts(run.log);
    ASSERT_FALSE(lines.empty());
    // Only the start is compared, so further text may follow the expected words. A line shorter
    // than that fails the check, since substr then returns just what there is.
    EXPECT_EQ(c.wantLast, lines.back().substr(0, c.wantLast.size()));
    bool selected = false;
    // The line appears whenever the chooser returned a folder, even one that turns out to be no
    // project, and is absent when the chooser itself failed.
    for (const std::string& l : lines) selected |= l.rfind("🖐️ Selected Cocos project:", 0) == 0;
    EXPECT_EQ(c.selectedLine, selected);
    EXPECT_EQ(before, testing::readWholeFile(ws.project + "/project.pbxproj"));
  }
}

}  // namespace
}  // namespace fcl
