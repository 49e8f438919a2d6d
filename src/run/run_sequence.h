// The run sequence: every stage once, in a fixed order.
#pragma once

#include "prompts/dialog.h"
#include "log/run_log.h"
#include "os/system.h"

namespace fcl {

struct Services {
  FileSystem& fs;
  Process& process;
  Clock& clock;
  StandardOutput& out;
  DialogFacility& dialogs;
};

// Runs the whole tool with an opened log; returns only after a complete run
// (the caller then exits with status 0). Every failure is a fatal stop.
void runSequence(RunLog& log, Services& services);

}  // namespace fcl
