// Links Flutter's frameworks into the game's iOS application targets and
// embeds the dynamic ones, as Xcode's "Embed & Sign" does: file references in
// the Frameworks group, build files in each target's Frameworks phase and in
// its copy phase into Frameworks, with paths that name $(CONFIGURATION).
#pragma once

#include <string>
#include <string_view>

#include "log/run_log.h"
#include "os/system.h"
#include "project/project_document.h"

namespace fcl {

struct EmbedRequest {
  // The `flutter build ios-framework` output, absolute and clean: one folder
  // per configuration.
  std::string outputDir;
  // The Flutter project, named in the stop that asks for a build.
  std::string flutterPath;
  // The folder the project's paths start from (the .xcodeproj's folder),
  // absolute and clean.
  std::string projectFolder;
};

// The targets the frameworks go into: every PBXNativeTarget of the project
// object whose productType is an application and whose every configuration
// builds for iOS (SDKROOT of the configuration, else of the project's
// configuration of the same name, is or begins with "iphoneos"). Their
// identifiers, in the project's order.
std::vector<std::string_view> iosApplicationTargets(const PlistValue& root);

// Wires the frameworks found in the output into the document, adding only
// new objects and list elements; what is already there (a reference of the
// same file name, a link, an embed) is kept. Logs one line per framework and
// target, warnings marked "⚠️", then "✅ Flutter frameworks linked and
// embedded". Fatal stops: no iOS application target, and those of
// findFlutterFrameworks.
void embedFlutterFrameworks(RunLog& log, FileSystem& fs, ProjectDocument& doc,
                            const EmbedRequest& request);

}  // namespace fcl
