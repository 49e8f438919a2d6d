#include "project/object_names.h"

#include <algorithm>
#include <array>

#include "os/prefetch.h"
#include "project/objects.h"

namespace fcl {

ObjectNames::ObjectNames(const PlistDict* objects, std::string_view projectName,
                         const XcodeSignals& signals)
    : objects_(objects),
      projectName_(projectName),
      foldersInFull_(writesFoldersInFull(signals)),
      signals_(signals) {
  if (objects_ == nullptr) return;
  const std::size_t n = objects_->size;
  classes_.assign(n, kNone);
  comments_.assign(n, Comment{});
  kinds_.assign(n, Kind::None);
}

void ObjectNames::fetchOwn(std::uint32_t k) const {
  prefetch(&comments_[k]);
  prefetch(&classes_[k]);
}

void ObjectNames::link(const IdentifierIndex& index) {
  if (objects_ == nullptr) return;
  index_ = &index;
  findBuildFileReferences();
  linkListsAndBuildFiles();
  if (namesConfigurationsByOwner(signals_, !lists_.empty(), anyDefaultVisible_, anyActionMask_)) {
    nameConfigurationsByOwner();
  }
  if (foldersInFull_) nameExceptionSets();
  lists_ = {};
  makeSections();
  classes_ = {};
  index_ = nullptr;
}

// The class of the object at `k`; empty when it has none.
std::string_view ObjectNames::classAt(std::size_t k) const {
  const PlistDict* object = objects_->items[k].value.asDict();
  return stringField(object, "isa");
}

// The name of the owner of a configuration list at `k`; the project goes
// by the project's name.
std::string_view ObjectNames::ownerName(std::size_t k) const {
  return roleOf(classAt(k)) == Role::Project ? std::string_view(projectName_) : nameOf(k);
}

// What a build file or a list names after the object at `k`: its name, the
// class alone for a package reference, nothing for the others.
std::string_view ObjectNames::nameOf(std::size_t k) const {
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

// Fetches what putComment reads for each of these objects: first their
// comments, then the names and the objects those point at, each step for
// all of them together.
void ObjectNames::fetchComments(const std::uint32_t* objects, std::size_t count) const {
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
std::uint32_t ObjectNames::sectionOf(std::string_view isa) {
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
void ObjectNames::nameOwn(std::uint32_t k, const PlistDict& object) {
  const ObjectFields fields(object);
  if (fields.hasList) owners_.push_back(k);
  if (fields.isa.empty()) return;
  const std::uint32_t section = sectionOf(fields.isa);
  classes_[k] = section;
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
void ObjectNames::findBuildFileReferences() {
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
void ObjectNames::linkListsAndBuildFiles() {
  std::sort(owners_.begin(), owners_.end());
  for (std::uint32_t k : owners_) {
    const std::uint32_t at =
        index_->find(stringField(objects_->items[k].value.asDict(), "buildConfigurationList"));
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
    const PlistArray* files = arrayField(objects_->items[k].value.asDict(), "files");
    if (files == nullptr) continue;
    const std::span<const PlistValue> all = files->elements();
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
void ObjectNames::linkBuildFile(std::uint32_t phase, std::uint32_t at) {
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
void ObjectNames::nameConfigurationsByOwner() {
  std::sort(lists_.begin(), lists_.end());
  std::vector<bool> listed(objects_->size, false);
  for (std::uint32_t k : lists_) {
    const PlistArray* configurations =
        arrayField(objects_->items[k].value.asDict(), "buildConfigurations");
    if (configurations == nullptr) continue;
    const std::uint32_t owner = kinds_[k] == Kind::List ? comments_[k].first : kNone;
    for (const PlistValue& id : configurations->elements()) {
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
std::unordered_map<std::uint32_t, std::uint32_t> ObjectNames::firstHolders(
    std::vector<std::uint32_t>& ids, std::string_view key,
    const std::vector<std::uint32_t>& wanted) const {
  std::unordered_map<std::uint32_t, std::uint32_t> holder;
  for (std::uint32_t k : wanted) holder.emplace(k, kNone);
  std::sort(ids.begin(), ids.end());
  for (std::uint32_t k : ids) {
    const PlistArray* list = arrayField(objects_->items[k].value.asDict(), key);
    if (list == nullptr) continue;
    for (const PlistValue& id : list->elements()) {
      if (!id.isString()) continue;
      const auto at = holder.find(index_->find(id.bytesView()));
      if (at != holder.end() && at->second == kNone) at->second = k;
    }
  }
  return holder;
}

// Each exception set after its folder, phase and target, where all three
// (two for a set of build files) can be found.
void ObjectNames::nameExceptionSets() {
  if (exceptionSets_.empty()) return;
  const auto folderOf = firstHolders(folders_, "exceptions", exceptionSets_);
  std::vector<std::uint32_t> phases;
  for (std::uint32_t k : exceptionSets_) {
    const std::uint32_t phase =
        index_->find(stringField(objects_->items[k].value.asDict(), "buildPhase"));
    if (phase != kNone) phases.push_back(phase);
  }
  const auto targetOf = firstHolders(targets_, "buildPhases", phases);
  for (std::uint32_t k : exceptionSets_) {
    const std::uint32_t folder = folderOf.at(k);
    if (folder == kNone || kinds_[folder] != Kind::Name) continue;
    const PlistDict& set = *objects_->items[k].value.asDict();
    ExceptionNames names{comments_[folder].text(), {}, {}};
    std::uint32_t target = kNone;
    if (stringField(&set, "isa") == kBuildFileExceptions) {
      target = index_->find(stringField(&set, "target"));
    } else {
      const std::uint32_t phase = index_->find(stringField(&set, "buildPhase"));
      if (phase == kNone || !isBuildPhase(classAt(phase))) continue;
      names.phase = exceptionPhaseName(stringField(objects_->items[phase].value.asDict(), "name"),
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
void ObjectNames::makeSections() {
  for (Section& section : sections_) section.objects.reserve(section.counted);
  for (std::size_t k = 0; k < objects_->size; ++k) {
    if (classes_[k] != kNone) {
      sections_[classes_[k]].objects.push_back(static_cast<std::uint32_t>(k));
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
std::uint32_t ObjectNames::referenceOf(const ObjectFields& buildFile) const {
  for (std::string_view id : {buildFile.fileRef, buildFile.productRef}) {
    const std::uint32_t at = index_->find(id);
    if (at != kNone) return at;
  }
  return kNone;
}

// Writes " /* name */" for the object at `index` of the table; nothing for none.
void ObjectNames::putComment(PieceOutput& out, std::size_t index) const {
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

}  // namespace fcl
