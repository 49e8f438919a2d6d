// The fallback prompts for paths that discovery did not find.
#pragma once

#include <string>

#include "prompts/dialog.h"
#include "run/run_log.h"

namespace fcl {

// Asks for the Flutter folder; never fails (a cancel or failure gives "").
std::string askFlutterProject(RunLog& log, DialogFacility& dialogs);
// Asks for the .xcodeproj folder; a dialog error is a fatal stop.
std::string askCocosXcodeProj(RunLog& log, DialogFacility& dialogs);

}  // namespace fcl
