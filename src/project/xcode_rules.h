// What Xcode writes in a project file's text layout, each rule stated once.
// xcode_rules.cpp reads top to bottom, with an example of Xcode's output
// beside each rule, and a map of the three files of Xcode's layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plist/piece_output.h"
#include "plist/plist.h"
#include "plist/text_writer.h"

namespace fcl {

// ---- Quoting and the document's frame ----

// Xcode's quoting: letters, digits, "_", "$", "." and "/" bare; "", "___"
// and "//" quoted; the string "\n" alone as quote, line feed, quote.
const TextQuoting& xcodeQuoting();

// The first line of the document.
inline constexpr std::string_view kXcodeFirstLine = "// !$*UTF8*$!\n";
// The key every object starts with.
inline constexpr std::string_view kXcodeLeadingKey = "isa";

// ---- The signals that tell Xcode's layouts apart ----

struct XcodeSignals {
  std::int64_t objectVersion = 0;         // 0 when absent or no number
  std::int64_t lastSwiftUpdateCheck = 0;  // the project's; 0 when absent
};

// The signals of the document `root` (anything but a dictionary has none).
XcodeSignals xcodeSignalsOf(const PlistValue& root);

// Whether synchronized folders are written one key per line and their
// exception sets named after folder and target.
bool writesFoldersInFull(const XcodeSignals& signals);

// Whether configurations are named after the owner of their list.
// `anyList`: the document holds an XCConfigurationList; `anyDefaultVisible`:
// a list holds "defaultConfigurationIsVisible"; `anyActionMask`: a build
// phase holds "buildActionMask".
bool namesConfigurationsByOwner(const XcodeSignals& signals, bool anyList,
                                bool anyDefaultVisible, bool anyActionMask);

// ---- Sections ----

// Whether the objects of class `isa` are written on one line.
bool isOneLineClass(std::string_view isa, bool foldersInFull);

// Whether the section of class `a` comes before that of class `b`.
bool sectionComesBefore(std::string_view a, std::string_view b);

// "\n/* Begin <isa> section */\n" and "/* End <isa> section */\n".
void putSectionStart(PieceOutput& out, std::string_view isa);
void putSectionEnd(PieceOutput& out, std::string_view isa);

// ---- What names each object ----

inline constexpr std::string_view kBuildFileExceptions =
    "PBXFileSystemSynchronizedBuildFileExceptionSet";
inline constexpr std::string_view kPhaseExceptions =
    "PBXFileSystemSynchronizedGroupBuildPhaseMembershipExceptionSet";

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

Role roleOf(std::string_view isa);
bool isBuildPhase(std::string_view isa);
bool isTarget(std::string_view isa);

// The strings of an object that its name may come from, found in one pass
// over its entries.
struct ObjectFields {
  std::string_view isa, name, path, productName, repositoryURL, relativePath, fileRef,
      productRef;
  bool hasList = false;  // holds "buildConfigurationList", of any kind
  // Keys a newer Xcode leaves out at their default value.
  bool hasActionMask = false;      // "buildActionMask"
  bool hasDefaultVisible = false;  // "defaultConfigurationIsVisible"
  bool hasExceptions = false;      // "exceptions", of any kind

  explicit ObjectFields(const PlistDict& object);
};

// The name an object of `role` has of its own, without looking at other
// objects; empty for none. Build files, lists and packages are named
// otherwise (below).
std::string_view ownName(Role role, const ObjectFields& fields);

// The name of a remote package reference after its repository's address.
std::string_view repositoryName(std::string_view url);

// A local package reference's name.
std::string_view localPackageName(const ObjectFields& fields);

// The name of an exception set's phase: its own name, else the name
// Xcode's editor shows for its class; empty when there is none.
std::string_view exceptionPhaseName(std::string_view phaseName, std::string_view phaseIsa);

// Whether a reference under `key` is written without a comment.
bool isReferenceWithoutComment(std::string_view key);

// ---- Comments ----
// Each writes " /* ... */" after an identifier.

void putNameComment(PieceOutput& out, std::string_view name);
// `remote`: an XCRemoteSwiftPackageReference, else a local one.
void putPackageComment(PieceOutput& out, bool remote, std::string_view name);
// The class name a package reference is known by where another object names it.
std::string_view packageClassName(bool remote);
// What a build file's comment names a file by that cannot be found.
inline constexpr std::string_view kMissingFileName = "(null)";
void putBuildFileComment(PieceOutput& out, std::string_view file, std::string_view phase);
void putListComment(PieceOutput& out, std::string_view ownerIsa, std::string_view ownerName);
void putConfigurationComment(PieceOutput& out, std::string_view name, std::string_view ownerIsa,
                             std::string_view ownerName);
// `phase` empty for a set of build files.
void putExceptionsComment(PieceOutput& out, std::string_view folder, std::string_view phase,
                          std::string_view target);

// The project's name as Xcode shows it: the name of the folder that holds the
// project file, less its ".xcodeproj" extension ("Game" for
// "/a/Game.xcodeproj/project.pbxproj").
std::string projectNameOf(std::string_view pbxprojPath);

}  // namespace fcl
