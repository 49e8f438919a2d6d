// Xcode's layout written: the objects named once before anything is written,
// then the sections walked in order. What to write comes from the rules
// (xcode_rules.cpp, with the map of the three files), which object an
// identifier names from the index (identifier_index.h); what is here besides
// is the order of the work, so that waits on memory overlap.
#include "project/xcode_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/large_memory.h"
#include "os/prefetch.h"
#include "plist/address_order.h"
#include "plist/text_writer.h"
#include "project/identifier_index.h"
#include "project/xcode_rules.h"

namespace fcl {

namespace {

// A rendered document up to this size is always kept for writing.
constexpr std::uint64_t kKeptMin = std::uint64_t{64} << 20;

// The layout's tables grow with the object table; on large pages their first
// touch costs a few page faults instead of thousands.
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

std::string_view stringAt(const PlistDict& d, std::string_view key) {
  const PlistValue* v = d.find(key);
  return v != nullptr && v->isString() ? v->bytesView() : std::string_view{};
}

// A class name's hash for the map of sections, under a key of its own.
struct KeyedStringHash {
  IndexKey key = IndexKey::fresh(this);
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(keyedHash(s, key));
  }
};

// An object of the table as the pass over all objects reads it: its
// dictionary (nullptr when the value is none) and its key, so that the pass,
// taking the objects in the order they lie in memory, never looks up their
// places in the table, which lie in another order.
struct ObjectVisit {
  const PlistDict* object;
  const char* key;
  std::uint32_t keySize;  // UINT32_MAX for a key that long or longer
  std::uint32_t index;

  std::uintptr_t address() const {
    return object != nullptr ? reinterpret_cast<std::uintptr_t>(object)
                             : reinterpret_cast<std::uintptr_t>(key);
  }
};

// The objects of `table` in the order their dictionaries (for other values,
// their keys) lie in memory: values read from a file lie in the order they
// were read, so this order reads them almost in sequence.
LargeVector<ObjectVisit> visitsInMemoryOrder(const PlistDict& table) {
  LargeVector<ObjectVisit> visits(table.size);
  for (std::size_t k = 0; k < table.size; ++k) {
    const PlistEntry& item = table.items[k];
    const std::size_t keySize = std::min<std::size_t>(item.key.size(), UINT32_MAX);
    visits[k] = {item.value.asDict(), item.key.data(), static_cast<std::uint32_t>(keySize),
                 static_cast<std::uint32_t>(k)};
  }
  sortByAddress(visits, [](const ObjectVisit& v) { return v.address(); });
  return visits;
}

// The objects of one class, written in one section.
struct Section {
  std::string_view isa;
  bool oneLine;
  Role role;
  std::vector<std::uint32_t> objects;
  std::size_t counted = 0;  // objects seen of the class, before `objects` is filled
};

// What lookups made ahead of the writer found, by where the identifier's
// bytes lie: a lookup the writer then makes for those bytes takes it from
// here. An entry that another overwrote is looked up again.
struct FoundAhead {
  static constexpr std::uint32_t kNothing = UINT32_MAX;
  struct Entry {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t index = kNothing;  // the object's, or kNothing when none
  };
  // Room for a few hundred lookups with few of them pushed out by others.
  static constexpr int kSlotBits = 12;
  std::array<Entry, std::size_t{1} << kSlotBits> entries;

  static std::size_t slotOf(const char* data) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
  }
  void note(std::string_view id, std::uint32_t index) {
    if (id.size() > UINT32_MAX) return;
    entries[slotOf(id.data())] = {id.data(), static_cast<std::uint32_t>(id.size()), index};
  }
  // The entry for exactly these bytes, or nullptr.
  const Entry* find(std::string_view id) const {
    const Entry& e = entries[slotOf(id.data())];
    return e.data == id.data() && e.size == id.size() && e.data != nullptr ? &e : nullptr;
  }
};

