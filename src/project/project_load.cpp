#include "project/project_load.h"

#include <utility>

#include "plist/plist_reader.h"

namespace fcl {

namespace {

constexpr const char* kReadFailed = "❌ Failed to read pbxproj:";
constexpr const char* kParseFailed = "❌ Failed to parse plist:";
constexpr const char* kNoObjects = "❌ Project file has no objects table";
constexpr const char* kObjectsNotDict = "❌ Project file's objects table is not a dictionary";
// The type the root fills, as named in the type-mismatch error.
constexpr const char* kDocumentTypeName = "ProjectDocument";

}  // namespace

ProjectDocument loadProjectDocument(RunLog& log, FileSystem& fs, const std::string& path) {
  ProjectDocument doc;
  Result<FileBytes> read = fs.readFileNoting(path, &doc.identity);
  if (!read.ok()) log.fatal(kReadFailed, read.error);
  // The tree points into these bytes, so they move into the document first.
  *doc.storage.source = std::move(read.value);
  // A tree takes about as many bytes as its text.
  doc.storage.arena.expect(doc.storage.source->size());
  Result<PlistValue> parsed = readPropertyList(*doc.storage.source, doc.storage.arena);
  if (!parsed.ok()) log.fatal(kParseFailed, parsed.error);
  PlistValue& root = parsed.value;
  if (root.isNone()) {
    root = emptyDict(doc.storage.arena);
  } else if (root.kind != PlistKind::Dict) {
    std::string mismatch = "plist: type mismatch: tried to decode plist type `";
    mismatch.append(kindName(root.kind));
    mismatch += "' into value of type `";
    mismatch += kDocumentTypeName;
    mismatch += '\'';
    log.fatal(kParseFailed, mismatch);
  }
  doc.root = root;
  return doc;
}

PlistDict& objectTableOf(RunLog& log, ProjectDocument& doc) {
  PlistValue* objects = doc.root.asDict()->find("objects");
  if (objects == nullptr) log.fatal(kNoObjects);
  PlistDict* table = objects->asDict();
  if (table == nullptr) log.fatal(kObjectsNotDict);
  return *table;
}

}  // namespace fcl
