#include "project/xcode_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/large_memory.h"
#include "plist/text_writer.h"

namespace fcl {

namespace {

constexpr std::string_view kExtension = ".xcodeproj";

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

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The first object version whose synchronized folders are written one key
// per line and whose exception sets are named after their folder.
constexpr std::int64_t kSynchronizedFoldersInFull = 77;

constexpr std::string_view kBuildFileExceptions = "PBXFileSystemSynchronizedBuildFileExceptionSet";
constexpr std::string_view kPhaseExceptions =
    "PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet";

// Classes whose objects Xcode writes on one line.
bool isOneLineClass(std::string_view isa, std::int64_t objectVersion) {
  if (isa == "PBXFileSystemSynchronizedRootGroup") return objectVersion < kSynchronizedFoldersInFull;
  return isa == "PBXBuildFile" || isa == "PBXFileReference";
}

bool isBuildPhase(std::string_view isa) {
  return startsWith(isa, "PBX") && endsWith(isa, "BuildPhase");
}

// Objects named by their name, else their path, else not at all.
bool isFileOrGroup(std::string_view isa) {
  return isa == "PBXFileReference" || isa == "PBXGroup" || isa == "PBXVariantGroup" ||
         isa == "XCVersionGroup" || isa == "PBXReferenceProxy" ||
         isa == "PBXFileSystemSynchronizedRootGroup";
}

bool isTarget(std::string_view isa) {
  return isa == "PBXNativeTarget" || isa == "PBXAggregateTarget" || isa == "PBXLegacyTarget";
}

// The last component of the URL (trailing slashes aside) less one extension:
// "Sparkle" for ".../Sparkle.git", "GRDB" for ".../GRDB.swift", "GRDB.swift"
// for ".../GRDB.swift.git"; a dot that starts the component is no extension.
std::string_view repositoryName(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const std::size_t slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot > 0) last.remove_suffix(last.size() - dot);
  return last;
}

// The name Xcode's editor shows for a build phase of class `isa` that has
// no name of its own; empty for the classes it has none for.
std::string_view editorPhaseName(std::string_view isa) {
  if (isa == "PBXSourcesBuildPhase") return "Compile Sources";
  if (isa == "PBXFrameworksBuildPhase") return "Link Binary With Libraries";
  if (isa == "PBXResourcesBuildPhase") return "Copy Bundle Resources";
  if (isa == "PBXHeadersBuildPhase") return "Headers";
  if (isa == "PBXCopyFilesBuildPhase") return "Copy Files";
  if (isa == "PBXShellScriptBuildPhase") return "Run Script";
  return {};
}

// The document's object version as a number: 0 when it is absent or no
// decimal number, capped far above any real version.
std::int64_t objectVersionOf(const PlistDict* top) {
  const PlistValue* v = top != nullptr ? top->find("objectVersion") : nullptr;
  if (v == nullptr) return 0;
  if (v->kind == PlistKind::Signed) return v->n.i;
  if (v->kind == PlistKind::Unsigned) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->n.u, INT32_MAX));
  const std::string_view text = v->isString() ? v->bytesView() : std::string_view{};
  if (text.empty()) return 0;
  std::int64_t version = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    version = std::min<std::int64_t>(version * 10 + (c - '0'), INT32_MAX);
  }
  return version;
}

// The eight bytes at `s`, the first in the lowest byte.
std::uint64_t loadEight(const unsigned char* s) {
  std::uint64_t x = 0;
  std::memcpy(&x, s, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int k = 0; k < 8; ++k) swapped = (swapped << 8) | ((x >> (8 * k)) & 0xFF);
    x = swapped;
  }
  return x;
}