// The name of every object, found once for all objects before anything is
// written: either a string of the tree (or a fixed text), or a link to the
// objects whose names make it up. Comments are put together as they are
// written, so a name many build files share is kept once.
class ProjectLayout final {
 public:
  ProjectLayout(const PlistDict* objects, std::string_view projectName,
                const XcodeSignals& signals)
      : objects_(objects),
        projectName_(projectName),
        foldersInFull_(writesFoldersInFull(signals)) {
    if (objects_ == nullptr) return;
    const std::size_t n = objects_->size;
    LargeVector<std::uint32_t> classes(n, kNone);
    comments_.assign(n, Comment{});
    kinds_.assign(n, Kind::None);
    // The index enters the keys in the order the pass read the objects:
    // there, a key's bytes lie next to its object's.
    const LargeVector<std::uint32_t> order = readObjects(classes);
    index_ = std::make_unique<IdentifierIndex>(*objects_, IndexKey::fresh(this), order);
    findBuildFileReferences();
    linkListsAndBuildFiles();
    if (namesConfigurationsByOwner(signals, !lists_.empty(), anyDefaultVisible_, anyActionMask_)) {
      nameConfigurationsByOwner();
    }
    if (foldersInFull_) nameExceptionSets();
    lists_ = {};
    makeSections(classes);
  }

  // Looks up the identifiers among these array elements, notes what was
  // found in `ahead`, and fetches what their comments will read.
  void lookAhead(std::span<const PlistValue> elements, FoundAhead& ahead) const {
    if (index_ == nullptr) return;
    std::array<std::string_view, kTextLookAhead> ids;
    std::size_t count = 0;
    for (const PlistValue& element : elements) {
      if (element.isString()) ids[count++] = element.bytesView();
    }
    std::array<std::uint32_t, kTextLookAhead> found;
    fetchComments(found.data(), findMany(ids.data(), count, found.data(), ahead));
  }

  // The same for the objects at these indices, which will be written one
  // after another: their own comments, and those of the objects their
  // strings name (a build file's file, a target's list, the first elements
  // of a group's children).
  void lookAheadObjects(std::span<const std::uint32_t> objects, FoundAhead& ahead) const {
    constexpr std::size_t kMost = 256;
    std::array<std::string_view, kMost> ids;
    std::size_t count = 0;
    auto note = [&](const PlistValue& v) {
      if (count == kMost || !v.isString()) return;
      if (index_->mayHold(v.n.length)) ids[count++] = v.bytesView();
    };
    for (std::uint32_t k : objects) {
      const PlistDict* object = objects_->items[k].value.asDict();
      if (object == nullptr) continue;
      for (const PlistEntry& entry : object->entries()) {
        note(entry.value);
        if (const PlistArray* list = entry.value.asArray(); list != nullptr) {
          for (std::size_t j = 0; j < list->size && j < kTextLookAhead; ++j) note(list->items[j]);
        }
      }
    }
    std::array<std::uint32_t, kMost + 16> found;
    count = findMany(ids.data(), count, found.data(), ahead);
    for (std::uint32_t k : objects) {
      if (count < found.size()) found[count++] = k;
    }
    fetchComments(found.data(), count);
  }

  // Writes the comment for a reference `value` found under `key`, the
  // lookup taken from `ahead` where it was made already.
  void annotate(PieceOutput& out, std::string_view key, std::string_view value,
                const FoundAhead& ahead) const {
    if (index_ == nullptr || !index_->mayHold(value.size())) return;
    if (isReferenceWithoutComment(key)) return;
    if (const FoundAhead::Entry* found = ahead.find(value); found != nullptr) {
      if (found->index != FoundAhead::kNothing) putComment(out, found->index);
      return;
    }
    putComment(out, index_->find(value));
  }

