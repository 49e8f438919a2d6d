#include "project/project_load.h"

namespace fcl {

ProjectDocument loadProjectDocument(RunLog& log, FileSystem&, const std::string&) {
  log.fatal("❌ Failed to read pbxproj:", "not built yet");
}

PlistDict& objectTableOf(RunLog& log, ProjectDocument&) { log.fatal("❌ not built yet"); }

}  // namespace fcl
