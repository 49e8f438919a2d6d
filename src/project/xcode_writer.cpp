#include "project/xcode_writer.h"

#include <algorithm>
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
    names_.resize(objects_->size);
    comments_.resize(objects_->size);
    nameObjects();
    nameListsAndBuildFiles(projectName);
    for (std::size_t k = 0; k < objects_->size; ++k) {
      const std::string_view key = objects_->items[k].key;
      shortestKey_ = std::min(shortestKey_, key.size());
      longestKey_ = std::max(longestKey_, key.size());
      if (!names_[k].empty()) comments_[k] = " /* " + names_[k] + " */";
    }
  }

  std::string_view leadingKey() const override { return "isa"; }

  std::string_view annotation(std::string_view key, std::string_view value) const override {
    if (value.size() < shortestKey_ || value.size() > longestKey_) return {};
    if (key == "remoteGlobalIDString" || key == "TestTargetID") return {};
    const std::size_t k = indexOf(value);
    return k < comments_.size() ? std::string_view(comments_[k]) : std::string_view{};
  }

  // " /* name */" for the object at `index` of the table; empty for none.
  std::string_view comment(std::size_t index) const { return comments_[index]; }

 private:
  std::size_t indexOf(std::string_view id) const {
    const PlistEntry* at = objects_->findEntry(id);
    return at != nullptr ? static_cast<std::size_t>(at - objects_->items) : objects_->size;
  }

  // Every object's own name, where it does not depend on other objects.
  void nameObjects() {
    for (std::size_t k = 0; k < objects_->size; ++k) {
      const PlistDict* object = objects_->items[k].value.asDict();
      if (object == nullptr) continue;
      const std::string_view isa = stringAt(*object, "isa");
      std::string& name = names_[k];
      if (isa.empty() || isa == "PBXBuildFile" || isa == "XCConfigurationList") continue;
      if (isa == "PBXProject") {
        name = "Project object";
      } else if (isBuildPhase(isa)) {
        name = stringAt(*object, "name");
        if (name.empty()) name = isa.substr(3, isa.size() - 3 - 10);
      } else if (isTarget(isa) || isa == "XCBuildConfiguration") {
        name = stringAt(*object, "name");
      } else if (isa == "XCSwiftPackageProductDependency") {
        // A package plugin is shown without its "plugin:" prefix.
        std::string_view product = stringAt(*object, "productName");
        if (startsWith(product, "plugin:")) product.remove_prefix(7);
        name = product;
      } else if (isa == "XCRemoteSwiftPackageReference") {
        name = std::string(isa) + " \"" +
               std::string(repositoryName(stringAt(*object, "repositoryURL"))) + '"';
      } else if (isa == "XCLocalSwiftPackageReference") {
        name = std::string(isa) + " \"" + std::string(stringAt(*object, "relativePath")) + '"';
      } else if (isFileOrGroup(isa)) {
        name = stringAt(*object, "name");
        if (name.empty()) name = stringAt(*object, "path");
      } else {
        name = isa;
      }
    }
  }

  // Configuration lists are named after their owner, build files after their
  // file and the phase that holds them.
  void nameListsAndBuildFiles(std::string_view projectName) {
    for (std::size_t k = 0; k < objects_->size; ++k) {
      const PlistDict* object = objects_->items[k].value.asDict();
      if (object == nullptr) continue;
      const std::string_view isa = stringAt(*object, "isa");
      if (const std::string_view list = stringAt(*object, "buildConfigurationList");
          !list.empty()) {
        const std::size_t at = indexOf(list);
        if (at < objects_->size && names_[at].empty()) {
          const std::string_view owner =
              isa == "PBXProject" ? projectName : std::string_view(names_[k]);
          names_[at] =
              "Build configuration list for " + std::string(isa) + " \"" + std::string(owner) + '"';
        }
      }
      if (!isBuildPhase(isa)) continue;
      const PlistValue* files = object->find("files");
      if (files == nullptr || files->asArray() == nullptr) continue;
      for (const PlistValue& file : files->asArray()->elements()) {
        if (!file.isString()) continue;
        const std::size_t at = indexOf(file.bytesView());
        if (at == objects_->size || !names_[at].empty()) continue;
        const PlistDict* buildFile = objects_->items[at].value.asDict();
        if (buildFile == nullptr) continue;
        names_[at] = referenceName(*buildFile) + " in " + names_[k];
      }
    }
  }

  // The name of what a build file builds: its file, or its package product.
  std::string referenceName(const PlistDict& buildFile) const {
    for (std::string_view key : {"fileRef", "productRef"}) {
      const std::size_t at = indexOf(stringAt(buildFile, key));
      if (at < objects_->size) return names_[at];
    }
    return "(null)";
  }

  const PlistDict* objects_;
  std::vector<std::string> names_;
  std::vector<std::string> comments_;
  std::size_t shortestKey_ = SIZE_MAX;
  std::size_t longestKey_ = 0;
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

void putObject(PieceOutput& out, const PlistDict& objects, const ProjectLayout& layout,
               std::size_t k, bool oneLine) {
  out.put("\t\t");
  putTextString(out, objects.items[k].key);
  out.put(layout.comment(k));
  out.put(" = ");
  putTextValue(out, objects.items[k].value, 2, oneLine, layout);
  out.put(";\n");
}

void putObjects(PieceOutput& out, const PlistDict& objects, const ProjectLayout& layout,
                const Sections& sections) {
  out.put("{\n");
  for (const Sections::Section& section : sections.sections) {
    const bool oneLine = isOneLineClass(section.isa);
    out.put("\n/* Begin ");
    out.put(section.isa);
    out.put(" section */\n");
    for (std::size_t k : section.objects) putObject(out, objects, layout, k, oneLine);
    out.put("/* End ");
    out.put(section.isa);
    out.put(" section */\n");
  }
  for (std::size_t k : sections.classless) putObject(out, objects, layout, k, false);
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
  out.put("// !$*UTF8*$!\n{\n");
  for (const PlistEntry& entry : top->entries()) {
    if (entry.value.isNone()) continue;
    out.put('\t');
    putTextString(out, entry.key);
    out.put(" = ");
    if (table != nullptr && entry.value.asDict() == table) {
      putObjects(out, *table, layout, prepared_->sections);
    } else if (entry.value.isString()) {
      putTextString(out, entry.value.bytesView());
      out.put(layout.annotation(entry.key, entry.value.bytesView()));
    } else {
      putTextValue(out, entry.value, 1, false, layout);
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