  bool foldersInFull() const { return foldersInFull_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<std::uint32_t>& classless() const { return classless_; }

  // Writes " /* name */" for the object at `index` of the table; nothing for none.
  void putComment(PieceOutput& out, std::size_t index) const {
    if (index >= kinds_.size()) return;
    const Comment& c = comments_[index];
    switch (kinds_[index]) {
      case Kind::None:
      case Kind::Unlinked:
        return;
      case Kind::Name:
        putNameComment(out, c.text());
        return;
      case Kind::RemotePackage:
      case Kind::LocalPackage:
        putPackageComment(out, kinds_[index] == Kind::RemotePackage, c.text());
        return;
      case Kind::BuildFile:
        putBuildFileComment(out, c.second == kNone ? kMissingFileName : nameOf(c.second),
                            nameOf(c.first));
        return;
      case Kind::List:
        putListComment(out, classAt(c.first), ownerName(c.first));
        return;
      case Kind::Configuration:
        putConfigurationComment(out, {c.data, c.first}, classAt(c.second), ownerName(c.second));
        return;
      case Kind::Exceptions: {
        const ExceptionNames& names = exceptionNames_[c.first];
        putExceptionsComment(out, names.folder, names.phase, names.target);
        return;
      }
    }
  }

 private:
  static constexpr std::uint32_t kNone = IdentifierIndex::kMissing;
  // Unlinked: a build file in no phase yet, which counts as unnamed; its
  // reference is noted already.
  enum class Kind : std::uint8_t {
    None,
    Unlinked,
    Name,
    RemotePackage,
    LocalPackage,
    BuildFile,
    List,
    Configuration,
    Exceptions
  };
  static bool isUnnamed(Kind kind) { return kind == Kind::None || kind == Kind::Unlinked; }

  // A name's bytes (Name and the packages), or the objects a link names:
  // the phase and the file of a build file, the owner of a list; for a
  // configuration named after its owner, its name's bytes and length and the
  // owner; for an exception set, its entry in exceptionNames_.
  struct Comment {
    const char* data = nullptr;
    std::uint32_t first = 0;   // the name's length, low half; the phase; the owner
    std::uint32_t second = 0;  // the name's length, high half; the build file's file
    static Comment of(std::string_view name) {
      const auto size = static_cast<std::uint64_t>(name.size());
      return {name.data(), static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32)};
    }
    std::string_view text() const {
      return {data, static_cast<std::size_t>((std::uint64_t{second} << 32) | first)};
    }
  };

  // What an exception set is named after: its folder, the phase (empty for a
  // set of build files) and the target.
  struct ExceptionNames {
    std::string_view folder, phase, target;
  };

  // The class of the object at `k`; empty when it has none.
  std::string_view classAt(std::size_t k) const {
    const PlistDict* object = objects_->items[k].value.asDict();
    return object != nullptr ? stringAt(*object, "isa") : std::string_view{};
  }

  // The name of the owner of a configuration list at `k`; the project goes
  // by the project's name.
  std::string_view ownerName(std::size_t k) const {
    return roleOf(classAt(k)) == Role::Project ? std::string_view(projectName_) : nameOf(k);
  }

  // What a build file or a list names after the object at `k`: its name, the
  // class alone for a package reference, nothing for the others.
  std::string_view nameOf(std::size_t k) const {
    switch (kinds_[k]) {
      case Kind::Name:
        return comments_[k].text();
      case Kind::RemotePackage:
      case Kind::LocalPackage:
        return packageClassName(kinds_[k] == Kind::RemotePackage);
      default:
        return {};
    }
  }

  // Reads every object once, its own name and class, in the order the
  // objects lie in memory, which reads them far faster than in identifier
  // order; in batches, what the next batch writes to is fetched while this
  // one is read.
  // Returns the places of the objects in that order.
  LargeVector<std::uint32_t> readObjects(LargeVector<std::uint32_t>& classes) {
    const LargeVector<ObjectVisit> order = visitsInMemoryOrder(*objects_);
    LargeVector<std::uint32_t> places(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) places[j] = order[j].index;
    constexpr std::size_t kBatch = 16;
    for (std::size_t start = 0; start < order.size(); start += kBatch) {
      const std::size_t end = std::min(order.size(), start + kBatch);
      for (std::size_t j = end; j < std::min(order.size(), end + kBatch); ++j) {
        prefetch(&comments_[order[j].index]);
        prefetch(&classes[order[j].index]);
      }
      for (std::size_t j = start; j < end; ++j) {
        if (order[j].object != nullptr) nameObject(order[j].index, *order[j].object, classes);
      }
    }
    return places;
  }

