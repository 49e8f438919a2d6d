// The fallback prompts for paths that discovery did not find.
#pragma once

#include <string>

#include "prompts/dialog.h"
#include "log/run_log.h"

namespace fcl {

// Asks for the Flutter folder by text entry and logs the answer; returns it
// untouched. Never fails: a cancel or failure gives "".
std::string askFlutterProject(RunLog& log, DialogFacility& dialogs);
// Asks for the .xcodeproj with a folder chooser and logs the answer; returns it
// untouched. A dialog error, a cancel included, is a fatal stop.
std::string askCocosXcodeProj(RunLog& log, DialogFacility& dialogs);

}  // namespace fcl
