/*
 * Edits a project's parsed property-list tree in memory. patchProject looks up the object table
 * once and hands it, with the document's arena, to two independent passes. Each pass scans the
 * table's entries and picks objects by their "isa" string. What they change are dictionaries below
 * the table, whose own entries keep their places throughout. Storage for grown or new dictionaries
 * comes from the arena, so it belongs to the document.
 */
#include "project/patch.h"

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

// The string under `key`, or nullptr when it is absent or of another kind.
const PlistValue* stringAt(const PlistDict& dict, std::string_view key) {
  const PlistValue* v = dict.find(key);
  return v != nullptr && v->isString() ? v : nullptr;
}

bool hasClass(const PlistDict& object, std::string_view isa) {
  const PlistValue* v = stringAt(object, "isa");
  return v != nullptr && v->bytesView() == isa;
}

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
    if (object == nullptr || !hasClass(*object, "XCBuildConfiguration")) continue;
    const PlistValue* settingsValue = object->find("buildSettings");
    PlistDict* settings = settingsValue != nullptr ? settingsValue->asDict() : nullptr;
    if (settings == nullptr) continue;
    // An insertion may move the dictionary's entries but not the PlistDict itself, so `settings`
    // stays good across the three calls. A key already there has its value replaced.
    settings->set(arena, "LD_RUNPATH_SEARCH_PATHS", PlistValue::string(kRunPathSearchPaths));
    settings->set(arena, "FRAMEWORK_SEARCH_PATHS", searchPath);
    settings->set(arena, "CLANG_ENABLE_MODULES", PlistValue::string("YES"));
  }
  log.info("✅ Build settings updated");
}

void addArcFlag(RunLog& log, Arena& arena, PlistDict& objects) {
  // Only build-file objects change, never the table itself, so iterating the
  // table's entries stays valid while objects grow.
  for (PlistEntry& entry : objects.entries()) {
    PlistDict* buildFile = entry.value.asDict();
    if (buildFile == nullptr || !hasClass(*buildFile, "PBXBuildFile")) continue;
    const PlistValue* fileRef = stringAt(*buildFile, "fileRef");
    if (fileRef == nullptr) continue;
    // "fileRef" holds the key of another object in this same table, so following the reference is
    // one more search by key.
    const PlistValue* referenced = objects.find(fileRef->bytesView());
    const PlistDict* fileReference = referenced != nullptr ? referenced->asDict() : nullptr;
    if (fileReference == nullptr) continue;
    const PlistValue* path = stringAt(*fileReference, "path");
    if (path == nullptr || !path->bytesView().ends_with(kArcFile)) continue;
    PlistEntry flag{"COMPILER_FLAGS", PlistValue::string("-fobjc-arc")};
    // makeDict copies the pair into the arena, so the tree keeps no pointer to the local `flag`.
    buildFile->set(arena, "settings", PlistValue::dict(makeDict(arena, {&flag, 1})));
    log.info("✅ -fobjc-arc added to AppController.mm");
  }
}

}  // namespace fcl
