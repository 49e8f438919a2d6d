// The build-settings and compiler-flag patch of the loaded project.
#pragma once

#include <string_view>

#include "project/project_document.h"
#include "log/run_log.h"

namespace fcl {

// Pass 1 then pass 2 over the document's object table; changes it in place.
// Reports no failure (a missing object table is the load's fatal stop).
void patchProject(RunLog& log, ProjectDocument& doc, std::string_view frameworkSearchPath);

// Sets the run-path search paths, `frameworkSearchPath` and Clang modules in the
// "buildSettings" dictionary of every "XCBuildConfiguration" object, then logs
// "✅ Build settings updated" once. Objects of another shape are passed over.
void updateBuildSettings(RunLog& log, Arena& arena, PlistDict& objects,
                         std::string_view frameworkSearchPath);

// Gives every "PBXBuildFile" whose file reference's "path" ends in
// "AppController.mm" a new "settings" dictionary holding only
// "COMPILER_FLAGS" = "-fobjc-arc", logging one line per build file changed.
// Objects of another shape, and references that name no dictionary, are passed over.
void addArcFlag(RunLog& log, Arena& arena, PlistDict& objects);

}  // namespace fcl
