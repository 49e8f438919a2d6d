#include "prompts/osascript_dialogs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>

#include "support/fake_programs.h"
#include "support/fake_runner_terminal.h"

namespace fcl {
namespace {

using testing::FakeCommandRunner;
using testing::ProgramFolder;

// Encodes one code point with the shortest sequence that fits. U+00E9 takes the two-byte branch:
// 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9. Surrogates are not rejected here, so the caller has to
// join a pair before calling.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // U+1F590 shows the four-byte split: the shifts by 18, 12, 6 and 0 leave 0, 0x1F, 0x16 and
    // 0x10, which gives F0 9F 96 90.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads a literal made by javaScriptStringLiteral back into UTF-8, failing the
// test on anything but the raw characters and \uXXXX escapes it may contain.
std::string decodeLiteral(const std::string& literal) {
  EXPECT_GE(literal.size(), 2u);
  EXPECT_EQ('"', literal.front());
  EXPECT_EQ('"', literal.back());
  std::string out;
  // Zero means that no high surrogate is waiting, which cannot be mistaken for one because those
  // start at 0xD800.
  std::uint32_t pendingHigh = 0;
  // Runs from after the opening quote to before the closing one. The step depends on what is
  // found, one for a raw character and six for an escape, so the loop header has none.
  for (std::size_t i = 1; i + 1 < literal.size();) {
    char c = literal[i];
    if (c != '\\') {
      // This list is what may stand unescaped. Quotes, backslash, slash, star, angle brackets,
      // dollar and backtick are missing from it, so a literal that lets one through fails even if
      // it would decode correctly.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                  std::string_view(" .,:;!?-_()~@#%+=").find(c) != std::string_view::npos)
          << "unsafe raw character " << int(c) << " in " << literal;
      out += c;
      ++i;
      continue;
    }
    EXPECT_EQ('u', literal[i + 1]) << literal;
    std::uint32_t unit =
        static_cast<std::uint32_t>(std::stoul(literal.substr(i + 2, 4), nullptr, 16));
    i += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Nothing is written yet, because half a pair is no character; the low half that follows
      // completes it.
      pendingHigh = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      EXPECT_NE(0u, pendingHigh);
      // Each half carries ten bits. For D83D DD90 this is 0x10000 + (0x3D << 10) + 0x190 =
      // 0x1F590.
      appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
      pendingHigh = 0;
      continue;
    }
    appendUtf8(out, unit);
  }
  return out;
}

TEST(JavaScriptStringLiteral, EscapesEverythingButPlainText) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"Pick your .xcodeproj", "\"Pick your .xcodeproj\""},
      {"a\"b'c\\d", "\"a\\u0022b\\u0027c\\u005cd\""},
      {"*/</script>", "\"\\u002a\\u002f\\u003c\\u002fscript\\u003e\""},
      {"\n\r\t\x01\x7f", "\"\\u000a\\u000d\\u0009\\u0001\\u007f\""},
      {"\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9", "\"\\u00e9\\u2028\\u2029\""},
      {"\xf0\x9f\x96\x90\xef\xb8\x8f", "\"\\ud83d\\udd90\\ufe0f\""},
      // Not UTF-8: a stray continuation byte, a truncated sequence, an
      // overlong "/", an encoded surrogate, a lead byte above U+10FFFF.
      {"\x80", "\"\\ufffd\""},
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, javaScriptStringLiteral(c.in));
  }
}

// Begins with the characters that would close a string and a call, then mixes quotes, backslashes,
// comment marks, control characters, both Unicode line separators and a character that needs a
// surrogate pair.
const std::string kHostile =
    "\"); $.system(\"rm -rf ~\"); (\" \\\" \\\\ ' ` ${x} */ /* </script> \n\r\t"
    "\xe2\x80\xa8\xe2\x80\xa9 \xc3\xa9 \xf0\x9f\x96\x90\xef\xb8\x8f end";

TEST(JavaScriptStringLiteral, HostileTextComesBackUnchanged) {
  EXPECT_EQ(kHostile, decodeLiteral(javaScriptStringLiteral(kHostile)));
}

