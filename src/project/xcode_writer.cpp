#include "project/xcode_writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "plist/text_writer.h"

namespace fcl {

namespace {

constexpr std::string_view kExtension = ".xcodeproj";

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

// Classes whose objects Xcode writes on one line.
bool isOneLineClass(std::string_view isa) {
  return isa == "PBXBuildFile" || isa == "PBXFileReference" ||
         isa == "PBXFileSystemSynchronizedRootGroup";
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

// "Sparkle" for "https://github.com/sparkle-project/Sparkle.git".
std::string_view repositoryName(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (endsWith(url, ".git")) url.remove_suffix(4);
  const std::size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

// The object table with the comment Xcode writes after each identifier,
// worked out once for all objects before anything is written.
class ProjectLayout final : public TextLayout {
 public:
  ProjectLayout(const PlistDict* objects, std::string_view projectName) : objects_(objects) {
    if (objects_ == nullptr) return;
    indexIdentifiers();
    names_.resize(objects_->size);
    links_.assign(objects_->size, Linked{Link::None, kNone, kNone});
    nameObjects();
    linkListsAndBuildFiles();
    writeComments(projectName);
    names_ = {};
    links_ = {};
  }

  std::string_view leadingKey() const override { return "isa"; }

  // Looks the identifier up once, on the first pass over the document; later
  // passes make the same calls in the same order and take the answers back
  // from the record in sequence.
  std::string_view annotation(std::string_view key, std::string_view value) const override {
    if (value.size() < shortestKey_ || value.size() > longestKey_) return {};
    if (key == "remoteGlobalIDString" || key == "TestTargetID") return {};
    if (cursor_ < record_.size()) return comment(record_[cursor_++]);
    const std::size_t k = indexOf(value);
    record_.push_back(static_cast<std::uint32_t>(k < objects_->size ? k : objects_->size));
    ++cursor_;
    return k < objects_->size ? comment(k) : std::string_view{};
  }

  // Starts a pass over the document: annotation() replays its record from the start.
  void rewind() const { cursor_ = 0; }

  // " /* name */" for the object at `index` of the table; empty for none.
  std::string_view comment(std::size_t index) const {
    if (index >= objects_->size) return {};
    return std::string_view(text_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  enum class Link : std::uint8_t { None, BuildFile, List };

  // A hash table from identifier to the object's index, so that a reference
  // costs one probe rather than a search of the whole table. A slot holds the
  // upper half of the identifier's hash and the index plus one; 0 when empty.
  void indexIdentifiers() {
    const std::size_t n = objects_->size;
    if (n >= UINT32_MAX) return;  // indexOf searches the table instead
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view key = objects_->items[k].key;
      shortestKey_ = std::min(shortestKey_, key.size());
      longestKey_ = std::max(longestKey_, key.size());
      const std::uint64_t hash = std::hash<std::string_view>{}(key);
      std::size_t at = hash & mask_;
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = (hash & ~std::uint64_t{UINT32_MAX}) | (k + 1);
    }
  }

  // The index of the object `id` in the table; the table's size when absent.
  std::size_t indexOf(std::string_view id) const {
    if (slots_.empty()) {
      const PlistEntry* at = objects_->findEntry(id);
      return at != nullptr ? static_cast<std::size_t>(at - objects_->items) : objects_->size;
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(id);
    const std::uint64_t tag = hash & ~std::uint64_t{UINT32_MAX};
    for (std::size_t at = hash & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
      if ((slots_[at] & ~std::uint64_t{UINT32_MAX}) != tag) continue;
      const std::size_t k = (slots_[at] & UINT32_MAX) - 1;
      if (objects_->items[k].key == id) return k;
    }
    return objects_->size;
  }

  // Every object's own name, where it does not depend on other objects.
  void nameObjects() {
    for (std::size_t k = 0; k < objects_->size; ++k) {
      const PlistDict* object = objects_->items[k].value.asDict();
      if (object == nullptr) continue;
      const std::string_view isa = stringAt(*object, "isa");
      Name& name = names_[k];
      if (isa.empty() || isa == "PBXBuildFile" || isa == "XCConfigurationList") continue;
      if (isa == "PBXProject") {
        name.text = "Project object";
      } else if (isBuildPhase(isa)) {
        name.text = stringAt(*object, "name");
        if (name.text.empty()) name.text = isa.substr(3, isa.size() - 3 - 10);
      } else if (isTarget(isa) || isa == "XCBuildConfiguration") {
        name.text = stringAt(*object, "name");
      } else if (isa == "XCSwiftPackageProductDependency") {
        // A package plugin is shown without its "plugin:" prefix.
        name.text = stringAt(*object, "productName");
        if (startsWith(name.text, "plugin:")) name.text.remove_prefix(7);
      } else if (isa == "XCRemoteSwiftPackageReference") {
        name = {isa, repositoryName(stringAt(*object, "repositoryURL"))};
      } else if (isa == "XCLocalSwiftPackageReference") {
        name = {isa, stringAt(*object, "relativePath")};
      } else if (isFileOrGroup(isa)) {
        name.text = stringAt(*object, "name");
        if (name.text.empty()) name.text = stringAt(*object, "path");
      } else {
        name.text = isa;
      }
    }
  }

  // Configuration lists are named after their owner, build files after their
  // file and the phase that holds them; the first owner or phase counts.
  void linkListsAndBuildFiles() {
    for (std::size_t k = 0; k < objects_->size; ++k) {
      const PlistDict* object = objects_->items[k].value.asDict();
      if (object == nullptr) continue;
      const std::string_view isa = stringAt(*object, "isa");
      if (const std::string_view list = stringAt(*object, "buildConfigurationList");
          !list.empty()) {
        const std::size_t at = indexOf(list);
        if (at < objects_->size && names_[at].empty() && links_[at].kind == Link::None) {
          links_[at] = {Link::List, static_cast<std::uint32_t>(k), kNone};
        }
      }
      if (!isBuildPhase(isa)) continue;
      const PlistValue* files = object->find("files");
      if (files == nullptr || files->asArray() == nullptr) continue;
      for (const PlistValue& file : files->asArray()->elements()) {
        if (!file.isString()) continue;
        const std::size_t at = indexOf(file.bytesView());
        if (at == objects_->size || !names_[at].empty() || links_[at].kind != Link::None) continue;
        const PlistDict* buildFile = objects_->items[at].value.asDict();
        if (buildFile == nullptr) continue;
        links_[at] = {Link::BuildFile, static_cast<std::uint32_t>(k),
                      static_cast<std::uint32_t>(referenceOf(*buildFile))};
      }
    }
  }

  // What a build file builds: its file, or its package product; kNone when neither is known.
  std::size_t referenceOf(const PlistDict& buildFile) const {
    for (std::string_view key : {"fileRef", "productRef"}) {
      const std::size_t at = indexOf(stringAt(buildFile, key));
      if (at < objects_->size) return at;
    }
    return kNone;
  }

  // All comments into one buffer, each followed by the offset of the next.
  void writeComments(std::string_view projectName) {
    offsets_.resize(objects_->size + 1);
    for (std::size_t k = 0; k < objects_->size; ++k) {
      offsets_[k] = text_.size();
      const Name& name = names_[k];
      const Linked& link = links_[k];
      const std::size_t start = text_.size();
      text_ += " /* ";
      if (!name.empty()) {
        text_ += name.text;
        if (name.isQuotedForm) {
          text_ += " \"";
          text_ += name.quoted;
          text_ += '"';
        }
      } else if (link.kind == Link::BuildFile) {
        text_ += link.second == kNone ? std::string_view("(null)") : names_[link.second].text;
        text_ += " in ";
        text_ += names_[link.first].text;
      } else if (link.kind == Link::List) {
        const PlistDict& owner = *objects_->items[link.first].value.asDict();
        const std::string_view isa = stringAt(owner, "isa");
        text_ += "Build configuration list for ";
        text_ += isa;
        text_ += " \"";
        text_ += isa == "PBXProject" ? projectName : names_[link.first].text;
        text_ += '"';
      } else {
        text_.resize(start);
        continue;
      }
      text_ += " */";
    }
    offsets_[objects_->size] = text_.size();
  }

  // An object's name: `text`, or `text "quoted"` for package references.
  struct Name {
    std::string_view text;
    std::string_view quoted;
    bool isQuotedForm = false;
    Name() = default;
    Name(std::string_view t, std::string_view q) : text(t), quoted(q), isQuotedForm(true) {}
    bool empty() const { return text.empty() && !isQuotedForm; }
  };
  struct Linked {
    Link kind;
    std::uint32_t first;   // the phase, or the list's owner
    std::uint32_t second;  // the build file's reference
  };

  const PlistDict* objects_;
  std::vector<Name> names_;
  std::vector<Linked> links_;
  std::string text_;
  std::vector<std::size_t> offsets_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t shortestKey_ = SIZE_MAX;
  std::size_t longestKey_ = 0;
  mutable std::vector<std::uint32_t> record_;
  mutable std::size_t cursor_ = 0;
};

// The objects of the table in the order they are written: one section per
// class, classes in byte order, objects in identifier order; then the objects
// without a class.
struct Sections {
  struct Section {
    std::string_view isa;
    std::vector<std::size_t> objects;
  };
  std::vector<Section> sections;
  std::vector<std::size_t> classless;

  explicit Sections(const PlistDict* objects) {
    if (objects == nullptr) return;
    std::size_t last = 0;  // objects of one class often come in a row
    for (std::size_t k = 0; k < objects->size; ++k) {
      const PlistValue& v = objects->items[k].value;
      if (v.isNone()) continue;
      const std::string_view isa = v.asDict() != nullptr ? stringAt(*v.asDict(), "isa") : "";
      if (isa.empty()) {
        classless.push_back(k);
        continue;
      }
      if (last >= sections.size() || sections[last].isa != isa) {
        last = 0;
        while (last < sections.size() && sections[last].isa != isa) ++last;
        if (last == sections.size()) sections.push_back({isa, {}});
      }
      sections[last].objects.push_back(k);
    }
    std::sort(sections.begin(), sections.end(),
              [](const Section& a, const Section& b) { return a.isa < b.isa; });
  }
};

}  // namespace

struct XcodeProjectText::Prepared {
  const PlistDict* objects;
  ProjectLayout layout;
  Sections sections;
  Prepared(const PlistDict* table, std::string_view projectName)
      : objects(table), layout(table, projectName), sections(table) {}
};

namespace {

void putObject(PieceOutput& out, TextValueWriter& values, const PlistDict& objects,
               const ProjectLayout& layout, std::size_t k, bool oneLine) {
  out.put("\t\t");
  putTextString(out, objects.items[k].key);
  out.put(layout.comment(k));
  out.put(" = ");
  values.put(objects.items[k].value, 2, oneLine);
  out.put(";\n");
}

void putObjects(PieceOutput& out, TextValueWriter& values, const PlistDict& objects,
                const ProjectLayout& layout, const Sections& sections) {
  out.put("{\n");
  for (const Sections::Section& section : sections.sections) {
    const bool oneLine = isOneLineClass(section.isa);
    out.put("\n/* Begin ");
    out.put(section.isa);
    out.put(" section */\n");
    for (std::size_t k : section.objects) putObject(out, values, objects, layout, k, oneLine);
    out.put("/* End ");
    out.put(section.isa);
    out.put(" section */\n");
  }
  for (std::size_t k : sections.classless) putObject(out, values, objects, layout, k, false);
  out.put("\t}");
}

}  // namespace

XcodeProjectText::XcodeProjectText(const PlistValue& root, std::string_view projectName)
    : root_(root) {
  const PlistDict* top = root.asDict();
  const PlistValue* objects = top != nullptr ? top->find("objects") : nullptr;
  prepared_ =
      std::make_unique<Prepared>(objects != nullptr ? objects->asDict() : nullptr, projectName);
}

XcodeProjectText::~XcodeProjectText() = default;

void XcodeProjectText::put(PieceOutput& out) const {
  const PlistDict* top = root_.asDict();
  const ProjectLayout& layout = prepared_->layout;
  if (top == nullptr) {
    putTextValue(out, root_, 0, false, TextLayout{});
    out.put('\n');
    return;
  }
  const PlistDict* table = prepared_->objects;
  layout.rewind();
  TextValueWriter values(out, layout);
  out.put("// !$*UTF8*$!\n{\n");
  for (const PlistEntry& entry : top->entries()) {
    if (entry.value.isNone()) continue;
    out.put('\t');
    putTextString(out, entry.key);
    out.put(" = ");
    if (table != nullptr && entry.value.asDict() == table) {
      putObjects(out, values, *table, layout, prepared_->sections);
    } else if (entry.value.isString()) {
      putTextString(out, entry.value.bytesView());
      out.put(layout.annotation(entry.key, entry.value.bytesView()));
    } else {
      values.put(entry.value, 1, false);
    }
    out.put(";\n");
  }
  out.put("}\n");
}

std::uint64_t XcodeProjectText::length() const {
  CountingSink counter;
  (void)write(counter);
  return counter.length;
}

std::string XcodeProjectText::write(ByteSink& sink) const {
  PieceOutput out(sink);
  put(out);
  return out.finish();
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