  // The places of the objects `ids` names into `found`, those not found left
  // out, each noted in `ahead`; returns how many were found.
  std::size_t findMany(const std::string_view* ids, std::size_t count, std::uint32_t* found,
                       FoundAhead& ahead) const {
    index_->findMany({ids, count}, found);
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
      ahead.note(ids[k], found[k] == kNone ? FoundAhead::kNothing : found[k]);
      if (found[k] != kNone) found[total++] = found[k];
    }
    return total;
  }

  // Fetches what putComment reads for each of these objects: first their
  // comments, then the names and the objects those point at, each step for
  // all of them together.
  void fetchComments(const std::uint32_t* objects, std::size_t count) const {
    for (std::size_t k = 0; k < count; ++k) {
      prefetch(&comments_[objects[k]]);
      prefetch(&kinds_[objects[k]]);
    }
    std::array<std::uint32_t, 2 * 256> linked;
    std::size_t links = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t at = objects[k];
      const Comment& c = comments_[at];
      switch (kinds_[at]) {
        case Kind::Name:
        case Kind::RemotePackage:
        case Kind::LocalPackage:
          prefetch(c.data);
          break;
        case Kind::BuildFile:
          if (links + 2 > linked.size()) break;
          linked[links++] = c.first;
          if (c.second != kNone) linked[links++] = c.second;
          break;
        case Kind::List:
          if (links < linked.size()) linked[links++] = c.first;
          break;
        case Kind::Configuration:
          prefetch(c.data);
          if (links < linked.size()) linked[links++] = c.second;
          break;
        default:
          break;
      }
    }
    for (std::size_t k = 0; k < links; ++k) {
      prefetch(&comments_[linked[k]]);
      prefetch(&kinds_[linked[k]]);
    }
    for (std::size_t k = 0; k < links; ++k) {
      if (kinds_[linked[k]] == Kind::Name) prefetch(comments_[linked[k]].data);
    }
  }

  // The section of the class `isa`, made when it is new.
  std::uint32_t sectionOf(std::string_view isa) {
    // Objects of one class often come in a row.
    if (lastSection_ < sections_.size() && sections_[lastSection_].isa == isa) return lastSection_;
    const auto [at, isNew] =
        sectionIndex_.try_emplace(isa, static_cast<std::uint32_t>(sections_.size()));
    if (isNew) sections_.push_back({isa, isOneLineClass(isa, foldersInFull_), roleOf(isa), {}, 0});
    lastSection_ = at->second;
    return lastSection_;
  }

  // The object's own name, where it does not depend on other objects, and
  // its class. Notes the build files, phases, owners of configuration lists
  // and the other objects the later passes link.
  void nameObject(std::uint32_t k, const PlistDict& object, LargeVector<std::uint32_t>& classes) {
    const ObjectFields fields(object);
    if (fields.hasList) owners_.push_back(k);
    if (fields.isa.empty()) return;
    const std::uint32_t section = sectionOf(fields.isa);
    classes[k] = section;
    ++sections_[section].counted;
    const Role role = sections_[section].role;
    switch (role) {
      case Role::BuildFile:
        kinds_[k] = Kind::Unlinked;
        buildFiles_.push_back(BuildFileReference::of(k, fields.fileRef));
        return;
      case Role::List:
        lists_.push_back(k);
        anyDefaultVisible_ = anyDefaultVisible_ || fields.hasDefaultVisible;
        return;
      case Role::RemotePackage:
        kinds_[k] = Kind::RemotePackage;
        comments_[k] = Comment::of(repositoryName(fields.repositoryURL));
        return;
      case Role::LocalPackage:
        kinds_[k] = Kind::LocalPackage;
        comments_[k] = Comment::of(localPackageName(fields));
        return;
      case Role::Phase:
        phases_.push_back(k);
        anyActionMask_ = anyActionMask_ || fields.hasActionMask;
        break;
      case Role::Target:
        targets_.push_back(k);
        break;
      case Role::SynchronizedFolder:
        if (fields.hasExceptions) folders_.push_back(k);
        break;
      case Role::Exceptions:
        exceptionSets_.push_back(k);
        break;
      default:
        break;
    }
    const std::string_view name = ownName(role, fields);
    if (name.empty()) return;
    kinds_[k] = Kind::Name;
    comments_[k] = Comment::of(name);
  }

  // What each build file builds: its file, or its package product; kNone
  // when neither is known.
  void findBuildFileReferences() {
    constexpr std::size_t kBatch = 64;
    for (std::size_t start = 0; start < buildFiles_.size(); start += kBatch) {
      const std::size_t end = std::min(buildFiles_.size(), start + kBatch);
      std::array<std::string_view, kBatch> ids;
      std::array<std::uint32_t, kBatch> found;
      for (std::size_t j = start; j < end; ++j) ids[j - start] = buildFiles_[j].fileRef();
      index_->findMany({ids.data(), end - start}, found.data());
      for (std::size_t j = start; j < end; ++j) {
        const std::uint32_t k = buildFiles_[j].index;
        std::uint32_t reference = found[j - start];
        if (reference == kNone) {
          // No such file: the package product, read again (this is rare).
          reference = referenceOf(ObjectFields(*objects_->items[k].value.asDict()));
        }
        comments_[k].second = reference;
      }
    }
    buildFiles_ = {};
  }

  // Configuration lists are named after their owner, build files after their
  // file and the phase that holds them; the first owner or phase counts.
  void linkListsAndBuildFiles() {
    std::sort(owners_.begin(), owners_.end());
    for (std::uint32_t k : owners_) {
      const std::uint32_t at =
          index_->find(stringAt(*objects_->items[k].value.asDict(), "buildConfigurationList"));
      if (at != kNone && isUnnamed(kinds_[at])) {
        kinds_[at] = Kind::List;
        comments_[at] = {nullptr, k, kNone};
      }
    }
    std::sort(phases_.begin(), phases_.end());
    constexpr std::size_t kBatch = 64;
    std::array<std::string_view, kBatch> ids;
    std::array<std::uint32_t, kBatch> found;
    for (std::uint32_t k : phases_) {
      const PlistValue* files = objects_->items[k].value.asDict()->find("files");
      if (files == nullptr || files->asArray() == nullptr) continue;
      const std::span<const PlistValue> all = files->asArray()->elements();
      for (std::size_t start = 0; start < all.size(); start += kBatch) {
        const std::size_t end = std::min(all.size(), start + kBatch);
        for (std::size_t j = start; j < end; ++j) {
          ids[j - start] = all[j].isString() ? all[j].bytesView() : std::string_view{};
        }
        index_->findMany({ids.data(), end - start}, found.data());
        for (std::size_t j = start; j < end; ++j) {
          if (found[j - start] != kNone) prefetch(&comments_[found[j - start]]);
        }
        for (std::size_t j = start; j < end; ++j) {
          if (found[j - start] != kNone) linkBuildFile(k, found[j - start]);
        }
      }
    }
    owners_ = {};
    phases_ = {};
  }

  // Names the object `at`, listed by the phase `phase`, as a build file of
  // that phase, unless it is named already.
  void linkBuildFile(std::uint32_t phase, std::uint32_t at) {
    if (!isUnnamed(kinds_[at])) return;
    std::uint32_t reference = comments_[at].second;  // found already for a build file
    if (kinds_[at] == Kind::None) {
      const PlistDict* other = objects_->items[at].value.asDict();
      if (other == nullptr) return;
      reference = referenceOf(ObjectFields(*other));
    }
    kinds_[at] = Kind::BuildFile;
    comments_[at] = {nullptr, phase, reference};
  }

  // Every configuration of a list that has an owner, the first list in
  // identifier order counting.
  void nameConfigurationsByOwner() {
    std::sort(lists_.begin(), lists_.end());
    std::vector<bool> listed(objects_->size, false);
    for (std::uint32_t k : lists_) {
      const PlistValue* configurations =
          objects_->items[k].value.asDict()->find("buildConfigurations");
      if (configurations == nullptr || configurations->asArray() == nullptr) continue;
      const std::uint32_t owner = kinds_[k] == Kind::List ? comments_[k].first : kNone;
      for (const PlistValue& id : configurations->asArray()->elements()) {
        if (!id.isString()) continue;
        const std::uint32_t at = index_->find(id.bytesView());
        if (at == kNone || listed[at]) continue;
        listed[at] = true;
        if (owner == kNone || kinds_[at] != Kind::Name) continue;
        if (roleOf(classAt(at)) != Role::Configuration) continue;
        const std::string_view name = comments_[at].text();
        if (name.size() > UINT32_MAX) continue;
        kinds_[at] = Kind::Configuration;
        comments_[at] = {name.data(), static_cast<std::uint32_t>(name.size()), owner};
      }
    }
  }

  // The first index of `ids` (in identifier order) whose array `key` lists
  // each of `wanted`, kNone for those none lists.
  std::unordered_map<std::uint32_t, std::uint32_t> firstHolders(
      std::vector<std::uint32_t>& ids, std::string_view key,
      const std::vector<std::uint32_t>& wanted) const {
    std::unordered_map<std::uint32_t, std::uint32_t> holder;
    for (std::uint32_t k : wanted) holder.emplace(k, kNone);
    std::sort(ids.begin(), ids.end());
    for (std::uint32_t k : ids) {
      const PlistValue* list = objects_->items[k].value.asDict()->find(key);
      if (list == nullptr || list->asArray() == nullptr) continue;
      for (const PlistValue& id : list->asArray()->elements()) {
        if (!id.isString()) continue;
        const auto at = holder.find(index_->find(id.bytesView()));
        if (at != holder.end() && at->second == kNone) at->second = k;
      }
    }
    return holder;
  }

  // Each exception set after its folder, phase and target, where all three
  // (two for a set of build files) can be found.
  void nameExceptionSets() {
    if (exceptionSets_.empty()) return;
    const auto folderOf = firstHolders(folders_, "exceptions", exceptionSets_);
    std::vector<std::uint32_t> phases;
    for (std::uint32_t k : exceptionSets_) {
      const std::uint32_t phase =
          index_->find(stringAt(*objects_->items[k].value.asDict(), "buildPhase"));
      if (phase != kNone) phases.push_back(phase);
    }
    const auto targetOf = firstHolders(targets_, "buildPhases", phases);
    for (std::uint32_t k : exceptionSets_) {
      const std::uint32_t folder = folderOf.at(k);
      if (folder == kNone || kinds_[folder] != Kind::Name) continue;
      const PlistDict& set = *objects_->items[k].value.asDict();
      ExceptionNames names{comments_[folder].text(), {}, {}};
      std::uint32_t target = kNone;
      if (stringAt(set, "isa") == kBuildFileExceptions) {
        target = index_->find(stringAt(set, "target"));
      } else {
        const std::uint32_t phase = index_->find(stringAt(set, "buildPhase"));
        if (phase == kNone || !isBuildPhase(classAt(phase))) continue;
        names.phase = exceptionPhaseName(stringAt(*objects_->items[phase].value.asDict(), "name"),
                                         classAt(phase));
        if (names.phase.empty()) continue;
        const std::uint32_t owner = targetOf.at(phase);
        if (owner != kNone) target = owner;
      }
      if (target == kNone || !isTarget(classAt(target)) || kinds_[target] != Kind::Name) continue;
      names.target = comments_[target].text();
      kinds_[k] = Kind::Exceptions;
      comments_[k] = {nullptr, static_cast<std::uint32_t>(exceptionNames_.size()), 0};
      exceptionNames_.push_back(names);
    }
    exceptionSets_ = {};
    folders_ = {};
    targets_ = {};
  }

  // Objects in identifier order within their section, sections in the
  // rules' order; the objects without a class apart.
  void makeSections(const LargeVector<std::uint32_t>& classes) {
    for (Section& section : sections_) section.objects.reserve(section.counted);
    for (std::size_t k = 0; k < objects_->size; ++k) {
      if (classes[k] != kNone) {
        sections_[classes[k]].objects.push_back(static_cast<std::uint32_t>(k));
      } else if (!objects_->items[k].value.isNone()) {
        classless_.push_back(static_cast<std::uint32_t>(k));
      }
    }
    sectionIndex_ = {};
    std::sort(sections_.begin(), sections_.end(), [](const Section& a, const Section& b) {
      return sectionComesBefore(a.isa, b.isa);
    });
  }

  // What a build file builds: its file, or its package product; kNone when
  // neither is known.
  std::uint32_t referenceOf(const ObjectFields& buildFile) const {
    for (std::string_view id : {buildFile.fileRef, buildFile.productRef}) {
      const std::uint32_t at = index_->find(id);
      if (at != kNone) return at;
    }
    return kNone;
  }

  const PlistDict* objects_;
  std::string projectName_;  // a copy: the caller's text may be a temporary
  bool foldersInFull_;
  std::unique_ptr<IdentifierIndex> index_;  // none without an object table
  LargeVector<Comment> comments_;
  LargeVector<Kind> kinds_;
  // A build file and its "fileRef", in 16 bytes (a reference too long for
  // them counts as none).
  struct BuildFileReference {
    const char* data;
    std::uint32_t size;
    std::uint32_t index;
    static BuildFileReference of(std::uint32_t k, std::string_view fileRef) {
      if (fileRef.size() > UINT32_MAX) fileRef = {};
      return {fileRef.data(), static_cast<std::uint32_t>(fileRef.size()), k};
    }
    std::string_view fileRef() const { return {data, size}; }
  };
  std::vector<BuildFileReference> buildFiles_;
  std::vector<std::uint32_t> phases_;
  std::vector<std::uint32_t> owners_;
  std::vector<std::uint32_t> lists_;
  std::vector<std::uint32_t> targets_;
  std::vector<std::uint32_t> folders_;  // synchronized folders with exceptions
  std::vector<std::uint32_t> exceptionSets_;
  bool anyActionMask_ = false;
  bool anyDefaultVisible_ = false;
  std::vector<ExceptionNames> exceptionNames_;
  std::vector<Section> sections_;
  std::unordered_map<std::string_view, std::uint32_t, KeyedStringHash> sectionIndex_;
  std::uint32_t lastSection_ = kNone;
  std::vector<std::uint32_t> classless_;
};