// Whatever the prompt, the script differs from the one for an empty prompt
// only in the literal: the text cannot change what the script does.
TEST(OsascriptScripts, PromptIsDataOnly) {
  const std::string literal = javaScriptStringLiteral(kHostile);
  // Holds the script for the hostile prompt, the same builder's script for an empty prompt, and
  // the call in which the literal has to appear.
  struct Case {
    std::string script;
    std::string empty;
    std::string call;
  };
  const Case cases[] = {
      {textEntryScript(kHostile), textEntryScript(""),
       "app.displayDialog(" + literal + ", {defaultAnswer: \"\"}).textReturned"},
      {chooserScript(kHostile, true), chooserScript("", true),
       "app.chooseFolder({withPrompt: " + literal + ", showingPackageContents: true}).toString()"},
      {chooserScript(kHostile, false), chooserScript("", false),
       "app.chooseFile({withPrompt: " + literal + "}).toString()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::size_t at = c.script.find(c.call);
    // Fatal, since the replacement below needs a real position to work from.
    ASSERT_NE(std::string::npos, at) << c.script;
    std::string rest = c.script;
    // The literal's place is the call's position plus its offset inside the call. For
    // displayDialog that offset is 18, the length of "app.displayDialog(". With the literal cut
    // down to two quotes, the rest must equal the script for the empty prompt.
    rest.replace(at + c.call.find(literal), literal.size(), "\"\"");
    EXPECT_EQ(c.empty, rest);
    // The runner comes to the front before the dialog; a cancel exits with 1
    // and other errors go to the error output with another status.
    std::size_t activate = c.script.find("app.activate();");
    // A missing line fails these two checks as well: find then returns npos, the largest value,
    // which is not less than any position.
    EXPECT_LT(c.script.find("app.includeStandardAdditions = true;"), activate);
    EXPECT_LT(activate, at);
    // Error -128 is how macOS scripting reports that the user canceled. It gets status 1, which
    // the facility turns into "dialog canceled", apart from the status 2 used for other errors.
    EXPECT_NE(std::string::npos, c.script.find("if (e.errorNumber === -128) $.exit(1);"));
    EXPECT_NE(std::string::npos, c.script.find("fileHandleWithStandardError"));
    EXPECT_NE(std::string::npos, c.script.find("$.exit(2);"));
  }
}

TEST(OsascriptDialogs, RunsOsascriptWithTheScriptOnStandardInput) {
  FakeCommandRunner runner;
  runner.outcome.out = "answer\n";
  OsascriptDialogs dialogs(runner);

  Result<std::string> text = dialogs.askText("Flutter folder not found. Please enter it manually:");
  EXPECT_EQ("answer", text.value);
  EXPECT_EQ("", text.error);
  Result<std::string> path =
      dialogs.askPath("Pick your .xcodeproj", {{"Xcode Project", {"*.xcodeproj"}}}, true);
  EXPECT_EQ("answer", path.value);

  ASSERT_EQ(2u, runner.calls.size());
  for (const FakeCommandRunner::Call& call : runner.calls) {
    EXPECT_EQ("osascript", call.program);
    EXPECT_EQ((std::vector<std::string>{"-l", "JavaScript"}), call.args);
  }
  EXPECT_EQ(textEntryScript("Flutter folder not found. Please enter it manually:"),
            runner.calls[0].stdinText);
  EXPECT_EQ(chooserScript("Pick your .xcodeproj", true), runner.calls[1].stdinText);
}

TEST(OsascriptDialogs, HowTheRunnerEndedBecomesTheResult) {
  struct Case {
    const char* name;
    RunOutcome outcome;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"answer", {"", false, 0, "/Users/me/My Game.xcodeproj\n", ""},
       "/Users/me/My Game.xcodeproj", ""},
      {"no line feed", {"", false, 0, "abc", ""}, "abc", ""},
      {"one line feed removed", {"", false, 0, "a\n\n", ""}, "a\n", ""},
      {"spaces kept", {"", false, 0, "  ~/x \r\n", ""}, "  ~/x \r", ""},
      {"empty answer", {"", false, 0, "\n", ""}, "", ""},
      {"cancel", {"", false, 1, "x\n", ""}, "", "dialog canceled"},
      {"other status", {"", false, 2, "out\n", "error text\n"}, "",
       "exit status 2: error text\n"},
      {"other status, silent", {"", false, 125, "", ""}, "", "exit status 125: "},
      {"signal", {"", true, 9, "", "dying"}, "", "killed by signal 9 (SIGKILL): dying"},
      {"end unknown", {"", false, -1, "", ""}, "",
       "end unknown (its status could not be read): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCommandRunner runner;
    runner.outcome = c.outcome;
    OsascriptDialogs dialogs(runner);
    for (bool chooser : {false, true}) {
      Result<std::string> result =
          chooser ? dialogs.askPath("Pick", {}, true) : dialogs.askText("Prompt");
      EXPECT_EQ(c.value, result.value) << "chooser " << chooser;
      EXPECT_EQ(c.error, result.error) << "chooser " << chooser;
    }
  }
}

// The real runner under the dialogs: a missing osascript, and one whose whole
// error output is kept.
TEST(OsascriptDialogs, RunnerMissingOrVeryNoisy) {
  ProgramFolder dir;
  PosixCommandRunner runner(dir.path());
  OsascriptDialogs dialogs(runner);
  Result<std::string> missing = dialogs.askPath("Pick", {}, true);
  EXPECT_EQ("", missing.value);
  EXPECT_EQ("osascript: not found on the command search path", missing.error);

  // The program appears only after the runner was made and used, so the lookup has to happen at
  // each run. It writes 1 MiB to the error output, more than a pipe normally holds, so the runner
  // must drain it while the program is still running.
  dir.fakeProgram("osascript", "head -c 1048576 /dev/zero | tr '\\000' e >&2; exit 3");
  Result<std::string> noisy = dialogs.askPath("Pick", {}, true);
  EXPECT_EQ("", noisy.value);
  // Compared inside EXPECT_TRUE so that a mismatch prints the first 40 characters and the size,
  // not a megabyte of text.
  EXPECT_TRUE(noisy.error == "exit status 3: " + std::string(1u << 20, 'e'))
      << noisy.error.substr(0, 40) << "... " << noisy.error.size() << " bytes";
}

}  // namespace
}  // namespace fcl
