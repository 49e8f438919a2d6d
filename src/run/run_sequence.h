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
  // The name the tool was started under (argv[0]), which decides the root.
  std::string startName;
  // Given arguments, or started by bare name: a fatal stop is also said on
  // standard error.
  bool fromCommandLine = false;
};

// Runs the whole tool with an opened log; returns only after a complete run
// (the caller then exits with status 0). Every failure is a fatal stop.
void runSequence(RunLog& log, Services& services, const RunOptions& options = {});

}  // namespace fcl
