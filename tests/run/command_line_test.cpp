#include "run/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_system.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeWorld;

Result<CommandLine> parse(const std::vector<std::string_view>& args) {
  return parseCommandLine(args);
}

// What a parse came to, in one string, so a table row reads as its outcome.
std::string outcome(const Result<CommandLine>& r) {
  if (!r.ok()) {
    std::string s = "error: " + r.error;
    if (!r.value.didYouMean.empty()) s += " / did you mean " + r.value.didYouMean;
    return s;
  }
  const CommandLine& c = r.value;
  switch (c.action) {
    case CommandAction::Help:
      return "help";
    case CommandAction::Version:
      return "version";
    case CommandAction::Run:
      break;
  }
  std::string s = "run";
  if (!c.root.empty()) s += " root=" + c.root;
  if (!c.flutter.empty()) s += " flutter=" + c.flutter;
  if (!c.xcodeproj.empty()) s += " xcodeproj=" + c.xcodeproj;
  if (c.dryRun) s += " dry-run";
  if (c.embed) s += " embed";
  if (!c.frameworks.empty()) s += " frameworks=" + c.frameworks;
  s += " format=" + c.format;
  return s;
}

TEST(ParseCommandLine, ArgumentListsAndTheirOutcome) {
  struct Case {
    std::vector<std::string_view> args;
    const char* want;
  };
  const Case cases[] = {
      {{}, "run format=xml"},
      {{"--root", "a", "--flutter=b", "--xcodeproj", "c/d.xcodeproj", "-n"},
       "run root=a flutter=b xcodeproj=c/d.xcodeproj dry-run format=xml"},
      {{"--dry-run", "--format", "xml"}, "run dry-run format=xml"},
      {{"--format=xcode"}, "run format=xcode"},
      // --frameworks names the output and implies --embed.
      {{"--embed", "-n"}, "run dry-run embed format=xml"},
      {{"--frameworks", "out", "--format=xcode"}, "run embed frameworks=out format=xcode"},
      {{"--frameworks="}, "error: option --frameworks needs a value that is not empty"},
      {{"--embed=yes"}, "error: option --embed takes no value"},
      {{"--embedd"}, "error: unknown option '--embedd' / did you mean --embed"},
      {{"--root=-odd"}, "run root=-odd format=xml"},
      {{"--root=a=b"}, "run root=a=b format=xml"},
      {{"--version"}, "version"},
      {{"-V"}, "version"},
      {{"--version", "-n"}, "version"},
      // Short options bundle, in any order; help still wins.
      {{"-nV"}, "version"},
      {{"-nh"}, "help"},
      {{"-hn"}, "help"},
      {{"-nn"}, "run dry-run format=xml"},
      {{"-nx"}, "error: unknown option '-x'"},
      {{"-xh"}, "help"},
      // A later value replaces an earlier one, but every value is checked.
      {{"--root", "a", "--root=b"}, "run root=b format=xml"},
      {{"--format=xml", "--format", "xcode"}, "run format=xcode"},
      {{"--format", "xcode", "--format=xml"}, "run format=xml"},
      {{"--format=bogus", "--format", "xml"},
       "error: unknown format 'bogus' for --format (known: xml, xcode)"},
      {{"--flutter", "a", "--flutter="}, "error: option --flutter needs a value that is not empty"},
      // Help wins over every other problem before "--", wherever it stands.
      {{"-h"}, "help"},
      {{"--version", "--help"}, "help"},
      {{"--frob", "-h"}, "help"},
      {{"stray", "--root", "--help"}, "help"},
      {{"--root", "-h"}, "help"},
      {{"--format", "yaml", "--", "x", "--help"},
       "error: unknown format 'yaml' for --format (known: xml, xcode)"},
      {{"--", "--help"}, "error: unexpected argument '--help'"},
      {{"--"}, "run format=xml"},
      {{"--frob"}, "error: unknown option '--frob'"},
      {{"--frob=1"}, "error: unknown option '--frob'"},
      {{"-x"}, "error: unknown option '-x'"},
      // An unknown long option close to a known one: the prefix of exactly
      // one, else the nearest within two edits; a prefix is never taken.
      {{"--dry"}, "error: unknown option '--dry' / did you mean --dry-run"},
      {{"--dry=1"}, "error: unknown option '--dry' / did you mean --dry-run"},
      {{"--ver"}, "error: unknown option '--ver' / did you mean --version"},
      {{"--fromat", "xml"}, "error: unknown option '--fromat' / did you mean --format"},
      {{"--xcodeprj=a"}, "error: unknown option '--xcodeprj' / did you mean --xcodeproj"},
      {{"--rot"}, "error: unknown option '--rot' / did you mean --root"},
      {{"--dryrun"}, "error: unknown option '--dryrun' / did you mean --dry-run"},
      {{"--f"}, "error: unknown option '--f'"},
      {{"--flatter"}, "error: unknown option '--flatter' / did you mean --flutter"},
      {{"--frobnicate"}, "error: unknown option '--frobnicate'"},
      // The hint belongs to the problem reported, the first.
      {{"stray", "--dry"}, "error: unexpected argument 'stray'"},
      {{"-"}, "error: unexpected argument '-'"},
      {{"stray"}, "error: unexpected argument 'stray'"},
      {{"--root"}, "error: option --root needs a value"},
      {{"--root", "--dry-run"}, "error: option --root needs a value"},
      {{"--flutter="}, "error: option --flutter needs a value that is not empty"},
      {{"--xcodeproj", ""}, "error: option --xcodeproj needs a value that is not empty"},
      {{"--dry-run=yes"}, "error: option --dry-run takes no value"},
      {{"--help=me"}, "error: option --help takes no value"},
      // The first problem is the one reported.
      {{"one", "--frob"}, "error: unexpected argument 'one'"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(c.want, outcome(parse(c.args)));
  }
}

TEST(ResolveCommandLine, PathsAreMadeAbsoluteAndCleanAndTheRootMustBeAFolder) {
  FakeWorld w;
  w.fs.addFolder("/work/ws");
  w.fs.addFile("/work/ws/file");
  struct Case {
    CommandLine line;
    GivenPaths want;
    const char* wantError;
  };
  auto line = [](std::string root, std::string flutter, std::string xcodeproj) {
    CommandLine c;
    c.root = std::move(root);
    c.flutter = std::move(flutter);
    c.xcodeproj = std::move(xcodeproj);
    return c;
  };
  const Case cases[] = {
      {line("", "", ""), {}, ""},
      {line("ws/", "../f/./app/", "/p//H.xcodeproj/"),
       {"/work/ws", "/f/app", "/p/H.xcodeproj"},
       ""},
      {line("/work/ws/sub/..", "", ""), {"/work/ws", "", ""}, ""},
      {line("", "/a/b/../c", "x.xcodeproj"), {"", "/a/c", "/work/x.xcodeproj"}, ""},
      {line("missing", "", ""), {}, "--root: lstat /work/missing: no such file or directory"},
      {line("ws/file", "", ""), {}, "--root: /work/ws/file is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.root + " " + c.line.flutter + " " + c.line.xcodeproj);
    Result<RunOptions> r = resolveCommandLine(c.line, w.fs, w.process);
    EXPECT_EQ(c.wantError, r.error);
    if (!r.ok()) continue;
    EXPECT_EQ(c.want.rootDir, r.value.given.rootDir);
    EXPECT_EQ(c.want.flutterPath, r.value.given.flutterPath);
    EXPECT_EQ(c.want.cocosProjPath, r.value.given.cocosProjPath);
  }

  CommandLine embed = line("", "", "");
  embed.embed = true;
  embed.frameworks = "../out/./fw/";
  Result<RunOptions> resolved = resolveCommandLine(embed, w.fs, w.process);
  EXPECT_TRUE(resolved.value.embed);
  EXPECT_EQ("/out/fw", resolved.value.frameworksDir);

  // Without a working folder only a relative path is a problem.
  w.process.cwd = {{}, "getwd: no such file or directory"};
  EXPECT_EQ("--flutter: cannot make 'app' absolute: getwd: no such file or directory",
            resolveCommandLine(line("", "app", ""), w.fs, w.process).error);
  EXPECT_EQ("/work/ws",
            resolveCommandLine(line("/work/ws", "", ""), w.fs, w.process).value.given.rootDir);
}

struct TakeResult {
  int status = -1;  // -1: options returned, the run goes on
  RunOptions options;
};

TakeResult take(FakeWorld& w, testing::FakeStandardOutput& err,
                const std::vector<std::string_view>& args,
                std::string_view startName = "./flutter-cocos-link") {
  TakeResult r;
  try {
    r.options = takeCommandLine(args, startName, w.fs, w.process, w.out, err);
  } catch (const ExitRequested& e) {
    r.status = e.status;
  }
  return r;
}

// Help, the version and usage errors end the process before any file is
// touched; a run goes on with the resolved options.
TEST(TakeCommandLine, EndsBeforeTouchingAnythingOrHandsOnTheOptions) {
  struct Case {
    std::vector<std::string_view> args;
    int wantStatus;
    std::string wantOut;
    std::string wantErr;
  };
  const Case cases[] = {
      {{}, -1, "", ""},
      {{"--help"}, 0, usageText(), ""},
      {{"--version"}, 0, "flutter-cocos-link " FCL_VERSION "\n", ""},
      {{"--frob"},
       2,
       "",
       "flutter-cocos-link: unknown option '--frob' (see flutter-cocos-link --help)\n"},
      // The suggestion is a second line of the same write.
      {{"--dry"},
       2,
       "",
       "flutter-cocos-link: unknown option '--dry' (see flutter-cocos-link --help)\n"
       "flutter-cocos-link: did you mean '--dry-run'?\n"},
      {{"--root", "/nowhere"},
       2,
       "",
       "flutter-cocos-link: --root: lstat /nowhere: no such file or directory (see "
       "flutter-cocos-link --help)\n"},
      {{"--dry-run", "--flutter", "f"}, -1, "", ""},
      // Arguments are quoted with line breaks and bytes that are not UTF-8 escaped.
      {{"a\nb\xff"},
       2,
       "",
       "flutter-cocos-link: unexpected argument 'a\\nb\\xFF' (see flutter-cocos-link --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : std::string(c.args[0]));
    FakeWorld w;
    testing::FakeStandardOutput err;
    TakeResult r = take(w, err, c.args);
    EXPECT_EQ(c.wantStatus, r.status);
    EXPECT_EQ(c.wantOut, w.out.text);
    EXPECT_EQ(c.wantErr, err.text);
    EXPECT_LE(w.out.writes.size() + err.writes.size(), 1u);
    // Nothing opened, read or written: the log is left as it was.
    EXPECT_TRUE(w.fs.operations.empty());
  }
  FakeWorld w;
  testing::FakeStandardOutput err;
  TakeResult r = take(w, err, {"-n", "--flutter", "f"});
  EXPECT_TRUE(r.options.dryRun);
  EXPECT_EQ("/work/f", r.options.given.flutterPath);
}

// Any argument, or a start by bare name, makes a run from the command line,
// whose fatal stop is also said on standard error; the start name goes on to
// discovery either way.
TEST(TakeCommandLine, CommandLineRunsAreThoseWithArgumentsOrStartedByBareName) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view startName;
    bool want;
  };
  const Case cases[] = {
      {{}, "./flutter-cocos-link", false},
      {{}, "/Users/me/ws/flutter-cocos-link", false},
      {{}, "", false},
      {{}, "flutter-cocos-link", true},
      {{"-n"}, "./flutter-cocos-link", true},
      {{"-n"}, "flutter-cocos-link", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.startName) + (c.args.empty() ? "" : " -n"));
    FakeWorld w;
    testing::FakeStandardOutput err;
    TakeResult r = take(w, err, c.args, c.startName);
    EXPECT_EQ(-1, r.status);
    EXPECT_EQ(c.want, r.options.fromCommandLine);
    EXPECT_EQ(c.startName, r.options.startName);
  }
}

}  // namespace
}  // namespace fcl
