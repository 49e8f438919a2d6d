#include "run/run_sequence.h"

#include <limits>

#include "discovery/paths.h"
#include "project/dry_run.h"
#include "project/patch.h"
#include "project/project_load.h"
#include "project/project_save.h"
#include "prompts/prompts.h"

namespace fcl {

namespace {

// Patches the document and reports what changed on standard output; the
// project file is never opened for writing.
void dryRun(RunLog& log, Services& services, ProjectDocument& doc,
            std::string_view frameworkSearchPath, const std::string& pbxprojPath,
            ProjectFileForm form) {
  // The loaded tree, kept for comparison: the patch changes `doc` in place.
  Arena scratch;
  PlistValue before;
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  (void)clonePlist(scratch, doc.root, before, budget);
  patchProject(log, doc, frameworkSearchPath);
  const bool rewritten = !saveMatches(doc.root, *doc.storage.source, form, pbxprojPath);
  services.out.write(dryRunReport(before, doc.root, rewritten, form));
  log.info("🧪 Dry run: project file not written");
}

}  // namespace

void runSequence(RunLog& log, Services& services, const RunOptions& options) {
  DiscoveryResult found =
      runDiscovery(log, services.fs, services.process, options.given, options.startName);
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

  if (options.dryRun) {
    ProjectDocument doc = loadProjectDocument(log, services.fs, pbxprojPath);
    dryRun(log, services, doc, frameworkSearchPath, pbxprojPath, options.form);
    return;
  }
  // One run at a time on a project: the lock is taken once both paths are
  // known, after any dialog, and held until the process ends.
  ProjectFolder folder =
      openProjectFolder(log, services.fs, services.process, services.clock, pbxprojPath);
  ProjectDocument doc = loadProjectDocument(log, services.fs, pbxprojPath);
  patchProject(log, doc, frameworkSearchPath);
  FileHandle file =
      saveProjectFile(log, services.fs, services.process, services.clock, doc, folder,
                      options.form);

  services.out.write("🎉 All done. Project saved successfully.\n");
  services.out.write("🎉 Build settings and ARC flag updated successfully!\n");
  services.fs.close(file);
  closeProjectFolder(services.fs, folder);
}

}  // namespace fcl
