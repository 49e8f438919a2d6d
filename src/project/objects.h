// The project's objects: reading them through the object table (an object's
// class and fields, the root object, targets, configurations, groups, build
// files) and making new ones under identifiers no object has.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plist/plist.h"

namespace fcl {

// The string under `key`, or "" when the dictionary is nullptr or the value is
// absent or of another kind.
std::string_view stringField(const PlistDict* object, std::string_view key);
// The dictionary under `key`, or nullptr.
PlistDict* dictField(const PlistDict* object, std::string_view key);
// The array under `key`, or nullptr.
PlistArray* arrayField(const PlistDict* object, std::string_view key);
// Whether the object's "isa" is exactly `isa`; false for nullptr.
bool hasClass(const PlistDict* object, std::string_view isa);
// The last element of a "/"-separated path, trailing "/" aside ("a/b/" gives "b").
std::string_view lastPathElement(std::string_view path);
// The file a file reference names: the last element of its "path", else of
// its "name"; "" when it has neither.
std::string_view fileNameOf(const PlistDict* reference);
// The strings of an array, in order; other elements are left out.
std::vector<std::string_view> stringElements(const PlistArray* array);

// A build configuration: its name and its "buildSettings" (nullptr when absent
// or not a dictionary).
struct Configuration {
  std::string_view id;
  PlistDict* object = nullptr;
  std::string_view name;
  PlistDict* buildSettings = nullptr;
};

// A target of the project object's "targets".
struct Target {
  std::string_view id;
  PlistDict* object = nullptr;
  std::string_view isa;
  std::string_view name;
  std::string_view productType;
  std::vector<std::string_view> buildPhases;  // identifiers, in order
  std::string_view configurationList;         // identifier, "" when none
};

// A typed view over an object table. Finding an object costs one lookup in
// the table; nothing is cached, so the view sees every change made through it.
struct ProjectObjects {
  const PlistDict& table;

  // The object under `id`, or nullptr when there is none or it is no dictionary.
  PlistDict* object(std::string_view id) const;
  // The object under `id` when its class is `isa`, else nullptr.
  PlistDict* objectOfClass(std::string_view id, std::string_view isa) const;
  // The class of the object under `id`, "" when unknown.
  std::string_view classOf(std::string_view id) const;

  // The targets the project object lists, in its order; objects that are
  // missing or no dictionary are left out.
  std::vector<Target> targets(const PlistDict& project) const;
  // The configurations of a configuration list, in its order.
  std::vector<Configuration> configurations(std::string_view listId) const;
  // The configuration of that name in the list, or one with a null object.
  Configuration configurationNamed(std::string_view listId, std::string_view name) const;
  // The children of a group (its "children" array), or nullptr.
  PlistArray* children(std::string_view groupId) const;
  // The identifier the build file's "fileRef" names, "" when none.
  std::string_view fileRefOf(std::string_view buildFileId) const;
};

// The root object (the project) of a document's root dictionary: the object
// its "rootObject" names, or nullptr.
PlistDict* rootObjectOf(const PlistDict& root, const PlistDict& objects);
// The identifier under the root's "rootObject", "" when none.
std::string_view rootObjectId(const PlistDict& root);

// Makes new objects. Identifiers are 24 upper-case hex digits drawn from a
// hash of the document's root object and the request, so the same document and
// the same requests give the same identifiers; each is checked against the
// table and the identifiers made before it, and drawn again on a clash.
// New objects enter the table at finish(), in one pass; until then object()
// finds them too.
class ObjectMaker {
 public:
  ObjectMaker(PlistDict& table, Arena& arena, std::string_view documentSeed);
  ObjectMaker(const ObjectMaker&) = delete;
  ObjectMaker& operator=(const ObjectMaker&) = delete;
  ~ObjectMaker() = default;

  // A new identifier for `request` (any text that says what the object is for,
  // such as "link App.xcframework in <target>"), in the arena.
  std::string_view newIdentifier(std::string_view request);
  // A new dictionary object from `fields` (keys and strings must outlive the
  // tree), under a new identifier for `request`; returns the identifier.
  std::string_view add(std::string_view request, std::span<PlistEntry> fields);
  // The object under `id`, a new one included, or nullptr.
  PlistDict* object(std::string_view id) const;
  // Puts the new objects into the table. Idempotent.
  void finish();
  std::size_t made() const { return pending_.size(); }

  Arena& arena() { return arena_; }
  // A string value whose bytes are copied into the arena.
  PlistValue string(std::string_view text);

 private:
  bool taken(std::string_view id) const;

  PlistDict& table_;
  Arena& arena_;
  std::uint64_t seed_;
  std::vector<PlistEntry> pending_;                                 // in the order made
  std::unordered_map<std::string_view, std::size_t> pendingIndex_;  // id -> place in pending_
};

// Appends `value` to the array under `key` of `object`, creating the array
// when it is missing (an array of another kind is replaced).
void appendToList(Arena& arena, PlistDict& object, std::string_view key, PlistValue value);

}  // namespace fcl
