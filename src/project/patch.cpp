#include "project/patch.h"

#include <algorithm>
#include <vector>

#include "project/objects.h"
#include "project/project_load.h"

namespace fcl {

namespace {

// One setting value holding two paths parted by a space. The tree stores a view of this literal,
// which needs no copy because literals last for the whole run.
constexpr std::string_view kRunPathSearchPaths =
    "@executable_path/Frameworks @loader_path/Frameworks";
// Matched as the end of a path, so "ios/AppController.mm" counts, and so does
// "MyAppController.mm".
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
  // One pass over the table and no lookups in it: the objects whose path
  // names the file are few, so each build file's reference is compared with
  // them, where looking it up would search the whole table once per build file.
  struct BuildFile {
    PlistDict* object;
    std::string_view fileRef;
  };
  std::vector<BuildFile> buildFiles;
  std::vector<std::string_view> arcFiles;  // their identifiers
  for (const PlistEntry& entry : objects.entries()) {
    PlistDict* object = entry.value.asDict();
    if (object == nullptr) continue;
    // An absent "path" reads as "", which ends in no file name.
    if (stringField(object, "path").ends_with(kArcFile)) arcFiles.push_back(entry.key);
    if (!hasClass(object, "PBXBuildFile")) continue;
    const PlistValue* fileRef = object->find("fileRef");
    if (fileRef != nullptr && fileRef->isString()) buildFiles.push_back({object, fileRef->bytesView()});
  }
  if (arcFiles.empty()) return;
  std::sort(arcFiles.begin(), arcFiles.end());
  // Only build-file objects change, never the table itself or a path.
  for (const BuildFile& buildFile : buildFiles) {
    if (!std::binary_search(arcFiles.begin(), arcFiles.end(), buildFile.fileRef)) continue;
    PlistEntry flag{"COMPILER_FLAGS", PlistValue::string("-fobjc-arc")};
    buildFile.object->set(arena, "settings", PlistValue::dict(makeDict(arena, {&flag, 1})));
    log.info("✅ -fobjc-arc added to AppController.mm");
  }
}

}  // namespace fcl