// Xcode's layout for one writing of the document: the layout's comments,
// with what was looked up ahead of the writer kept for this writing alone.
class WritingLayout final : public TextLayout {
 public:
  explicit WritingLayout(const ProjectLayout& layout) : layout_(layout) {}

  const TextQuoting& quoting() const override { return xcodeQuoting(); }
  std::string_view leadingKey() const override { return kXcodeLeadingKey; }
  void annotate(PieceOutput& out, std::string_view key, std::string_view value) const override {
    layout_.annotate(out, key, value, ahead_);
  }
  void lookAhead(std::span<const PlistValue> elements) const override {
    layout_.lookAhead(elements, ahead_);
  }
  void lookAheadObjects(std::span<const std::uint32_t> objects) const {
    layout_.lookAheadObjects(objects, ahead_);
  }
  void putComment(PieceOutput& out, std::size_t index) const { layout_.putComment(out, index); }
  const ProjectLayout& layout() const { return layout_; }

 private:
  const ProjectLayout& layout_;
  // Filled by the look-ahead calls, which TextLayout makes const.
  mutable FoundAhead ahead_;
};

}  // namespace

struct XcodeProjectText::Prepared {
  const PlistDict* objects;
  ProjectLayout layout;
  Prepared(const PlistDict* table, std::string_view projectName, const XcodeSignals& signals)
      : objects(table), layout(table, projectName, signals) {}
};

