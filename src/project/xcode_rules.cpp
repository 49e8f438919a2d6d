// What Xcode writes, top to bottom: quoting, the signals of its layouts,
// sections, and what names each object. Told "Xcode 27 now writes X", find
// the rule for X here and change it; the writer and the index follow.
//
// Xcode's layout lives in three files:
//   xcode_rules       what Xcode writes (this file): quoting, the classes
//                     written on one line, section order, what names each
//                     object, and the signals that tell Xcode's layouts apart.
//                     No speed machinery.
//   identifier_index  from identifier to object: packed hex identifiers,
//                     keyed hashing, batched lookups; find one, find many.
//   xcode_writer      names every object once, then walks the sections and
//                     writes them, asking the rules what to write and the
//                     index for the objects; fetches ahead what it will need.
#include "project/xcode_rules.h"

#include <algorithm>
#include <array>

#include "project/objects.h"

namespace fcl {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A number written as decimal digits (or stored as an integer): 0 when absent
// or no such number, capped far above any real value.
std::int64_t numberAt(const PlistDict* d, std::string_view key) {
  const PlistValue* v = d != nullptr ? d->find(key) : nullptr;
  if (v == nullptr) return 0;
  if (v->kind == PlistKind::Signed) return v->n.i;
  if (v->kind == PlistKind::Unsigned) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v->n.u, INT32_MAX));
  }
  const std::string_view text = v->isString() ? v->bytesView() : std::string_view{};
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    number = std::min<std::int64_t>(number * 10 + (c - '0'), INT32_MAX);
  }
  return number;
}

}  // namespace

// ---- Quoting ----

// A string of letters, digits and "_$./" (the plain layout's bare bytes and
// "$") stands bare, anything else in quotes, keys and values alike:
//   dstPath = $SRCROOT/../..;   path = "Copy Files";   OTHER_LDFLAGS = "-ObjC";
// The empty string, and strings holding "___" (a template's placeholder) or
// "//" (which would open a comment), are quoted:
//   path = "";   FILE_HEADER = "___FILEHEADER___";   url = "https://x.org";
// A string that is one line feed and nothing else, as Xcode's script editor
// leaves an emptied script, is written with the line feed as it stands:
//   shellScript = "
//   ";
// Every other line feed is written \n.
// The two rules that only Xcode's layout has are flags of the quoting that
// the text writer (plist/text_writer.cpp) applies as it writes each string.
constexpr TextQuoting makeXcodeQuoting() {
  TextQuoting quoting;
  quoting.bare = plainBareBytesAnd("$");
  quoting.quotesTripleUnderscore = true;
  quoting.lineFeedAlone = true;
  return quoting;
}
constexpr TextQuoting kXcodeQuoting = makeXcodeQuoting();

const TextQuoting& xcodeQuoting() { return kXcodeQuoting; }

// ---- The signals of Xcode's layouts ----

// objectVersion = 77;  and in the project object:
//   attributes = { LastSwiftUpdateCheck = 2620; LastUpgradeCheck = 2620; };
// LastUpgradeCheck is no signal: it moves when a user accepts the upgrade
// prompt, whatever wrote the file.
XcodeSignals xcodeSignalsOf(const PlistValue& root) {
  const PlistDict* top = root.asDict();
  XcodeSignals signals;
  signals.objectVersion = numberAt(top, "objectVersion");
  const PlistDict* objects = dictField(top, "objects");
  if (objects != nullptr) {
    const PlistDict* project = rootObjectOf(*top, *objects);
    signals.lastSwiftUpdateCheck = numberAt(dictField(project, "attributes"), "LastSwiftUpdateCheck");
  }
  return signals;
}

// Synchronized folders one key per line, and their exception sets named
// after folder and target, from objectVersion 77 on; and in the formats
// before 70 once Xcode 26 has saved them (LastSwiftUpdateCheck = 2600 or
// more), which adds its folders in the newer layout. The 70 to 76 formats
// keep their one-line folders whatever saved them.
bool writesFoldersInFull(const XcodeSignals& signals) {
  return signals.objectVersion >= 77 ||
         (signals.objectVersion < 70 && signals.lastSwiftUpdateCheck >= 2600);
}

// Xcode 26 names each configuration after the owner of its list:
//   CP1 /* Debug configuration for PBXProject "Game" */ = {
// Told by four signals together: objectVersion 77 or more, at least one
// configuration list, and none of the keys it leaves out at their default
// ("defaultConfigurationIsVisible" of a list, "buildActionMask" of a phase).
bool namesConfigurationsByOwner(const XcodeSignals& signals, bool anyList,
                                bool anyDefaultVisible, bool anyActionMask) {
  return signals.objectVersion >= 77 && anyList && !anyDefaultVisible && !anyActionMask;
}

// ---- Sections ----

