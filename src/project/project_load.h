// Loading the project file into a ProjectDocument.
#pragma once

#include <string>

#include "project/plist.h"
#include "run/run_log.h"
#include "run/system.h"

namespace fcl {

// Reads and parses the file; every failure is a fatal stop of the log
// ("❌ Failed to read pbxproj:", "❌ Failed to parse plist:").
ProjectDocument loadProjectDocument(RunLog& log, FileSystem& fs, const std::string& path);

// The dictionary under "objects"; a missing or non-dictionary value is a fatal stop.
PlistDict& objectTableOf(RunLog& log, ProjectDocument& doc);

}  // namespace fcl
