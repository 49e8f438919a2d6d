#include "project/patch.h"

#include "project/project_load.h"

namespace fcl {

void patchProject(RunLog& log, ProjectDocument& doc, std::string_view frameworkSearchPath) {
  PlistDict& objects = objectTableOf(log, doc);
  updateBuildSettings(log, doc.storage.arena, objects, frameworkSearchPath);
  addArcFlag(log, doc.storage.arena, objects);
}

void updateBuildSettings(RunLog&, Arena&, PlistDict&, std::string_view) {}
void addArcFlag(RunLog&, Arena&, PlistDict&) {}

}  // namespace fcl