// The eight upper-case hex digits at `s` as the number they spell, all
// eight bytes at once; false when any byte is not 0-9 or A-F.
bool hexEight(const unsigned char* s, std::uint64_t& value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  const std::uint64_t x = loadEight(s);
  // With every byte below 0x80, adding 0x80 - c sets a byte's top bit just
  // when the byte is at least c, and never carries into the next byte.
  auto atLeast = [&](unsigned char c) { return x + (0x80 - c) * kOnes; };
  const std::uint64_t digit = atLeast('0') & ~atLeast('9' + 1) & kHigh;
  const std::uint64_t letter = atLeast('A') & ~atLeast('F' + 1) & kHigh;
  if ((x & kHigh) != 0 || (digit | letter) != kHigh) return false;
  const std::uint64_t nibbles = (x & 0x0F * kOnes) + (letter >> 7) * 9;
  // Pairs of digits into bytes, pairs of bytes into 16 bits, then into 32.
  std::uint64_t v = ((nibbles & 0x000F000F000F000FULL) << 4) | ((nibbles >> 8) & 0x000F000F000F000FULL);
  v = ((v & 0x000000FF000000FFULL) << 8) | ((v >> 16) & 0x000000FF000000FFULL);
  value = ((v & 0xFFFF) << 16) | ((v >> 32) & 0xFFFF);
  return true;
}

// An identifier of 24 upper-case hex digits as the 96 bits they spell.
struct HexId {
  std::uint64_t high = 0;
  std::uint32_t low = 0;

  // False, with the fields unspecified, when `text` is no such identifier.
  bool pack(std::string_view text) {
    if (text.size() != 24) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::uint64_t first = 0, second = 0, third = 0;
    if (!hexEight(s, first) || !hexEight(s + 8, second) || !hexEight(s + 16, third)) return false;
    high = (first << 32) | second;
    low = static_cast<std::uint32_t>(third);
    return true;
  }
};

// The finishing steps of MurmurHash3: every bit of `h` moves every bit of
// the result.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// A secret key for the hash tables, new every run: a file cannot aim at
// slots whose places it cannot predict. Made of where the system put the
// table and the stack (both moved at random on every start) and the clock.
struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  explicit HashKey(const void* table) {
    const int local = 0;
    const auto ticks = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    k0 = mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table)) ^ ticks);
    k1 = mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local)) + k0);
  }
};

// SipHash-1-3 of `bytes` under `key`: without the key, no set of inputs can
// be made to share a value or a slot.
std::uint64_t keyedHash(std::string_view bytes, const HashKey& key) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
  auto round = [&] {
    v0 += v1;
    v1 = rotateLeft(v1, 13);
    v1 ^= v0;
    v0 = rotateLeft(v0, 32);
    v2 += v3;
    v3 = rotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotateLeft(v1, 17);
    v1 ^= v2;
    v2 = rotateLeft(v2, 32);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | p[k];
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t k = 0; k < left; ++k) last |= std::uint64_t{p[k]} << (8 * k);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// A class name's hash for the map of sections, under the same kind of key.
struct KeyedStringHash {
  HashKey key{this};
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(keyedHash(s, key));
  }
};

// 16 bytes: the identifier's bits and the object's index plus one (0 when
// the slot is empty).
struct HexSlot {
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  std::uint32_t indexPlusOne = 0;
};

// The strings of an object that its comment may come from, found in one
// pass over its entries.
struct ObjectFields {
  std::string_view isa, name, path, productName, repositoryURL, relativePath, fileRef,
      productRef;
  bool hasList = false;  // holds "buildConfigurationList", of any kind
  // Keys a newer Xcode leaves out at their default value.
  bool hasActionMask = false;      // "buildActionMask"
  bool hasDefaultVisible = false;  // "defaultConfigurationIsVisible"
  bool hasExceptions = false;      // "exceptions", of any kind

  explicit ObjectFields(const PlistDict& object) {
    for (const PlistEntry& entry : object.entries()) {
      const std::string_view key = entry.key;
      std::string_view* field = nullptr;
      switch (key.size()) {
        case 3:
          if (key == "isa") field = &isa;
          break;
        case 4:
          field = key == "name" ? &name : key == "path" ? &path : nullptr;
          break;
        case 7:
          if (key == "fileRef") field = &fileRef;
          break;
        case 10:
          if (key == "productRef") field = &productRef;
          if (key == "exceptions") hasExceptions = true;
          break;
        case 11:
          if (key == "productName") field = &productName;
          break;
        case 12:
          if (key == "relativePath") field = &relativePath;
          break;
        case 13:
          if (key == "repositoryURL") field = &repositoryURL;
          break;
        case 15:
          if (key == "buildActionMask") hasActionMask = true;
          break;
        case 22:
          if (key == "buildConfigurationList") hasList = true;
          break;
        case 29:
          if (key == "defaultConfigurationIsVisible") hasDefaultVisible = true;
          break;
        default:
          break;
      }
      if (field != nullptr && entry.value.isString()) *field = entry.value.bytesView();
    }
  }
};

