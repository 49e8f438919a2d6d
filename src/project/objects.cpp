/*
 * Reads a parsed project's object table through typed lookups and adds new objects to it. The
 * readers follow identifiers from one object to the next, and what they return are views and
 * pointers into the tree, not copies of its text. New objects go another way: an identifier is
 * hashed from the document's seed and a request, the object waits in a pending list, and finish()
 * merges the waiting ones into the sorted table. Until that merge a new object is found through
 * ObjectMaker but not through a plain lookup in the table.
 */
#include "project/objects.h"

#include <algorithm>
#include <cstring>

#include "os/paths.h"

namespace fcl {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Takes the running hash as an argument so calls can be chained: hashing "ab" and then "c" from
// the result gives the same value as hashing "abc" at once. The bytes are read as unsigned char,
// so one above 0x7F is not sign-extended into the upper bits.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Where `key` would stand among the table's sorted entries: the first entry
// whose key is not before it, found by the prefixes where the table has them.
std::size_t insertionPoint(const PlistDict& table, std::string_view key) {
  std::size_t first = 0, last = table.size;
  if (table.prefixes != nullptr) {
    const std::uint64_t prefix = keyPrefix(key);
    // The two bounds enclose the entries whose prefix equals the key's, so whole keys are compared
    // only among those. With prefixes 3, 5, 5, 9 and a key of prefix 5, first is 1 and last is 3;
    // with prefix 7 both are 3 and the search below ends there at once. This needs prefixes to be
    // sorted in step with items.
    first = static_cast<std::size_t>(
        std::lower_bound(table.prefixes, table.prefixes + table.size, prefix) - table.prefixes);
    last = static_cast<std::size_t>(
        std::upper_bound(table.prefixes + first, table.prefixes + table.size, prefix) -
        table.prefixes);
  }
  const PlistEntry* at =
      std::lower_bound(table.items + first, table.items + last, key,
                       [](const PlistEntry& e, std::string_view k) { return keyLess(e.key, k); });
  return static_cast<std::size_t>(at - table.items);
}

}  // namespace

// A null object gives the same answer as an absent key, which lets the lookups below be nested
// without a check between them, as in stringField(object(id), "isa").
std::string_view stringField(const PlistDict* object, std::string_view key) {
  const PlistValue* v = object != nullptr ? object->find(key) : nullptr;
  return v != nullptr && v->isString() ? v->bytesView() : std::string_view{};
}

PlistDict* dictField(const PlistDict* object, std::string_view key) {
  const PlistValue* v = object != nullptr ? object->find(key) : nullptr;
  return v != nullptr ? v->asDict() : nullptr;
}

PlistArray* arrayField(const PlistDict* object, std::string_view key) {
  const PlistValue* v = object != nullptr ? object->find(key) : nullptr;
  return v != nullptr ? v->asArray() : nullptr;
}

bool hasClass(const PlistDict* object, std::string_view isa) {
  if (object == nullptr) return false;
  const PlistValue* v = object->find("isa");
  return v != nullptr && v->isString() && v->bytesView() == isa;
}

// Stopping at one character keeps "/" from being stripped to nothing and keeps back() off an empty
// view. "a/b//" is cut to "a/b" before its last element is taken.
std::string_view lastPathElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return lastElement(path);
}

std::string_view fileNameOf(const PlistDict* reference) {
  const std::string_view file = lastPathElement(stringField(reference, "path"));
  return file.empty() ? lastPathElement(stringField(reference, "name")) : file;
}

std::vector<std::string_view> stringElements(const PlistArray* array) {
  std::vector<std::string_view> out;
  if (array == nullptr) return out;
  out.reserve(array->size);
  for (const PlistValue& v : array->elements()) {
    if (v.isString()) out.push_back(v.bytesView());
  }
  return out;
}

PlistDict* ProjectObjects::object(std::string_view id) const {
  const PlistValue* v = table.find(id);
  return v != nullptr ? v->asDict() : nullptr;
}

PlistDict* ProjectObjects::objectOfClass(std::string_view id, std::string_view isa) const {
  PlistDict* found = object(id);
  return hasClass(found, isa) ? found : nullptr;
}