namespace {

void putObject(PieceOutput& out, TextValueWriter& values, const PlistDict& objects,
               const WritingLayout& layout, std::size_t k, bool oneLine) {
  out.put("\t\t");
  values.putString(objects.items[k].key);
  layout.putComment(out, k);
  out.put(" = ");
  values.put(objects.items[k].value, 2, oneLine);
  out.put(";\n");
}

// How many objects of a section are looked ahead at a time.
constexpr std::size_t kObjectsAhead = 8;

// The object table in its sections.
void putObjects(PieceOutput& out, TextValueWriter& values, const PlistDict& objects,
                const WritingLayout& layout) {
  out.put("{\n");
  for (const Section& section : layout.layout().sections()) {
    putSectionStart(out, section.isa);
    // What the objects of the next batch need is fetched while those of
    // this one are written.
    const std::span<const std::uint32_t> all(section.objects);
    layout.lookAheadObjects(all.first(std::min(kObjectsAhead, all.size())));
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (k % kObjectsAhead == 0 && k + kObjectsAhead < all.size()) {
        const std::size_t next = k + kObjectsAhead;
        layout.lookAheadObjects(all.subspan(next, std::min(kObjectsAhead, all.size() - next)));
      }
      putObject(out, values, objects, layout, all[k], section.oneLine);
    }
    putSectionEnd(out, section.isa);
  }
  for (std::size_t k : layout.layout().classless()) putObject(out, values, objects, layout, k, false);
  out.put("\t}");
}

