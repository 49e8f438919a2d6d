// The names Xcode writes in comments after the identifiers of objects, found
// for all objects before anything is written: each object's own name (the
// rules of xcode_rules.h), and the names put together from others' (a build
// file after its file and the phase that lists it, a configuration list
// after its owner, a configuration after its list's owner, an exception set
// after its folder, phase and target). The passes here read as those rules,
// over the identifier index's find and findMany; the order of the work, so
// that waits on memory overlap, is the writer's (xcode_writer.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/large_memory.h"
#include "plist/piece_output.h"
#include "plist/plist.h"
#include "project/identifier_index.h"
#include "project/xcode_rules.h"

namespace fcl {

// The layout's tables grow with the object table; on large pages their first
// touch costs a few page faults instead of thousands.
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// A class name's hash for the map of sections, under a key of its own.
struct KeyedStringHash {
  IndexKey key = IndexKey::fresh(this);
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(keyedHash(s, key));
  }
};

// The objects of one class, written in one section.
struct Section {
  std::string_view isa;
  bool oneLine;
  Role role;
  std::vector<std::uint32_t> objects;
  std::size_t counted = 0;  // objects seen of the class, before `objects` is filled
};

// The name of every object: either a string of the tree (or a fixed text),
// or a link to the objects whose names make it up. Comments are put together
// as they are written, so a name many build files share is kept once.
class ObjectNames final {
 public:
  static constexpr std::uint32_t kNone = IdentifierIndex::kMissing;

  // Names nothing yet; `objects` may be nullptr (a document without a table).
  ObjectNames(const PlistDict* objects, std::string_view projectName,
              const XcodeSignals& signals);

  // The first pass, once for each object, in any order: the object's own
  // name, where it does not depend on other objects, and its class. Notes
  // the build files, phases, owners of configuration lists and the other
  // objects that link() names.
  void nameOwn(std::uint32_t k, const PlistDict& object);
  // Fetches what nameOwn(k, ...) writes to.
  void fetchOwn(std::uint32_t k) const;
  // Then, once: the names made of other objects' names, and the sections.
  void link(const IdentifierIndex& index);

  bool foldersInFull() const { return foldersInFull_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<std::uint32_t>& classless() const { return classless_; }

  // Writes " /* name */" for the object at `index` of the table; nothing for none.
  void putComment(PieceOutput& out, std::size_t index) const;
  // Fetches what putComment reads for each of these objects: first their
  // comments, then the names and the objects those point at, each step for
  // all of them together.
  void fetchComments(const std::uint32_t* objects, std::size_t count) const;

 private:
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


  // What an object's comment is made of, by its kind:
  //   Name, RemotePackage, LocalPackage: the name, its bytes at `data`, its
  //     length in `first` (low half) and `second` (high half), by of() and text();
  //   BuildFile: `first`, the phase that lists it; `second`, its file or
  //     package product (kNone when neither is known);
  //   Unlinked: a build file in no phase yet: `second` as for BuildFile;
  //   List: `first`, the owner of the configuration list;
  //   Configuration: its own name, `data` and `first` (its length); `second`,
  //     the owner of the list that holds it;
  //   Exceptions: `first`, its entry in exceptionNames_;
  //   None: nothing.
  struct Comment {
    const char* data = nullptr;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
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

  // The passes, each with its rule where it is defined.
  std::string_view classAt(std::size_t k) const;
  std::string_view ownerName(std::size_t k) const;
  std::string_view nameOf(std::size_t k) const;
  std::uint32_t sectionOf(std::string_view isa);
  void findBuildFileReferences();
  void linkListsAndBuildFiles();
  void linkBuildFile(std::uint32_t phase, std::uint32_t at);
  void nameConfigurationsByOwner();
  std::unordered_map<std::uint32_t, std::uint32_t> firstHolders(
      std::vector<std::uint32_t>& ids, std::string_view key,
      const std::vector<std::uint32_t>& wanted) const;
  void nameExceptionSets();
  void makeSections();
  std::uint32_t referenceOf(const ObjectFields& buildFile) const;

  const PlistDict* objects_;
  std::string projectName_;  // a copy: the caller's text may be a temporary
  bool foldersInFull_;
  XcodeSignals signals_;
  const IdentifierIndex* index_ = nullptr;  // the writer's, while link() runs
  LargeVector<std::uint32_t> classes_;     // each object's section, until link() is done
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

}  // namespace fcl
