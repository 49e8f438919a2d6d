// The command line: options read before anything else happens, so that help,
// the version and a usage error leave the run log and the project alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/result.h"
#include "os/system.h"
#include "run/run_sequence.h"

namespace fcl {

enum class CommandAction { Run, Help, Version };

// The options as given, before any path is made absolute.
struct CommandLine {
  CommandAction action = CommandAction::Run;
  std::string root;       // "" when not given
  std::string flutter;    // "" when not given
  std::string xcodeproj;  // "" when not given
  bool dryRun = false;
  bool embed = false;      // --embed, or implied by --frameworks
  std::string frameworks;  // "" when not given
  std::string format = "xml";
  // With a problem: the known option an unknown long one was probably meant
  // as ("--dry-run"), or "".
  std::string didYouMean;
};

// Reads the arguments that follow the program's name. Short options may be
// bundled (-nh); an option given again replaces the earlier value, each value
// still checked. The error is the first problem (such as "unknown option
// '--frob'"), with didYouMean set in the value for an unknown long option that
// is close to a known one; -h or --help before "--" gives Help whatever else is
// wrong. A separate value must not begin with "-" (such a value is given as
// --option=VALUE).
Result<CommandLine> parseCommandLine(std::span<const std::string_view> args);

// Makes the given paths absolute against the working folder and clean, and
// checks that a given root is a folder. The error is the problem.
Result<RunOptions> resolveCommandLine(const CommandLine& line, FileSystem& fs, Process& process);

// The text of --help.
std::string usageText();
// "flutter-cocos-link <version>" and a line feed.
std::string versionText();
// "flutter-cocos-link: <problem> (see flutter-cocos-link --help)" and a line
// feed; with a suggestion, then "flutter-cocos-link: did you mean '<option>'?"
// and a line feed.
std::string usageErrorText(std::string_view problem, std::string_view didYouMean = {});

// The whole command-line step of start-up: returns the options of a run, or
// prints help or the version on `out` (exit 0) or a usage error on `err`
// (exit 2). `startName` is argv[0]; it goes into the options, and a start by
// bare name, like any argument, makes the run one from the command line.
// Without arguments it reads nothing and touches nothing.
RunOptions takeCommandLine(std::span<const std::string_view> args, std::string_view startName,
                           FileSystem& fs, Process& process, StandardOutput& out,
                           StandardOutput& err);

}  // namespace fcl
