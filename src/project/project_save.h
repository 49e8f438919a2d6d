// Saving the patched document back over the project file as an XML property list.
#pragma once

#include <string>

#include "project/project_document.h"
#include "log/run_log.h"
#include "os/system.h"

namespace fcl {

// Writes the document over the file in place (same file, no temporary copy)
// and returns it still open. The file is opened without truncation, the new
// document written from the start and the file cut to its length; when any
// write or the cut fails, the bytes that were read (`doc.storage.source`) are
// put back before the fatal stop. Failures are fatal stops:
// "❌ Failed to open .pbxproj for writing:" + the open error, or
// "❌ Failed to write plist:" + "write <path>: <description>".
FileHandle saveProjectFile(RunLog& log, FileSystem& fs, const ProjectDocument& doc,
                           const std::string& path);

}  // namespace fcl