// Build files and file references on one line, and synchronized folders
// before the layout that writes them in full:
//   A1 /* main.m in Sources */ = {isa = PBXBuildFile; fileRef = F1 /* main.m */; };
// Every other object one key per line, "isa" first, the rest in key order.
bool isOneLineClass(std::string_view isa, bool foldersInFull) {
  if (isa == "PBXFileSystemSynchronizedRootGroup") return !foldersInFull;
  return isa == "PBXBuildFile" || isa == "PBXFileReference";
}

// One section per class, in the byte order of the class names, each with its
// objects in identifier order; objects without a class follow the sections.
bool sectionComesBefore(std::string_view a, std::string_view b) { return a < b; }

// /* Begin PBXBuildFile section */ ... /* End PBXBuildFile section */
void putSectionStart(PieceOutput& out, std::string_view isa) {
  out.put("\n/* Begin ");
  out.put(isa);
  out.put(" section */\n");
}

void putSectionEnd(PieceOutput& out, std::string_view isa) {
  out.put("/* End ");
  out.put(isa);
  out.put(" section */\n");
}

// ---- What names each object ----

bool isBuildPhase(std::string_view isa) {
  return startsWith(isa, "PBX") && endsWith(isa, "BuildPhase");
}

bool isTarget(std::string_view isa) {
  return isa == "PBXNativeTarget" || isa == "PBXAggregateTarget" || isa == "PBXLegacyTarget";
}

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
  if (isa == "PBXFileReference" || isa == "PBXGroup" || isa == "PBXVariantGroup" ||
      isa == "XCVersionGroup" || isa == "PBXReferenceProxy") {
    return Role::FileOrGroup;
  }
  if (isa == kBuildFileExceptions || isa == kPhaseExceptions) return Role::Exceptions;
  return Role::Other;
}

ObjectFields::ObjectFields(const PlistDict& object) {
  for (const PlistEntry& entry : object.entries()) {
    const std::string_view key = entry.key;
    // A key compares its length first, so the keys no rule reads cost little.
    std::string_view* field = nullptr;
    if (key == "isa") field = &isa;
    else if (key == "name") field = &name;
    else if (key == "path") field = &path;
    else if (key == "fileRef") field = &fileRef;
    else if (key == "productRef") field = &productRef;
    else if (key == "productName") field = &productName;
    else if (key == "relativePath") field = &relativePath;
    else if (key == "repositoryURL") field = &repositoryURL;
    else if (key == "exceptions") hasExceptions = true;
    else if (key == "buildActionMask") hasActionMask = true;
    else if (key == "buildConfigurationList") hasList = true;
    else if (key == "defaultConfigurationIsVisible") hasDefaultVisible = true;
    if (field != nullptr && entry.value.isString()) *field = entry.value.bytesView();
  }
}

std::string_view ownName(Role role, const ObjectFields& fields) {
  std::string_view name;
  switch (role) {
    // 29B97313FDCFA39411CA2CEA /* Project object */ = {
    case Role::Project:
      return "Project object";
    // 1D60588D0D05DD3D006BFB54 /* Resources */ = {   (a PBXResourcesBuildPhase)
    // by its name, else its class less "PBX" and "BuildPhase".
    case Role::Phase:
      name = fields.name;
      if (name.empty()) name = fields.isa.substr(3, fields.isa.size() - 3 - 10);
      return name;
    // 1D6058900D05DD3D006BFB54 /* Game */ = {   (a target named Game)
    // C01FCF4F08A954540054247B /* Debug */ = {   (a configuration named Debug)
    case Role::Target:
    case Role::Configuration:
      return fields.name;
    // 8A1 /* SwiftLintBuildToolPlugin */: a package plugin without its
    // "plugin:" prefix.
    case Role::ProductDependency:
      name = fields.productName;
      if (startsWith(name, "plugin:")) name.remove_prefix(7);
      return name;
    // 29B97316FDCFA39411CA2CEA /* main.m */, 19C28FACFE9D520D11CA2CBB /* Products */:
    // files, groups, reference proxies and synchronized folders by name, else path.
    case Role::FileOrGroup:
    case Role::SynchronizedFolder:
      name = fields.name;
      if (name.empty()) name = fields.path;
      return name;
    // 7A1 /* PBXContainerItemProxy */: by class (exception sets too, unless
    // named after their folder below).
    case Role::Exceptions:
    case Role::Other:
      return fields.isa;
    case Role::BuildFile:
    case Role::List:
    case Role::RemotePackage:
    case Role::LocalPackage:
      return {};
  }
  return {};
}

// /* XCRemoteSwiftPackageReference "GRDB" */ for .../GRDB.swift: the last
// component of the URL (trailing slashes aside) less one extension; "GRDB.swift"
// for .../GRDB.swift.git; a dot that starts the component is no extension.
std::string_view repositoryName(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const std::size_t slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot > 0) last.remove_suffix(last.size() - dot);
  return last;
}