// Keeps what it is given in one growing block of large pages while the whole
// stays within `limit` bytes; past that it lets the block go and only counts.
struct MemorySink final : ByteSink {
  FileBytes& bytes;
  std::uint64_t limit;
  std::uint64_t total = 0;
  MemorySink(FileBytes& b, std::uint64_t l) : bytes(b), limit(l) {}
  bool overflowed() const { return total > limit; }
  std::string write(std::string_view piece) override {
    total += piece.size();
    if (overflowed()) {
      bytes = FileBytes();
      return {};
    }
    const std::size_t size = bytes.size();
    if (bytes.capacity() - size < piece.size()) {
      const std::size_t capacity = std::max(2 * bytes.capacity(), size + piece.size());
      if (!bytes.reserve(capacity, size)) throw std::bad_alloc();
    }
    std::memcpy(bytes.data() + size, piece.data(), piece.size());
    bytes.setSize(size + piece.size());
    return {};
  }
};

}  // namespace

XcodeProjectText::XcodeProjectText(const PlistValue& root, std::string_view projectName,
                                   std::size_t expectedSize)
    : root_(root), expectedSize_(expectedSize) {
  const PlistDict* top = root.asDict();
  const PlistValue* objects = top != nullptr ? top->find("objects") : nullptr;
  prepared_ = std::make_unique<Prepared>(objects != nullptr ? objects->asDict() : nullptr,
                                         projectName, xcodeSignalsOf(root));
}

