#include "project/patch.h"

#include "project/objects.h"
#include "project/project_load.h"

namespace fcl {

namespace {

constexpr std::string_view kRunPathSearchPaths =
    "@executable_path/Frameworks @loader_path/Frameworks";
constexpr std::string_view kArcFile = "AppController.mm";

}  // namespace

void patchProject(RunLog& log, ProjectDocument& doc, std::string_view frameworkSearchPath) {
  PlistDict& objects = objectTableOf(log, doc);
  updateBuildSettings(log, doc.storage.arena, objects, frameworkSearchPath);
  addArcFlag(log, doc.storage.arena, objects);
}

void updateBuildSettings(RunLog& log, Arena& arena, PlistDict& objects,
                         std::string_view frameworkSearchPath) {
  // The caller's string may not live as long as the tree: one copy, shared by
  // every configuration.
  const PlistValue searchPath = PlistValue::string(arena.copy(frameworkSearchPath));
  for (PlistEntry& entry : objects.entries()) {
    const PlistDict* object = entry.value.asDict();
    if (!hasClass(object, "XCBuildConfiguration")) continue;
    PlistDict* settings = dictField(object, "buildSettings");
    if (settings == nullptr) continue;
    settings->set(arena, "LD_RUNPATH_SEARCH_PATHS", PlistValue::string(kRunPathSearchPaths));
    settings->set(arena, "FRAMEWORK_SEARCH_PATHS", searchPath);
    settings->set(arena, "CLANG_ENABLE_MODULES", PlistValue::string("YES"));
  }
  log.info("✅ Build settings updated");
}

void addArcFlag(RunLog& log, Arena& arena, PlistDict& objects) {
  // Only build-file objects change, never the table itself, so iterating the
  // table's entries stays valid while objects grow.
  const ProjectObjects table{objects};
  for (PlistEntry& entry : objects.entries()) {
    PlistDict* buildFile = entry.value.asDict();
    if (!hasClass(buildFile, "PBXBuildFile")) continue;
    const PlistValue* fileRef = buildFile->find("fileRef");
    if (fileRef == nullptr || !fileRef->isString()) continue;
    // An absent "path" reads as "", which ends in no file name.
    const PlistDict* fileReference = table.object(fileRef->bytesView());
    if (!stringField(fileReference, "path").ends_with(kArcFile)) continue;
    PlistEntry flag{"COMPILER_FLAGS", PlistValue::string("-fobjc-arc")};
    buildFile->set(arena, "settings", PlistValue::dict(makeDict(arena, {&flag, 1})));
    log.info("✅ -fobjc-arc added to AppController.mm");
  }
}

}  // namespace fcl
