// The run sequence: every stage once, in a fixed order.
#pragma once

#include "discovery/discovery.h"
#include "log/run_log.h"
#include "os/system.h"
#include "project/project_save.h"
#include "prompts/dialog.h"

namespace fcl {

struct Services {
  FileSystem& fs;
  Process& process;
  Clock& clock;
  StandardOutput& out;
  DialogFacility& dialogs;
};

// What the command line asks of a run; the defaults are the run without arguments.
struct RunOptions {
  GivenPaths given;
  // Load and patch, then report the changes on standard output instead of saving.
  bool dryRun = false;
  // The form the project file is written in (--format).
  ProjectFileForm form = ProjectFileForm::Xml;
  // Link and embed Flutter's frameworks too (--embed, --frameworks).
  bool embed = false;
  // The `flutter build ios-framework` output, absolute and clean; "" for
  // <flutter project>/build/ios/framework.
  std::string frameworksDir;
  // The name the tool was started under (argv[0]), which decides the root.
  std::string startName;
  // Given arguments, or started by bare name: a fatal stop is also said on
  // standard error.
  bool fromCommandLine = false;
};

// The FRAMEWORK_SEARCH_PATHS value for a Flutter folder: <folder>/build/ios/
// Release-iphoneos/**, the folder part in quotes (with '"' and '\\' behind a
// backslash) when it holds a blank, tab, line feed, quote or backslash, as
// Xcode splits a search path at blanks.
std::string frameworkSearchPathFor(std::string_view flutterPath);

// A Flutter folder typed into the text entry as the user means it: blanks at
// either end dropped, a leading "~/" (or "~" alone) for the home folder, made
// absolute against the working folder and cleaned. "" stays "", and a path
// stays relative when the working folder is unknown.
std::string typedFlutterPath(std::string_view typed, Process& process);

// Runs the whole tool with an opened log; returns only after a complete run
// (the caller then exits with status 0). Every failure is a fatal stop.
void runSequence(RunLog& log, Services& services, const RunOptions& options = {});

}  // namespace fcl