XcodeProjectText::~XcodeProjectText() = default;

void XcodeProjectText::put(PieceOutput& out) const {
  const PlistDict* top = root_.asDict();
  const WritingLayout layout(prepared_->layout);
  if (top == nullptr) {
    putTextValue(out, root_, 0, false, TextLayout{});
    out.put('\n');
    return;
  }
  const PlistDict* table = prepared_->objects;
  TextValueWriter values(out, layout);
  out.put(kXcodeFirstLine);
  out.put("{\n");
  for (const PlistEntry& entry : top->entries()) {
    if (entry.value.isNone()) continue;
    out.put('\t');
    values.putString(entry.key);
    out.put(" = ");
    if (table != nullptr && entry.value.asDict() == table) {
      putObjects(out, values, *table, layout);
    } else if (entry.value.isString()) {
      values.putString(entry.value.bytesView());
      layout.annotate(out, entry.key, entry.value.bytesView());
    } else {
      values.put(entry.value, 1, false);
    }
    out.put(";\n");
  }
  out.put("}\n");
}

std::uint64_t XcodeProjectText::length() const {
  if (!isRendered_ && !length_) {
    FileBytes bytes;
    // A little over the guess, so a document that grew a little needs no copy.
    const std::size_t guess = expectedSize_ + expectedSize_ / 16;
    if (!bytes.reserve(std::max(guess, std::size_t{1} << 16), 0)) throw std::bad_alloc();
    // A document far larger than the one it replaces (names that many build
    // files repeat in their comments can make it so) is not held in memory:
    // it is counted here and rendered again as it is written.
    MemorySink sink(bytes, std::max<std::uint64_t>(4 * std::uint64_t{expectedSize_}, kKeptMin));
    PieceOutput out(sink);
    put(out);
    (void)out.finish();
    if (sink.overflowed()) {
      length_ = sink.total;
    } else {
      rendered_ = std::move(bytes);
      isRendered_ = true;
    }
  }
  return isRendered_ ? rendered_.size() : *length_;
}

std::string XcodeProjectText::write(ByteSink& sink) const {
  if (!isRendered_) {
    PieceOutput out(sink);
    put(out);
    return out.finish();
  }
  for (std::string_view rest = rendered_.view(); !rest.empty();) {
    const std::string_view piece = rest.substr(0, kPieceSize);
    if (std::string error = sink.write(piece); !error.empty()) return error;
    rest.remove_prefix(piece.size());
  }
  return {};
}

std::string writeXcodeProject(ByteSink& sink, const PlistValue& root,
                              std::string_view projectName) {
  return XcodeProjectText(root, projectName).write(sink);
}

}  // namespace fcl
