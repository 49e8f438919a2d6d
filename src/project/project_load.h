// Loading the project file into a ProjectDocument.
#pragma once

#include <string>

#include "project/project_document.h"
#include "log/run_log.h"
#include "os/system.h"

namespace fcl {

// Reads the whole file and parses it in whichever form it is; a document with
// no value gives an empty root dictionary. Every failure is a fatal stop of the
// log: "❌ Failed to read pbxproj:" with the file error, or "❌ Failed to parse
// plist:" with the reader's error or the type mismatch of a root that is not a
// dictionary.
ProjectDocument loadProjectDocument(RunLog& log, FileSystem& fs, const std::string& path);

// The dictionary under the root key "objects", part of the document. A missing
// or non-dictionary value is a fatal stop.
PlistDict& objectTableOf(RunLog& log, ProjectDocument& doc);

}  // namespace fcl
