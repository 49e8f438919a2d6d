// Xcode's layout written: the objects named once before anything is written
// (object_names.h), then the sections walked in order. What to write comes
// from the rules (xcode_rules.cpp, with the map of the three files), which
// object an identifier names from the index (identifier_index.h); what is
// here besides is the order of the work, so that waits on memory overlap.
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
#include "project/object_names.h"
#include "project/objects.h"
#include "project/xcode_rules.h"

namespace fcl {

namespace {

// A rendered document up to this size is always kept for writing.
constexpr std::uint64_t kKeptMin = std::uint64_t{64} << 20;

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

// Xcode's layout of one document: the names of its objects, and the lookups
// and fetches that let the writer wait on memory as little as it can (the
// pass over all objects in the order they lie in memory, the identifier
// index built in that order, lookups made and fetched ahead of the writer).
class ProjectLayout final {
 public:
  ProjectLayout(const PlistDict* objects, std::string_view projectName,
                const XcodeSignals& signals)
      : objects_(objects), names_(objects, projectName, signals) {
    if (objects_ == nullptr) return;
    // The index enters the keys in the order the pass read the objects:
    // there, a key's bytes lie next to its object's.
    const LargeVector<std::uint32_t> order = readObjects();
    index_ = std::make_unique<IdentifierIndex>(*objects_, IndexKey::fresh(this), order);
    names_.link(*index_);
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
    names_.fetchComments(found.data(), findMany(ids.data(), count, found.data(), ahead));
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
    names_.fetchComments(found.data(), count);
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

  bool foldersInFull() const { return names_.foldersInFull(); }
  const std::vector<Section>& sections() const { return names_.sections(); }
  const std::vector<std::uint32_t>& classless() const { return names_.classless(); }
  void putComment(PieceOutput& out, std::size_t index) const { names_.putComment(out, index); }

 private:
  static constexpr std::uint32_t kNone = IdentifierIndex::kMissing;

  // Reads every object once, its own name and class, in the order the
  // objects lie in memory, which reads them far faster than in identifier
  // order; in batches, what the next batch writes to is fetched while this
  // one is read.
  // Returns the places of the objects in that order.
  LargeVector<std::uint32_t> readObjects() {
    const LargeVector<ObjectVisit> order = visitsInMemoryOrder(*objects_);
    LargeVector<std::uint32_t> places(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) places[j] = order[j].index;
    constexpr std::size_t kBatch = 16;
    for (std::size_t start = 0; start < order.size(); start += kBatch) {
      const std::size_t end = std::min(order.size(), start + kBatch);
      for (std::size_t j = end; j < std::min(order.size(), end + kBatch); ++j) {
        names_.fetchOwn(order[j].index);
      }
      for (std::size_t j = start; j < end; ++j) {
        if (order[j].object != nullptr) names_.nameOwn(order[j].index, *order[j].object);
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

  const PlistDict* objects_;
  ObjectNames names_;
  std::unique_ptr<IdentifierIndex> index_;  // none without an object table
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
  prepared_ = std::make_unique<Prepared>(dictField(top, "objects"), projectName,
                                         xcodeSignalsOf(root));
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