// /* XCLocalSwiftPackageReference "../Packages/Core" */: its relativePath as written.
std::string_view localPackageName(const ObjectFields& fields) { return fields.relativePath; }

// "Embed Extensions" phase from ...; an unnamed phase goes by what Xcode's
// editor shows for its class.
std::string_view exceptionPhaseName(std::string_view phaseName, std::string_view phaseIsa) {
  if (!phaseName.empty()) return phaseName;
  if (phaseIsa == "PBXSourcesBuildPhase") return "Compile Sources";
  if (phaseIsa == "PBXFrameworksBuildPhase") return "Link Binary With Libraries";
  if (phaseIsa == "PBXResourcesBuildPhase") return "Copy Bundle Resources";
  if (phaseIsa == "PBXHeadersBuildPhase") return "Headers";
  if (phaseIsa == "PBXCopyFilesBuildPhase") return "Copy Files";
  if (phaseIsa == "PBXShellScriptBuildPhase") return "Run Script";
  return {};
}

// remoteGlobalIDString = 1D6058900D05DD3D006BFB54;  (a proxy's target, bare)
bool isReferenceWithoutComment(std::string_view key) {
  return key == "remoteGlobalIDString" || key == "TestTargetID";
}

// ---- Comments ----

// 29B97316FDCFA39411CA2CEA /* main.m */
void putNameComment(PieceOutput& out, std::string_view name) {
  out.put(" /* ");
  out.put(name);
  out.put(" */");
}

std::string_view packageClassName(bool remote) {
  return remote ? "XCRemoteSwiftPackageReference" : "XCLocalSwiftPackageReference";
}

// 8B1 /* XCRemoteSwiftPackageReference "GRDB" */; where a product names its
// package, the class alone: /* SwiftLint in Frameworks */ ... package = 8B1
// /* XCRemoteSwiftPackageReference "SwiftLint" */
void putPackageComment(PieceOutput& out, bool remote, std::string_view name) {
  out.put(" /* ");
  out.put(packageClassName(remote));
  out.put(" \"");
  out.put(name);
  out.put("\" */");
}

// 1D60589B0D05DD56006BFB54 /* main.m in Sources */: the file (or package
// product) it builds, and the first phase in identifier order that lists it.
void putBuildFileComment(PieceOutput& out, std::string_view file, std::string_view phase) {
  out.put(" /* ");
  out.put(file);
  out.put(" in ");
  out.put(phase);
  out.put(" */");
}

// C01FCF4E08A954540054247B /* Build configuration list for PBXProject "Game" */:
// the first owner in identifier order; the project goes by the project's name.
void putListComment(PieceOutput& out, std::string_view ownerIsa, std::string_view ownerName) {
  out.put(" /* Build configuration list for ");
  out.put(ownerIsa);
  out.put(" \"");
  out.put(ownerName);
  out.put("\" */");
}

// C01FCF4F08A954540054247B /* Debug configuration for PBXNativeTarget "App" */,
// in the layout namesConfigurationsByOwner tells; the first list in
// identifier order that holds the configuration counts.
void putConfigurationComment(PieceOutput& out, std::string_view name, std::string_view ownerIsa,
                             std::string_view ownerName) {
  out.put(" /* ");
  out.put(name);
  out.put(" configuration for ");
  out.put(ownerIsa);
  out.put(" \"");
  out.put(ownerName);
  out.put("\" */");
}

// 5A1 /* Exceptions for "Sources" folder in "App" target */, and for a set of
// phase members 5A2 /* Exceptions for "Sources" folder in "Compile Sources"
// phase from "App" target */, in the layout writesFoldersInFull tells. The
// folder is the first synchronized folder in identifier order whose
// "exceptions" list the set; the target is the set's "target", or the first
// target that lists the phase. A set whose folder, phase or target cannot be
// found keeps its class name.
void putExceptionsComment(PieceOutput& out, std::string_view folder, std::string_view phase,
                          std::string_view target) {
  out.put(" /* Exceptions for \"");
  out.put(folder);
  out.put("\" folder in \"");
  if (!phase.empty()) {
    out.put(phase);
    out.put("\" phase from \"");
  }
  out.put(target);
  out.put("\" target */");
}

std::string projectNameOf(std::string_view pbxprojPath) {
  constexpr std::string_view kExtension = ".xcodeproj";
  std::string_view folder = pbxprojPath;
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash);
  const std::size_t parent = folder.rfind('/');
  if (parent != std::string_view::npos) folder.remove_prefix(parent + 1);
  if (endsWith(folder, kExtension)) folder.remove_suffix(kExtension.size());
  return std::string(folder);
}

}  // namespace fcl
