#include "project/dry_run.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "log/line_escape.h"
#include "plist/scalar_text.h"
#include "plist/text_writer.h"
#include "plist/xml_writer.h"
#include "project/objects.h"
#include "project/xcode_writer.h"

namespace fcl {

namespace {

constexpr std::string_view kArrow = " → ";

// The report's values stand bare in the plain layout's bytes with "$" and
// ":"; unlike a project file, "//" and "___" are no reason to quote.
constexpr std::array<bool, 256> kBareBytes = plainBareBytesAnd("$:");

// An empty string is not bare, since it would leave nothing visible; it goes through the quoting
// path as two quotes. For example, Debug stays as it is, while -ObjC is quoted because of its
// hyphen.
void appendString(std::string& out, std::string_view text) {
  bool bare = !text.empty();
  for (unsigned char c : text) bare = bare && kBareBytes[c];
  if (bare) {
    out.append(text);
    return;
  }
  std::string quoted = "\"";
  for (char c : text) {
    // A backslash goes in front of each quote and backslash, so the closing quote can be told from
    // one in the text: a"b becomes "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Line breaks, other controls and bytes that are not UTF-8 as escapes.
  appendEscaped(out, quoted);
}

// Numbers, booleans and dates carry a type mark, so the integer 5 shows as <*I5> and cannot be
// mistaken for the string 5.
void appendScalar(std::string& out, const PlistValue& v) {
  char text[kScalarTextMax];
  switch (v.kind) {
    case PlistKind::String:
      appendString(out, v.bytesView());
      break;
    case PlistKind::Data:
      out += '<';
      appendHexBytes(out, v.bytesView());
      out += '>';
      break;
    case PlistKind::Signed:
      out += "<*I" + std::to_string(v.n.i) + ">";
      break;
    case PlistKind::Unsigned:
      out += "<*I" + std::to_string(v.n.u) + ">";
      break;
    case PlistKind::Real:
      out += "<*R";
      // The formatter fills the buffer and returns the length to append; the bytes are read only
      // after both arguments are evaluated.
      out.append(text, formatReal(v.n.r, text));
      out += '>';
      break;
    case PlistKind::Bool:
      out += v.n.b ? "<*BY>" : "<*BN>";
      break;
    case PlistKind::Date:
      out += "<*D";
      out.append(text, formatTextDate(v.n.i, text));
      out += '>';
      break;
    case PlistKind::Uid:
      out += "{CF$UID = " + std::to_string(v.n.u) + "; }";
      break;
    case PlistKind::None:
      out += "<no value>";
      break;
    case PlistKind::Dict:
    case PlistKind::Array:
      break;  // containers are laid out by oneLineText
  }
}

// One changed entry: absent on a side is nullptr.
struct ValueChange {
  std::string_view key;
  const PlistValue* before;
  const PlistValue* after;
};

// A null side counts as an empty dictionary, so every entry of the other side is reported. With {A
// = 1; B = 2; } before and {B = 3; C = 4; } after, the result is A removed, B changed and C added,
// in key order.
std::vector<ValueChange> changedEntries(const PlistDict* before, const PlistDict* after) {
  std::vector<ValueChange> changes;
  std::span<PlistEntry> b = before != nullptr ? before->entries() : std::span<PlistEntry>{};
  std::span<PlistEntry> a = after != nullptr ? after->entries() : std::span<PlistEntry>{};
  // Both sides are sorted by key: one merge walk.
  std::size_t i = 0, j = 0;
  while (i < b.size() || j < a.size()) {
    // The end tests come first so that neither side is read past its last entry. Once one side is
    // used up, the rest of the other falls through as removed or added.
    if (j == a.size() || (i < b.size() && keyLess(b[i].key, a[j].key))) {
      changes.push_back({b[i].key, &b[i].value, nullptr});
      ++i;
    } else if (i == b.size() || keyLess(a[j].key, b[i].key)) {
      changes.push_back({a[j].key, nullptr, &a[j].value});
      ++j;
    } else {
      if (!plistEqual(b[i].value, a[j].value)) {
        changes.push_back({a[j].key, &b[i].value, &a[j].value});
      }
      ++i;
      ++j;
    }
  }
  return changes;
}

// The order of the enumerators is the order of the report, because dryRunReport sorts by this
// value first: project configurations come before those of targets.
enum class OwnerKind { Project, Target, ListWithoutOwner, NoList };

struct ConfigurationChange {
  OwnerKind ownerKind;
  // The target's name, or its identifier when it has no name; for a list without an owner, the
  // list's identifier. Empty for Project and NoList.
  std::string_view ownerName;
  std::string_view name;
  std::string_view id;
  std::vector<ValueChange> settings;
};

// Who holds each changed configuration: the list that holds it, and the
// project or target that holds that list. The first holder in table order wins.
void findOwners(const PlistDict& objects, std::vector<ConfigurationChange>& changes) {
  std::unordered_map<std::string_view, std::string_view> listOfConfiguration;
  std::unordered_map<std::string_view, const PlistEntry*> holderOfList;
  for (const PlistEntry& entry : objects.entries()) {
    const PlistDict* object = entry.value.asDict();
    if (object == nullptr) continue;
    if (hasClass(object, "XCConfigurationList")) {
      const PlistValue* list = object->find("buildConfigurations");
      const PlistArray* ids = list != nullptr ? list->asArray() : nullptr;
      if (ids == nullptr) continue;
      for (const PlistValue& id : ids->elements()) {
        if (id.isString()) listOfConfiguration.emplace(id.bytesView(), entry.key);
      }
    }
    std::string_view list = stringField(object, "buildConfigurationList");
    if (!list.empty()) holderOfList.emplace(list, &entry);
  }
  for (ConfigurationChange& change : changes) {
    auto list = listOfConfiguration.find(change.id);
    if (list == listOfConfiguration.end()) {
      change.ownerKind = OwnerKind::NoList;
      continue;
    }
    auto holder = holderOfList.find(list->second);
    if (holder == holderOfList.end()) {
      change.ownerKind = OwnerKind::ListWithoutOwner;
      change.ownerName = list->second;
      continue;
    }
    const PlistDict* object = holder->second->value.asDict();
    if (hasClass(object, "PBXProject")) {
      change.ownerKind = OwnerKind::Project;
    } else {
      change.ownerKind = OwnerKind::Target;
      change.ownerName = stringField(object, "name");
      if (change.ownerName.empty()) change.ownerName = holder->second->key;
    }
  }
}

void appendOwner(std::string& out, const ConfigurationChange& c) {
  switch (c.ownerKind) {
    case OwnerKind::Project:
      out += "project";
      break;
    case OwnerKind::Target:
      out += "target ";
      appendEscaped(out, c.ownerName);
      break;
    case OwnerKind::ListWithoutOwner:
      out += "list ";
      appendEscaped(out, c.ownerName);
      out += " of no target";
      break;
    case OwnerKind::NoList:
      out += "no list";
      break;
  }
}

// `absent` stands in for a side without a value, so a setting that is added reads "  KEY: unset →
// value". Values need no further escaping, as oneLineText has already escaped strings and keys.
void appendChange(std::string& out, const ValueChange& change, std::string_view absent) {
  out += "  ";
  appendEscaped(out, change.key);
  out += ": ";
  out += change.before != nullptr ? oneLineText(*change.before) : std::string(absent);
  out.append(kArrow);
  out += change.after != nullptr ? oneLineText(*change.after) : std::string(absent);
  out += '\n';
}

// Zero takes the plural too: "0 build files", "1 build file", "2 build files".
std::string countOf(std::size_t n, std::string_view thing) {
  std::string text = std::to_string(n) + " ";
  text.append(thing);
  if (n != 1) text += 's';
  return text;
}

// The objects a run adds (link and embed), told per target.
struct Additions {
  std::string text;
  std::size_t references = 0, groups = 0, phases = 0, links = 0, embeds = 0;
  bool any() const { return references + groups + phases + links + embeds > 0; }
};

// A file reference as Xcode names it: by its name, else its file name.
std::string_view shownNameOf(const PlistDict* reference) {
  const std::string_view name = stringField(reference, "name");
  return name.empty() ? fileNameOf(reference) : name;
}

Additions additionsOf(const PlistValue& after, const PlistDict* beforeObjects) {
  Additions a;
  const PlistDict* top = after.asDict();
  const PlistDict* objects = dictField(top, "objects");
  if (objects == nullptr) return a;
  auto isNew = [&](std::string_view id) {
    return objects->find(id) != nullptr &&
           (beforeObjects == nullptr || beforeObjects->find(id) == nullptr);
  };
  // New groups first, then the new references by the name shown, as the
  // targets' lines list them; the table's order is that of the identifiers.
  std::vector<std::pair<std::string_view, std::string>> references;
  for (const PlistEntry& entry : objects->entries()) {
    if (!isNew(entry.key)) continue;
    const PlistDict* object = entry.value.asDict();
    if (hasClass(object, "PBXFileReference")) {
      std::string line = "File reference ";
      appendEscaped(line, shownNameOf(object));
      line += ": ";
      appendEscaped(line, stringField(object, "path"));
      line += '\n';
      references.emplace_back(shownNameOf(object), std::move(line));
      ++a.references;
    } else if (hasClass(object, "PBXGroup")) {
      a.text += "Group ";
      appendEscaped(a.text, stringField(object, "name"));
      a.text += " in the main group\n";
      ++a.groups;
    }
  }
  std::stable_sort(references.begin(), references.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& reference : references) a.text += reference.second;
  const ProjectObjects view{*objects};
  const PlistDict* project = rootObjectOf(*top, *objects);
  if (project == nullptr) return a;
  for (const Target& target : view.targets(*project)) {
    std::string lines;
    for (std::string_view phaseId : target.buildPhases) {
      const PlistDict* phase = view.object(phaseId);
      const bool embeds = hasClass(phase, "PBXCopyFilesBuildPhase");
      std::string_view phaseName = stringField(phase, "name");
      if (phaseName.empty()) phaseName = embeds ? "Copy Files" : "Frameworks";
      if (isNew(phaseId)) {
        lines += "  new phase ";
        appendEscaped(lines, phaseName);
        lines += '\n';
        ++a.phases;
      }
      for (std::string_view fileId : stringElements(arrayField(phase, "files"))) {
        if (!isNew(fileId)) continue;
        lines += embeds ? "  embed " : "  link ";
        appendEscaped(lines, shownNameOf(view.object(view.fileRefOf(fileId))));
        lines += " (";
        appendEscaped(lines, phaseName);
        lines += ")\n";
        ++(embeds ? a.embeds : a.links);
      }
    }
    if (lines.empty()) continue;
    a.text += "Target ";
    appendEscaped(a.text, target.name.empty() ? target.id : target.name);
    a.text += ":\n" + lines;
  }
  return a;
}

// Compares the writer's pieces with the bytes already there, and stops it at
// the first difference.
struct ComparingSink final : ByteSink {
  std::string_view expected;
  std::size_t offset = 0;
  std::string write(std::string_view bytes) override {
    // The offset moves only past matched bytes, so it never exceeds the expected size and substr
    // cannot throw. A piece longer than what remains meets a shorter view and differs. Output that
    // ends early is not noticed here, which is why callers compare lengths first.
    if (expected.substr(offset, bytes.size()) != bytes) return "differs";
    offset += bytes.size();
    return {};
  }
};

}  // namespace

std::string oneLineText(const PlistValue& value) {
  // An explicit stack of what is left to write, so nesting costs no stack frames.
  struct Item {
    const PlistValue* value;  // nullptr: write `text` (a key, when isKey)
    std::string_view text;
    bool isKey;
  };
  std::string out;
  std::vector<Item> work{{&value, {}, false}};
  while (!work.empty()) {
    // Copied out, because the pushes below may reallocate the stack and would leave a reference
    // dangling.
    Item item = work.back();
    work.pop_back();
    if (item.value == nullptr) {
      if (item.isKey) {
        appendString(out, item.text);
        out += " = ";
      } else {
        out.append(item.text);
      }
      continue;
    }
    // The last item pushed is written first, so parts go on in reverse: for (a, b) the pushes are
    // ")", b, ", ", a. An empty array leaves just the closing mark and gives "()".
    if (const PlistArray* array = item.value->asArray()) {
      out += '(';
      work.push_back({nullptr, ")", false});
      auto elements = array->elements();
      for (std::size_t k = elements.size(); k-- > 0;) {
        work.push_back({&elements[k], {}, false});
        if (k > 0) work.push_back({nullptr, ", ", false});
      }
    } else if (const PlistDict* dict = item.value->asDict()) {
      out += '{';
      work.push_back({nullptr, "}", false});
      auto entries = dict->entries();
      // Each entry is pushed as terminator, value, key, and so comes out as "key = value; ". The
      // terminator follows every entry, the last included, unlike the separator in arrays.
      for (std::size_t k = entries.size(); k-- > 0;) {
        work.push_back({nullptr, "; ", false});
        work.push_back({&entries[k].value, {}, false});
        work.push_back({nullptr, entries[k].key, true});
      }
    } else {
      appendScalar(out, *item.value);
    }
  }
  return out;
}

std::string dryRunReport(const PlistValue& before, const PlistValue& after, bool rewrittenAnyway,
                         ProjectFileForm form) {
  const PlistDict* beforeObjects = dictField(before.asDict(), "objects");
  const PlistDict* afterObjects = dictField(after.asDict(), "objects");
  std::vector<ConfigurationChange> configurations;
  std::vector<std::tuple<std::string_view, std::string_view, ValueChange>> buildFiles;
  if (afterObjects != nullptr) {
    for (const PlistEntry& entry : afterObjects->entries()) {
      const PlistDict* object = entry.value.asDict();
      const PlistDict* old = dictField(beforeObjects, entry.key);
      if (hasClass(object, "XCBuildConfiguration")) {
        std::vector<ValueChange> settings =
            changedEntries(dictField(old, "buildSettings"), dictField(object, "buildSettings"));
        if (settings.empty()) continue;
        std::string_view name = stringField(object, "name");
        configurations.push_back({OwnerKind::NoList,
                                  {},
                                  name.empty() ? entry.key : name,
                                  entry.key,
                                  std::move(settings)});
      } else if (hasClass(object, "PBXBuildFile") && old != nullptr) {
        const PlistValue* was = old != nullptr ? old->find("settings") : nullptr;
        const PlistValue* now = object->find("settings");
        const bool same =
            was == nullptr ? now == nullptr : now != nullptr && plistEqual(*was, *now);
        if (same) continue;
        std::string_view file =
            stringField(dictField(afterObjects, stringField(object, "fileRef")), "path");
        buildFiles.emplace_back(entry.key, file, ValueChange{"settings", was, now});
      }
    }
    if (!configurations.empty()) findOwners(*afterObjects, configurations);
  }
  std::stable_sort(configurations.begin(), configurations.end(),
                   [](const ConfigurationChange& a, const ConfigurationChange& b) {
                     return std::tie(a.ownerKind, a.ownerName, a.name) <
                            std::tie(b.ownerKind, b.ownerName, b.name);
                   });

  std::string out;
  for (const ConfigurationChange& c : configurations) {
    out += "Build configuration ";
    appendEscaped(out, c.name);
    out += " (";
    appendOwner(out, c);
    out += "):\n";
    for (const ValueChange& change : c.settings) appendChange(out, change, "unset");
  }
  for (const auto& [id, file, change] : buildFiles) {
    out += "Build file ";
    appendEscaped(out, id);
    if (!file.empty()) {
      out += " (";
      appendEscaped(out, file);
      out += ')';
    }
    out += ":\n";
    appendChange(out, change, "none");
  }
  const Additions additions = additionsOf(after, beforeObjects);
  out += additions.text;
  if (configurations.empty() && buildFiles.empty() && !additions.any()) {
    out += "Nothing would change";
    if (rewrittenAnyway) {
      out += form == ProjectFileForm::Xml
                 ? ", but a real run would still rewrite the file as XML"
                 : ", but a real run would still rewrite the file in Xcode's layout";
    }
  } else {
    out += countOf(configurations.size(), "build configuration") + " and " +
           countOf(buildFiles.size(), "build file") + " would change";
    if (additions.any()) {
      const std::pair<std::size_t, std::string_view> counts[] = {
          {additions.references, "file reference"},
          {additions.groups, "group"},
          {additions.phases, "phase"},
          {additions.links, "link"},
          {additions.embeds, "embed"}};
      std::vector<std::string> added;
      for (const auto& [n, thing] : counts) {
        if (n > 0) added.push_back(countOf(n, thing));
      }
      out += "; ";
      for (std::size_t k = 0; k < added.size(); ++k) {
        if (k > 0) out += k + 1 == added.size() ? " and " : ", ";
        out += added[k];
      }
      out += " would be added";
    }
  }
  out += '\n';
  return out;
}

bool xmlSaveMatches(const PlistValue& root, std::string_view bytes) {
  // Needed for correctness as well as speed: the sink accepts output that is merely a prefix of
  // `bytes`, so equal lengths must be established first.
  if (xmlPlistLength(root) != bytes.size()) return false;
  ComparingSink sink;
  sink.expected = bytes;
  // An empty result means that no piece was refused, so every byte matched.
  return writeXmlPlist(sink, root).empty();
}

// The Xcode layout also depends on the project name taken from `pbxprojPath`; the XML form ignores
// the path.
bool saveMatches(const PlistValue& root, std::string_view bytes, ProjectFileForm form,
                 std::string_view pbxprojPath) {
  if (form == ProjectFileForm::Xml) return xmlSaveMatches(root, bytes);
  XcodeProjectText text(root, projectNameOf(pbxprojPath), bytes.size());
  if (text.length() != bytes.size()) return false;
  ComparingSink sink;
  sink.expected = bytes;
  return text.write(sink).empty();
}

}  // namespace fcl
