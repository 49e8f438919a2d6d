// Saving the patched document back over the project file.
#pragma once

#include <string>

#include "project/project_document.h"
#include "log/run_log.h"
#include "os/system.h"

namespace fcl {

// The form the project file is written in: an XML property list, or the text
// layout Xcode itself writes.
enum class ProjectFileForm { Xml, Xcode };

// Writes the document in `form` over the file in place (same file, no temporary copy)
// and returns it still open. The file is opened without truncation, the new
// document written from the start and the file cut to its length; when any
// write or the cut fails, the bytes that were read (`doc.storage.source`) are
// put back before the fatal stop. Failures are fatal stops:
// "❌ Failed to open .pbxproj for writing:" + the open error, or
// "❌ Failed to write plist:" + "write <path>: <description>".
FileHandle saveProjectFile(RunLog& log, FileSystem& fs, const ProjectDocument& doc,
                           const std::string& path, ProjectFileForm form = ProjectFileForm::Xml);

}  // namespace fcl