// What the objects of a class are to their comments.
enum class Role : std::uint8_t {
  Other,  // named by their class
  BuildFile,
  Project,
  Phase,
  Target,
  Configuration,
  List,
  ProductDependency,
  RemotePackage,
  LocalPackage,
  FileOrGroup,
  SynchronizedFolder,
  Exceptions,
};

Role roleOf(std::string_view isa) {
  if (isa == "PBXBuildFile") return Role::BuildFile;
  if (isa == "PBXProject") return Role::Project;
  if (isBuildPhase(isa)) return Role::Phase;
  if (isTarget(isa)) return Role::Target;
  if (isa == "XCBuildConfiguration") return Role::Configuration;
  if (isa == "XCConfigurationList") return Role::List;
  if (isa == "XCSwiftPackageProductDependency") return Role::ProductDependency;
  if (isa == "XCRemoteSwiftPackageReference") return Role::RemotePackage;
  if (isa == "XCLocalSwiftPackageReference") return Role::LocalPackage;
  if (isa == "PBXFileSystemSynchronizedRootGroup") return Role::SynchronizedFolder;
  if (isFileOrGroup(isa)) return Role::FileOrGroup;
  if (isa == kBuildFileExceptions || isa == kPhaseExceptions) return Role::Exceptions;
  return Role::Other;
}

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
// were read, so this order reads them almost in sequence. A radix sort of
// the addresses less the lowest, eleven bits a pass.
LargeVector<ObjectVisit> visitsInMemoryOrder(const PlistDict& table) {
  LargeVector<ObjectVisit> visits(table.size);
  std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
  for (std::size_t k = 0; k < table.size; ++k) {
    const PlistEntry& item = table.items[k];
    const std::size_t keySize = std::min<std::size_t>(item.key.size(), UINT32_MAX);
    visits[k] = {item.value.asDict(), item.key.data(), static_cast<std::uint32_t>(keySize),
                 static_cast<std::uint32_t>(k)};
    lowest = std::min(lowest, visits[k].address());
    highest = std::max(highest, visits[k].address());
  }
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  LargeVector<ObjectVisit> other(table.size);
  std::vector<std::size_t> start(kBuckets);
  for (int shift = 0; shift < 64 && ((highest - lowest) >> shift) != 0; shift += kBits) {
    std::fill(start.begin(), start.end(), 0);
    auto bucket = [&](const ObjectVisit& v) {
      return ((v.address() - lowest) >> shift) & (kBuckets - 1);
    };
    for (const ObjectVisit& v : visits) ++start[bucket(v)];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (const ObjectVisit& v : visits) other[start[bucket(v)]++] = v;
    visits.swap(other);
  }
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
                std::int64_t objectVersion)
      : objects_(objects), projectName_(projectName), objectVersion_(objectVersion) {
    if (objects_ == nullptr) return;
    const std::size_t n = objects_->size;
    // The objects in the order they lie in memory, which reads them far
    // faster than in identifier order.
    LargeVector<ObjectVisit> visits = visitsInMemoryOrder(*objects_);
    LargeVector<std::uint32_t> classes(n, kNone);
    comments_.assign(n, Comment{});
    kinds_.assign(n, Kind::None);
    readObjects(visits, classes);
    visits = {};
    findBuildFileReferences();
    linkListsAndBuildFiles();
    if (objectVersion_ >= kSynchronizedFoldersInFull) {
      // The Xcode that leaves out these keys at their default also names each
      // configuration after its owner.
      if (!lists_.empty() && !anyDefaultVisible_ && !anyActionMask_) nameConfigurationsByOwner();
      nameExceptionSets();
    }
    lists_ = {};
    makeSections(classes);
  }

  // Looks up the identifiers among these array elements, notes what was
  // found in `ahead`, and fetches what their comments will read.
  void lookAhead(std::span<const PlistValue> elements, FoundAhead& ahead) const {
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
      const std::size_t size = v.n.length;
      if (size >= shortestKey_ && size <= longestKey_) ids[count++] = v.bytesView();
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
    if (value.size() < shortestKey_ || value.size() > longestKey_) return;
    if (key == "remoteGlobalIDString" || key == "TestTargetID") return;
    if (const FoundAhead::Entry* found = ahead.find(value); found != nullptr) {
      if (found->index != FoundAhead::kNothing) putComment(out, found->index);
      return;
    }
    putComment(out, indexOf(value));
  }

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
        out.put(" /* ");
        out.put(c.text());
        break;
      case Kind::RemotePackage:
      case Kind::LocalPackage:
        out.put(" /* ");
        out.put(packageClass(kinds_[index]));
        out.put(" \"");
        out.put(c.text());
        out.put('"');
        break;
      case Kind::BuildFile:
        out.put(" /* ");
        out.put(c.second == kNone ? std::string_view("(null)") : nameOf(c.second));
        out.put(" in ");
        out.put(nameOf(c.first));
        break;
      case Kind::List:
        out.put(" /* Build configuration list for ");
        putOwner(out, c.first);
        break;
      case Kind::Configuration:
        out.put(" /* ");
        out.put({c.data, c.first});
        out.put(" configuration for ");
        putOwner(out, c.second);
        break;
      case Kind::Exceptions: {
        const ExceptionNames& names = exceptionNames_[c.first];
        out.put(" /* Exceptions for \"");
        out.put(names.folder);
        out.put("\" folder in \"");
        if (!names.phase.empty()) {
          out.put(names.phase);
          out.put("\" phase from \"");
        }
        out.put(names.target);
        out.put("\" target");
        break;
      }
    }
    out.put(" */");
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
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

  static std::string_view packageClass(Kind kind) {
    return kind == Kind::RemotePackage ? "XCRemoteSwiftPackageReference"
                                       : "XCLocalSwiftPackageReference";
  }

  // The class of the object at `k`; empty when it has none.
  std::string_view classAt(std::size_t k) const {
    const PlistDict* object = objects_->items[k].value.asDict();
    return object != nullptr ? stringAt(*object, "isa") : std::string_view{};
  }

  // Writes `<class> "<name>"` for the owner of a configuration list at `k`;
  // the project goes by the project's name.
  void putOwner(PieceOutput& out, std::size_t k) const {
    const std::string_view isa = classAt(k);
    out.put(isa);
    out.put(" \"");
    out.put(isa == "PBXProject" ? std::string_view(projectName_) : nameOf(k));
    out.put('"');
  }

  // What a build file or a list names after the object at `k`: its name, the
  // class alone for a package reference, nothing for the others.
  std::string_view nameOf(std::size_t k) const {
    switch (kinds_[k]) {
      case Kind::Name:
        return comments_[k].text();
      case Kind::RemotePackage:
      case Kind::LocalPackage:
        return packageClass(kinds_[k]);
      default:
        return {};
    }
  }

  // Reads every object once, in memory order: names it (nameObject) and
  // enters its identifier in one of two hash tables from identifier to the
  // object's index, so that a reference costs one probe rather than a search
  // of the whole table.
  // Identifiers of 24 upper-case hex digits, as Xcode makes them, are kept
  // packed in their slot, so a lookup touches that slot and nothing else; a
  // slot of the other table holds the upper half of the key's hash and the
  // index plus one (0 when empty), and a match is checked against the key.
  void readObjects(const LargeVector<ObjectVisit>& order, LargeVector<std::uint32_t>& classes) {
    // With more objects than an index can count, indexOf searches the table.
    const bool indexed = objects_->size < UINT32_MAX;
    if (indexed) {
      // Seven slots for every five identifiers: a smaller table than the next
      // power of two, and a probe seldom goes past its first slot's line.
      hexSlots_.assign(objects_->size + objects_->size * 2 / 5 + 16, HexSlot{});
    }
    std::vector<std::uint32_t> others;
    // In batches: what the next batch reads is fetched while this one is
    // read, and this batch's slots are fetched together before the first is
    // filled. Taken in memory order, the objects' entries lie in sequence,
    // but their places in the table and in these arrays do not.
    constexpr std::size_t kBatch = 16;
    for (std::size_t start = 0; start < order.size(); start += kBatch) {
      const std::size_t end = std::min(order.size(), start + kBatch);
      for (std::size_t j = end; j < std::min(order.size(), end + kBatch); ++j) {
        prefetch(&comments_[order[j].index]);
        prefetch(&classes[order[j].index]);
      }
      std::array<HexId, kBatch> ids;
      std::array<std::size_t, kBatch> at;
      for (std::size_t j = start; j < end; ++j) {
        const ObjectVisit& v = order[j];
        const std::string_view key = v.keySize == UINT32_MAX ? objects_->items[v.index].key
                                                             : std::string_view(v.key, v.keySize);
        shortestKey_ = std::min(shortestKey_, key.size());
        longestKey_ = std::max(longestKey_, key.size());
        at[j - start] = SIZE_MAX;
        if (!indexed) continue;
        if (!ids[j - start].pack(key)) {
          others.push_back(v.index);
          continue;
        }
        at[j - start] = hexSlotOf(ids[j - start]);
        prefetch(&hexSlots_[at[j - start]]);
      }
      for (std::size_t j = start; j < end; ++j) {
        if (order[j].object != nullptr) nameObject(order[j].index, *order[j].object, classes);
      }
      for (std::size_t j = start; j < end; ++j) {
        std::size_t slot = at[j - start];
        if (slot == SIZE_MAX) continue;
        while (hexSlots_[slot].indexPlusOne != 0) slot = nextHexSlot(slot);
        hexSlots_[slot] = {ids[j - start].high, ids[j - start].low, order[j].index + 1};
      }
    }
    if (!indexed) return;
    slots_.assign(capacityFor(others.size()), 0);
    mask_ = slots_.size() - 1;
    for (std::uint32_t k : others) {
      const std::uint64_t hash = keyedHash(objects_->items[k].key, key_);
      std::size_t at = hash & mask_;
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = (hash & ~std::uint64_t{UINT32_MAX}) | (k + 1);
    }
  }

  static std::size_t capacityFor(std::size_t keys) {
    std::size_t capacity = 16;
    while (capacity < keys + keys / 2) capacity *= 2;
    return capacity;
  }

  // The first slot to probe for `id`: its hash scaled to the table's size.
  std::size_t hexSlotOf(const HexId& id) const {
    return static_cast<std::size_t>(((hexHash(id) >> 32) * hexSlots_.size()) >> 32);
  }
  std::size_t nextHexSlot(std::size_t at) const { return at + 1 == hexSlots_.size() ? 0 : at + 1; }

  // Each half is mixed with its own part of the key before they are put
  // together: halves combined first (by XOR, shifts or sums) give many
  // identifiers one combination, and so one slot, under any key.
  std::uint64_t hexHash(const HexId& id) const {
    return mix(mix(id.high ^ key_.k0) + rotateLeft(mix(std::uint64_t{id.low} ^ key_.k1), 32));
  }

  // The index of each object `ids` names, looked up as indexOf does, into
  // `indices` (kNone where there is none). Their slots are fetched together,
  // before the first is read: each lookup would otherwise wait for memory in
  // turn.
  void findEach(const std::string_view* ids, std::size_t count, std::uint32_t* indices) const {
    constexpr std::size_t kBatch = 16;
    for (std::size_t start = 0; start < count; start += kBatch) {
      const std::size_t end = std::min(count, start + kBatch);
      std::array<std::size_t, kBatch> at;
      std::array<HexId, kBatch> packed;
      for (std::size_t k = start; k < end; ++k) {
        at[k - start] = SIZE_MAX;
        if (hexSlots_.empty() || !packed[k - start].pack(ids[k])) continue;
        at[k - start] = hexSlotOf(packed[k - start]);
        prefetch(&hexSlots_[at[k - start]]);
      }
      for (std::size_t k = start; k < end; ++k) {
        const std::size_t index =
            at[k - start] == SIZE_MAX ? indexOf(ids[k]) : probe(packed[k - start], at[k - start]);
        indices[k] = index < objects_->size ? static_cast<std::uint32_t>(index) : kNone;
      }
    }
  }

  // The indices of the objects `ids` names into `found`, those not found
  // left out, each noted in `ahead`; returns how many were found.
  std::size_t findMany(const std::string_view* ids, std::size_t count, std::uint32_t* found,
                       FoundAhead& ahead) const {
    findEach(ids, count, found);
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
      ahead.note(ids[k], found[k] == kNone ? FoundAhead::kNothing : found[k]);
      if (found[k] != kNone) found[total++] = found[k];
    }
    return total;
  }

  static void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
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

  // The index of the packed identifier whose probe starts at slot `at`; the
  // table's size when absent.
  std::size_t probe(const HexId& packed, std::size_t at) const {
    for (; hexSlots_[at].indexPlusOne != 0; at = nextHexSlot(at)) {
      const HexSlot& slot = hexSlots_[at];
      if (slot.high == packed.high && slot.low == packed.low) return slot.indexPlusOne - 1;
    }
    return objects_->size;
  }

  // The index of the object `id` in the table; the table's size when absent.
  std::size_t indexOf(std::string_view id) const {
    if (hexSlots_.empty()) {
      const PlistEntry* at = objects_->findEntry(id);
      return at != nullptr ? static_cast<std::size_t>(at - objects_->items) : objects_->size;
    }
    HexId packed;
    if (packed.pack(id)) return probe(packed, hexSlotOf(packed));
    const std::uint64_t hash = keyedHash(id, key_);
    const std::uint64_t tag = hash & ~std::uint64_t{UINT32_MAX};
    for (std::size_t at = hash & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
      if ((slots_[at] & ~std::uint64_t{UINT32_MAX}) != tag) continue;
      const std::size_t k = (slots_[at] & UINT32_MAX) - 1;
      if (objects_->items[k].key == id) return k;
    }
    return objects_->size;
  }

  // The section of the class `isa`, made when it is new.
  std::uint32_t sectionOf(std::string_view isa) {
    // Objects of one class often come in a row.
    if (lastSection_ < sections_.size() && sections_[lastSection_].isa == isa) return lastSection_;
    const auto [at, isNew] =
        sectionIndex_.try_emplace(isa, static_cast<std::uint32_t>(sections_.size()));
    if (isNew) sections_.push_back({isa, isOneLineClass(isa, objectVersion_), roleOf(isa), {}, 0});
    lastSection_ = at->second;
    return lastSection_;
  }

  // The object's own name, where it does not depend on other objects, and
  // its class. Notes the build files, phases, owners of configuration lists
  // and the other objects the later passes link.
  void nameObject(std::uint32_t k, const PlistDict& object, LargeVector<std::uint32_t>& classes) {
    const ObjectFields fields(object);
    const std::string_view isa = fields.isa;
    if (fields.hasList) owners_.push_back(k);
    if (isa.empty()) return;
    const std::uint32_t section = sectionOf(isa);
    classes[k] = section;
    ++sections_[section].counted;
    std::string_view name;
    switch (sections_[section].role) {
      case Role::BuildFile:
        kinds_[k] = Kind::Unlinked;
        buildFiles_.push_back(BuildFileReference::of(k, fields.fileRef));
        return;
      case Role::List:
        lists_.push_back(k);
        anyDefaultVisible_ = anyDefaultVisible_ || fields.hasDefaultVisible;
        return;
      case Role::Project:
        name = "Project object";
        break;
      case Role::Phase:
        phases_.push_back(k);
        anyActionMask_ = anyActionMask_ || fields.hasActionMask;
        name = fields.name;
        if (name.empty()) name = isa.substr(3, isa.size() - 3 - 10);
        break;
      case Role::Target:
        targets_.push_back(k);
        name = fields.name;
        break;
      case Role::Configuration:
        name = fields.name;
        break;
      case Role::ProductDependency:
        // A package plugin is shown without its "plugin:" prefix.
        name = fields.productName;
        if (startsWith(name, "plugin:")) name.remove_prefix(7);
        break;
      case Role::RemotePackage:
        kinds_[k] = Kind::RemotePackage;
        comments_[k] = Comment::of(repositoryName(fields.repositoryURL));
        return;
      case Role::LocalPackage:
        kinds_[k] = Kind::LocalPackage;
        comments_[k] = Comment::of(fields.relativePath);
        return;
      case Role::SynchronizedFolder:
        if (fields.hasExceptions) folders_.push_back(k);
        [[fallthrough]];
      case Role::FileOrGroup:
        name = fields.name;
        if (name.empty()) name = fields.path;
        break;
      case Role::Exceptions:
        exceptionSets_.push_back(k);
        name = isa;
        break;
      case Role::Other:
        name = isa;
        break;
    }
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
      findEach(ids.data(), end - start, found.data());
      for (std::size_t j = start; j < end; ++j) {
        const std::uint32_t k = buildFiles_[j].index;
        std::uint32_t reference = found[j - start];
        if (reference == kNone) {
          // No such file: the package product, read again (this is rare).
          reference = static_cast<std::uint32_t>(
              referenceOf(ObjectFields(*objects_->items[k].value.asDict())));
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
      const std::size_t at =
          indexOf(stringAt(*objects_->items[k].value.asDict(), "buildConfigurationList"));
      if (at < objects_->size && isUnnamed(kinds_[at])) {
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
        findEach(ids.data(), end - start, found.data());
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
  void linkBuildFile(std::uint32_t phase, std::size_t at) {
    if (!isUnnamed(kinds_[at])) return;
    std::uint32_t reference = comments_[at].second;  // found already for a build file
    if (kinds_[at] == Kind::None) {
      const PlistDict* other = objects_->items[at].value.asDict();
      if (other == nullptr) return;
      reference = static_cast<std::uint32_t>(referenceOf(ObjectFields(*other)));
    }
    kinds_[at] = Kind::BuildFile;
    comments_[at] = {nullptr, phase, reference};
  }

  // "Debug configuration for PBXNativeTarget "App"": every configuration of
  // a list that has an owner, the first list in identifier order counting.
  void nameConfigurationsByOwner() {
    std::sort(lists_.begin(), lists_.end());
    std::vector<bool> listed(objects_->size, false);
    for (std::uint32_t k : lists_) {
      const PlistValue* configurations = objects_->items[k].value.asDict()->find("buildConfigurations");
      if (configurations == nullptr || configurations->asArray() == nullptr) continue;
      const std::uint32_t owner = kinds_[k] == Kind::List ? comments_[k].first : kNone;
      for (const PlistValue& id : configurations->asArray()->elements()) {
        if (!id.isString()) continue;
        const std::size_t at = indexOf(id.bytesView());
        if (at == objects_->size || listed[at]) continue;
        listed[at] = true;
        if (owner == kNone || kinds_[at] != Kind::Name) continue;
        if (classAt(at) != "XCBuildConfiguration") continue;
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
        const auto at = holder.find(static_cast<std::uint32_t>(indexOf(id.bytesView())));
        if (at != holder.end() && at->second == kNone) at->second = k;
      }
    }
    return holder;
  }

  // "Exceptions for "Sources" folder in "App" target", and with the phase
  // for a set of phase members; a set whose folder, phase or target cannot
  // be found keeps its class name.
  void nameExceptionSets() {
    if (exceptionSets_.empty()) return;
    const auto folderOf = firstHolders(folders_, "exceptions", exceptionSets_);
    std::vector<std::uint32_t> phases;
    for (std::uint32_t k : exceptionSets_) {
      const std::size_t phase = indexOf(stringAt(*objects_->items[k].value.asDict(), "buildPhase"));
      if (phase < objects_->size) phases.push_back(static_cast<std::uint32_t>(phase));
    }
    const auto targetOf = firstHolders(targets_, "buildPhases", phases);
    for (std::uint32_t k : exceptionSets_) {
      const std::uint32_t folder = folderOf.at(k);
      if (folder == kNone || kinds_[folder] != Kind::Name) continue;
      const PlistDict& set = *objects_->items[k].value.asDict();
      ExceptionNames names{comments_[folder].text(), {}, {}};
      std::size_t target = objects_->size;
      if (stringAt(set, "isa") == kBuildFileExceptions) {
        target = indexOf(stringAt(set, "target"));
      } else {
        const std::size_t phase = indexOf(stringAt(set, "buildPhase"));
        if (phase == objects_->size || !isBuildPhase(classAt(phase))) continue;
        names.phase = stringAt(*objects_->items[phase].value.asDict(), "name");
        if (names.phase.empty()) names.phase = editorPhaseName(classAt(phase));
        if (names.phase.empty()) continue;
        const std::uint32_t owner = targetOf.at(static_cast<std::uint32_t>(phase));
        if (owner != kNone) target = owner;
      }
      if (target == objects_->size || !isTarget(classAt(target)) || kinds_[target] != Kind::Name) {
        continue;
      }
      names.target = comments_[target].text();
      kinds_[k] = Kind::Exceptions;
      comments_[k] = {nullptr, static_cast<std::uint32_t>(exceptionNames_.size()), 0};
      exceptionNames_.push_back(names);
    }
    exceptionSets_ = {};
    folders_ = {};
    targets_ = {};
  }

  // Objects in identifier order within their section, sections in the byte
  // order of their classes; the objects without a class apart.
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
    std::sort(sections_.begin(), sections_.end(),
              [](const Section& a, const Section& b) { return a.isa < b.isa; });
  }

  // What a build file builds: its file, or its package product; kNone when neither is known.
  std::size_t referenceOf(const ObjectFields& buildFile) const {
    for (std::string_view id : {buildFile.fileRef, buildFile.productRef}) {
      const std::size_t at = indexOf(id);
      if (at < objects_->size) return at;
    }
    return kNone;
  }

  const PlistDict* objects_;
  std::string projectName_;  // a copy: the caller's text may be a temporary
  LargeVector<Comment> comments_;
  LargeVector<Kind> kinds_;
  LargeVector<HexSlot> hexSlots_;
  HashKey key_{this};
  LargeVector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t shortestKey_ = SIZE_MAX;
  std::size_t longestKey_ = 0;
  std::int64_t objectVersion_;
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

  std::string_view leadingKey() const override { return "isa"; }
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
  Prepared(const PlistDict* table, std::string_view projectName, std::int64_t objectVersion)
      : objects(table), layout(table, projectName, objectVersion) {}
};

namespace {

void putObject(PieceOutput& out, TextValueWriter& values, const PlistDict& objects,
               const WritingLayout& layout, std::size_t k, bool oneLine) {
  out.put("\t\t");
  putTextString(out, objects.items[k].key);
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
    out.put("\n/* Begin ");
    out.put(section.isa);
    out.put(" section */\n");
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
    out.put("/* End ");
    out.put(section.isa);
    out.put(" section */\n");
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
                                         projectName, objectVersionOf(top));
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
  out.put("// !$*UTF8*$!\n{\n");
  for (const PlistEntry& entry : top->entries()) {
    if (entry.value.isNone()) continue;
    out.put('\t');
    putTextString(out, entry.key);
    out.put(" = ");
    if (table != nullptr && entry.value.asDict() == table) {
      putObjects(out, values, *table, layout);
    } else if (entry.value.isString()) {
      putTextString(out, entry.value.bytesView());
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

std::string projectNameOf(std::string_view pbxprojPath) {
  std::string_view folder = pbxprojPath;
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash);
  const std::size_t parent = folder.rfind('/');
  if (parent != std::string_view::npos) folder.remove_prefix(parent + 1);
  if (endsWith(folder, kExtension)) folder.remove_suffix(kExtension.size());
  return std::string(folder);
}

std::string writeXcodeProject(ByteSink& sink, const PlistValue& root,
                              std::string_view projectName) {
  return XcodeProjectText(root, projectName).write(sink);
}

}  // namespace fcl
