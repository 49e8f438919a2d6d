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
  std::string format = "xml";
};

// Reads the arguments that follow the program's name. The error is one problem
// (such as "unknown option '--frob'"); -h or --help before "--" gives Help
// whatever else is wrong. A separate value must not begin with "-" (such a
// value is given as --option=VALUE).
Result<CommandLine> parseCommandLine(std::span<const std::string_view> args);

// Makes the given paths absolute against the working folder and clean, and
// checks that a given root is a folder. The error is the problem.
Result<RunOptions> resolveCommandLine(const CommandLine& line, FileSystem& fs, Process& process);

// The text of --help.
std::string usageText();
// "flutter-cocos-link <version>" and a line feed.
std::string versionText();
// "flutter-cocos-link: <problem> (see flutter-cocos-link --help)" and a line feed.
std::string usageErrorText(std::string_view problem);

// The whole command-line step of start-up: returns the options of a run, or
// prints help or the version on `out` (exit 0) or a usage error on `err`
// (exit 2). Without arguments it returns the defaults and touches nothing.
RunOptions takeCommandLine(std::span<const std::string_view> args, FileSystem& fs, Process& process,
                           StandardOutput& out, StandardOutput& err);

}  // namespace fcl
