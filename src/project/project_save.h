// Saving the patched document back over the project file as an XML property list.
#pragma once

#include <string>

#include "project/plist.h"
#include "run/run_log.h"
#include "run/system.h"

namespace fcl {

// Writes the document over the file; returns the still open file. Failures are
// fatal stops ("❌ Failed to open .pbxproj for writing:", "❌ Failed to write plist:").
FileHandle saveProjectFile(RunLog& log, FileSystem& fs, ProjectDocument& doc,
                           const std::string& path);

}  // namespace fcl
