#include "project/project_save.h"

namespace fcl {

FileHandle saveProjectFile(RunLog& log, FileSystem&, ProjectDocument&, const std::string&) {
  log.fatal("❌ Failed to write plist:", "not built yet");
}

}  // namespace fcl
