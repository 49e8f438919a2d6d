// The build-settings and compiler-flag patch of the loaded project.
#pragma once

#include <string_view>

#include "project/plist.h"
#include "run/run_log.h"

namespace fcl {

// Pass 1 then pass 2 over the document's object table; changes it in place.
void patchProject(RunLog& log, ProjectDocument& doc, std::string_view frameworkSearchPath);
void updateBuildSettings(RunLog& log, Arena& arena, PlistDict& objects,
                         std::string_view frameworkSearchPath);
void addArcFlag(RunLog& log, Arena& arena, PlistDict& objects);

}  // namespace fcl