std::string_view ProjectObjects::classOf(std::string_view id) const {
  return stringField(object(id), "isa");
}

// A target that lacks a field stays in the result with that field empty, and an identifier listed
// twice gives two entries.
std::vector<Target> ProjectObjects::targets(const PlistDict& project) const {
  std::vector<Target> out;
  for (std::string_view id : stringElements(arrayField(&project, "targets"))) {
    PlistDict* target = object(id);
    if (target == nullptr) continue;
    Target t;
    t.id = id;
    t.object = target;
    t.isa = stringField(target, "isa");
    t.name = stringField(target, "name");
    t.productType = stringField(target, "productType");
    t.buildPhases = stringElements(arrayField(target, "buildPhases"));
    t.configurationList = stringField(target, "buildConfigurationList");
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<Configuration> ProjectObjects::configurations(std::string_view listId) const {
  std::vector<Configuration> out;
  const PlistDict* list = object(listId);
  for (std::string_view id : stringElements(arrayField(list, "buildConfigurations"))) {
    PlistDict* configuration = object(id);
    if (configuration == nullptr) continue;
    out.push_back({id, configuration, stringField(configuration, "name"),
                   dictField(configuration, "buildSettings")});
  }
  return out;
}

Configuration ProjectObjects::configurationNamed(std::string_view listId,
                                                 std::string_view name) const {
  // The first match wins when names repeat. The match is returned as a copy, since the vector it
  // sits in ends with the loop.
  for (const Configuration& c : configurations(listId)) {
    if (c.name == name) return c;
  }
  return {};
}

PlistArray* ProjectObjects::children(std::string_view groupId) const {
  return arrayField(object(groupId), "children");
}

std::string_view ProjectObjects::fileRefOf(std::string_view buildFileId) const {
  return stringField(object(buildFileId), "fileRef");
}

std::string_view rootObjectId(const PlistDict& root) { return stringField(&root, "rootObject"); }

PlistDict* rootObjectOf(const PlistDict& root, const PlistDict& objects) {
  return ProjectObjects{objects}.object(rootObjectId(root));
}

ObjectMaker::ObjectMaker(PlistDict& table, Arena& arena, std::string_view documentSeed)
    : table_(table), arena_(arena), seed_(fnv1a(0xcbf29ce484222325ULL, documentSeed)) {}

bool ObjectMaker::taken(std::string_view id) const {
  return table_.find(id) != nullptr || pendingIndex_.count(id) != 0;
}

std::string_view ObjectMaker::newIdentifier(std::string_view request) {
  const std::uint64_t base = fnv1a(seed_, request);
  // Attempt 0 is tried first, so a repeated request clashes with its own earlier identifier and
  // moves on to attempt 1. Identifiers therefore depend on the order of clashing requests as well
  // as on their text.
  for (std::uint64_t attempt = 0;; ++attempt) {
    // 96 bits: two hashes of the request and the attempt, from two starts.
    char bytes[8];
    // Shifting takes the lowest byte first whatever the machine's byte order, so identifiers agree
    // across platforms: attempt 258 gives the bytes 2, 1, 0, 0 and so on.
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>((attempt >> (8 * k)) & 0xFF);
    const std::string_view tries(bytes, sizeof bytes);
    const std::uint64_t high = fnv1a(base ^ 0x9e3779b97f4a7c15ULL, tries);
    const std::uint64_t low = fnv1a(fnv1a(base, tries), request);
    char digits[24];
    // Only the low 32 bits of high are used, from the top digit down: 0x1234ABCD there gives
    // "1234ABCD". All 64 bits of low fill the other 16 digits.
    for (int k = 0; k < 8; ++k) digits[k] = kHexDigits[(high >> (28 - 4 * k)) & 0xF];
    for (int k = 0; k < 16; ++k) digits[8 + k] = kHexDigits[(low >> (60 - 4 * k)) & 0xF];
    const std::string_view id(digits, sizeof digits);
    if (!taken(id)) {
      // Reserved at once, so two requests made before the objects exist
      // cannot be given the same identifier.
      const std::string_view kept = arena_.copy(id);
      // The place is pending_.size() before the push, so the index must be filled first. Its key
      // has to be the arena copy, because digits is gone when the function returns.
      pendingIndex_.emplace(kept, pending_.size());
      pending_.push_back({kept, PlistValue{}});
      return kept;
    }
  }
}

std::string_view ObjectMaker::add(std::string_view request, std::span<PlistEntry> fields) {
  const std::string_view id = newIdentifier(request);
  // back() is the entry newIdentifier() has just reserved, so nothing may be added to pending_
  // between the two calls.
  pending_.back().value = PlistValue::dict(makeDict(arena_, fields));
  return id;
}

PlistDict* ObjectMaker::object(std::string_view id) const {
  const PlistValue* v = table_.find(id);
  if (v != nullptr) return v->asDict();
  auto made = pendingIndex_.find(id);
  // The index holds places rather than pointers because pending_ may move its entries as it grows.
  return made != pendingIndex_.end() ? pending_[made->second].value.asDict() : nullptr;
}

PlistValue ObjectMaker::string(std::string_view text) {
  return PlistValue::string(arena_.copy(text));
}

void ObjectMaker::finish() {
  // Identifiers reserved without an object (newIdentifier alone) stay out.
  std::vector<PlistEntry> adding;
  for (const PlistEntry& e : pending_) {
    // pending_ is not cleared afterwards, so this lookup is what makes a second finish() skip the
    // objects already merged.
    if (!e.value.isNone() && table_.find(e.key) == nullptr) adding.push_back(e);
  }
  if (adding.empty()) return;
  // The merge only moves forward through the old table, so the new keys must come in the table's
  // own order; otherwise place could fall below from and the unsigned run would wrap.
  std::sort(adding.begin(), adding.end(),
            [](const PlistEntry& a, const PlistEntry& b) { return keyLess(a.key, b.key); });
  // One new array, filled with whole runs of the old one between the places
  // of the new keys: no old key is read, and the prefixes are carried over,
  // not worked out again from keys that lie all over memory.
  const std::size_t size = table_.size + adding.size();
  PlistEntry* items = arena_.allocateArray<PlistEntry>(size);
  std::uint64_t* prefixes =
      table_.prefixes != nullptr ? arena_.allocateArray<std::uint64_t>(size) : nullptr;
  std::size_t from = 0, to = 0;
  for (const PlistEntry& added : adding) {
    // place counts the old entries that go before the new key. With old keys B, D, F and new keys
    // C, E: C has place 1, so B is copied and C put at 1; E has place 2, so D goes to 2 and E to
    // 3; the rest, F, lands at 4. Two new keys between the same neighbours give the second a run
    // of 0.
    const std::size_t place = insertionPoint(table_, added.key);
    const std::size_t run = place - from;
    std::memcpy(static_cast<void*>(items + to), table_.items + from, run * sizeof(PlistEntry));
    if (prefixes != nullptr) {
      std::memcpy(prefixes + to, table_.prefixes + from, run * sizeof(std::uint64_t));
      prefixes[to + run] = keyPrefix(added.key);
    }
    items[to + run] = added;
    to += run + 1;
    from = place;
  }
  const std::size_t rest = table_.size - from;
  std::memcpy(static_cast<void*>(items + to), table_.items + from, rest * sizeof(PlistEntry));
  if (prefixes != nullptr) {
    std::memcpy(prefixes + to, table_.prefixes + from, rest * sizeof(std::uint64_t));
  }
  // The table is switched over last because insertionPoint() and the copies above read the old
  // arrays. Pointers to entries taken before this still point at the old array and do not see
  // later changes to the new one.
  table_.items = items;
  table_.size = size;
  table_.capacity = size;
  table_.prefixes = prefixes;
}

void appendToList(Arena& arena, PlistDict& object, std::string_view key, PlistValue value) {
  PlistArray* list = arrayField(&object, key);
  if (list == nullptr) {
    list = makeArray(arena, {});
    object.set(arena, key, PlistValue::array(list));
  }
  // The push goes through the pointer that was stored under the key, so a list created just above
  // is filled in place.
  list->push(arena, value);
}

}  // namespace fcl
