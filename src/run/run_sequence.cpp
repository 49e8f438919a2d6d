#include "run/run_sequence.h"

#include "discovery/discovery.h"
#include "discovery/paths.h"
#include "project/patch.h"
#include "project/project_load.h"
#include "project/project_save.h"
#include "prompts/prompts.h"

namespace fcl {

void runSequence(RunLog& log, Services& services) {
  DiscoveryResult found = runDiscovery(log, services.fs, services.process);
  std::string flutterPath = std::move(found.flutterPath);
  std::string cocosProjPath = std::move(found.cocosProjPath);

  if (flutterPath.empty()) flutterPath = askFlutterProject(log, services.dialogs);
  // Asked whatever the Flutter prompt gave: an empty answer there does not spare this one.
  if (cocosProjPath.empty()) cocosProjPath = askCocosXcodeProj(log, services.dialogs);
  if (flutterPath.empty() || cocosProjPath.empty()) {
    log.fatal("❌ Required paths not set. Exiting.");
  }

  // The "/**" comes after the join, so the clean never touches it.
  std::string frameworkSearchPath = joinPath(flutterPath, "build/ios/Release-iphoneos") + "/**";
  std::string pbxprojPath = joinPath(cocosProjPath, "project.pbxproj");
  log.info("📂 pbxproj path:", pbxprojPath);
  log.info("🔧 Setting FRAMEWORK_SEARCH_PATHS to:", frameworkSearchPath);

  ProjectDocument doc = loadProjectDocument(log, services.fs, pbxprojPath);
  patchProject(log, doc, frameworkSearchPath);
  FileHandle file = saveProjectFile(log, services.fs, doc, pbxprojPath);

  services.out.write("🎉 All done. Project saved successfully.\n");
  services.out.write("🎉 Build settings and ARC flag updated successfully!\n");
  services.fs.close(file);
}

}  // namespace fcl
