/*
 * Carries one run from finding the two projects to the saved project file. runSequence takes the
 * paths from discovery, asks for a missing one, derives the search path and the embed request, and
 * then applies one shared change to the loaded document. That change ends either in a dry-run
 * report or in a save made under the project's lock. Failures stop the run through the log, so
 * later steps assume the earlier ones worked.
 */
#include "run/run_sequence.h"

#include <limits>

#include "os/paths.h"
#include "project/dry_run.h"
#include "project/embed.h"
#include "project/patch.h"
#include "project/project_load.h"
#include "project/project_save.h"
#include "prompts/prompts.h"

namespace fcl {

namespace {

// Patches the document and reports what changed on standard output; the
// project file is never opened for writing.
template <class Change>
void dryRun(RunLog& log, Services& services, ProjectDocument& doc, const Change& change,
            const std::string& pbxprojPath, ProjectFileForm form) {
  // The loaded tree, kept for comparison: the patch changes `doc` in place.
  Arena scratch;
  PlistValue before;
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  (void)clonePlist(scratch, doc.root, before, budget);
  change(doc);
  const bool rewritten = !saveMatches(doc.root, *doc.storage.source, form, pbxprojPath);
  services.out.write(dryRunReport(before, doc.root, rewritten, form));
  log.info("🧪 Dry run: project file not written");
}

bool needsQuotes(std::string_view path) {
  return path.find_first_of(" \t\n\"'\\") != std::string_view::npos;
}

// An unknown working folder is no error here, unlike for a path given as an option: the path is
// just cleaned and stays relative.
std::string absoluteIn(Process& process, const std::string& path) {
  if (path.empty() || path.front() == '/') return cleanPath(path);
  Result<std::string> cwd = process.workingFolder();
  return cwd.ok() ? joinPath(cwd.value, path) : cleanPath(path);
}

}  // namespace

std::string frameworkSearchPathFor(std::string_view flutterPath) {
  // The "/**" comes after the join, so the clean never touches it.
  const std::string folder = joinPath(flutterPath, "build/ios/Release-iphoneos");
  if (!needsQuotes(folder)) return folder + "/**";
  std::string quoted = "\"";
  for (char c : folder) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"/**";
}

std::string typedFlutterPath(std::string_view typed, Process& process) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = typed.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::string path(typed.substr(first, typed.find_last_not_of(kBlanks) + 1 - first));
  // "~name" is not expanded and counts as an ordinary relative path, as does "~/x" when the home
  // folder is unknown.
  if (path == "~" || path.starts_with("~/")) {
    const std::string home = process.homeFolder();
    if (!home.empty()) path = joinPath(home, std::string_view(path).substr(1));
  }
  return absoluteIn(process, path);
}

void runSequence(RunLog& log, Services& services, const RunOptions& options) {
  DiscoveryResult found =
      runDiscovery(log, services.fs, services.process, options.given, options.startName);
  std::string flutterPath = std::move(found.flutterPath);
  std::string cocosProjPath = std::move(found.cocosProjPath);

  if (flutterPath.empty()) {
    flutterPath = typedFlutterPath(askFlutterProject(log, services.dialogs), services.process);
  }
  // Asked whatever the Flutter prompt gave: an empty answer there does not spare this one.
  if (cocosProjPath.empty()) cocosProjPath = askCocosXcodeProj(log, services.dialogs);
  // Catches a canceled or blank Flutter answer, and also an empty project path from a dialog that
  // succeeded, such as a bare line feed typed at the terminal.
  if (flutterPath.empty() || cocosProjPath.empty()) {
    log.fatal("❌ Required paths not set. Exiting.");
  }

  const std::string frameworkSearchPath = frameworkSearchPathFor(flutterPath);
  std::string pbxprojPath = joinPath(cocosProjPath, "project.pbxproj");
  log.info("📂 pbxproj path:", pbxprojPath);
  log.info("🔧 Setting FRAMEWORK_SEARCH_PATHS to:", frameworkSearchPath);

  EmbedRequest embed;
  if (options.embed) {
    embed.outputDir =
        options.frameworksDir.empty()
            ? joinPath(absoluteIn(services.process, flutterPath), "build/ios/framework")
            : options.frameworksDir;
    embed.flutterPath = flutterPath;
    // Made absolute first, so that a bare "G.xcodeproj" also has a parent folder to name.
    embed.projectFolder = parentDir(absoluteIn(services.process, cocosProjPath));
    log.info("📂 Flutter frameworks folder:", embed.outputDir);
  }
  // Shared by both branches below, so a dry run reports the same edits a save would write. It
  // holds references to the locals above and must be called before they go.
  auto change = [&](ProjectDocument& doc) {
    patchProject(log, doc, frameworkSearchPath);
    if (options.embed) embedFlutterFrameworks(log, services.fs, doc, embed);
  };

  if (options.dryRun) {
    ProjectDocument doc = loadProjectDocument(log, services.fs, pbxprojPath);
    dryRun(log, services, doc, change, pbxprojPath, options.form);
    return;
  }
  // One run at a time on a project: the lock is taken once both paths are
  // known, after any dialog, and held until the process ends.
  ProjectFolder folder =
      openProjectFolder(log, services.fs, services.process, services.clock, pbxprojPath);
  // Loaded after the lock is taken, so that another run cannot save between this read and the
  // write.
  ProjectDocument doc = loadProjectDocument(log, services.fs, pbxprojPath);
  change(doc);
  FileHandle file =
      saveProjectFile(log, services.fs, services.process, services.clock, doc, folder,
                      options.form);

  services.out.write("🎉 All done. Project saved successfully.\n");
  services.out.write("🎉 Build settings and ARC flag updated successfully!\n");
  // The file and then the folder are closed last, once the save has returned and success has been
  // reported.
  services.fs.close(file);
  closeProjectFolder(services.fs, folder);
}

}  // namespace fcl
