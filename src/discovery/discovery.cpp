/*
 * Settles the root folder first, because both searches start there, then takes each project path
 * from the command line or from a tree walk. A visitor overwrites its result at every match, so
 * the last match in walk order wins. Failing to get a root ends the run, while a search without a
 * match just leaves an empty string.
 */
#include "discovery/discovery.h"

#include "discovery/executable_path.h"
#include "os/paths.h"
#include "discovery/walk.h"

namespace fcl {

namespace {

constexpr std::string_view kPubspec = "pubspec.yaml";
constexpr std::string_view kXcodeproj = ".xcodeproj";
constexpr std::string_view kJsbDefault = "jsb-default";

// Both visitors look at the visited path only; the kind and any failure play no part.
struct FlutterVisitor final : WalkVisitor {
  std::string result;
  WalkAnswer visit(const WalkVisit& v) override {
    if (!v.path.ends_with(kPubspec)) return WalkAnswer::WalkContinue;
    result = parentDir(v.path);
    // Skipping at a file ends only its folder for this visitor; the walk goes on elsewhere. With
    // /w/a/pubspec.yaml and /w/b/pubspec.yaml the result ends as /w/b.
    return WalkAnswer::WalkSkip;
  }
};

struct CocosVisitor final : WalkVisitor {
  std::string result;
  WalkAnswer visit(const WalkVisit& v) override {
    // The marker may sit in any part of the path, so /w/jsb-default/ios/App.xcodeproj matches
    // through its parent folder.
    if (!v.path.ends_with(kXcodeproj) || v.path.find(kJsbDefault) == std::string_view::npos) {
      return WalkAnswer::WalkContinue;
    }
    result = v.path;
    // When the match is a folder, this keeps the walk from entering it.
    return WalkAnswer::WalkSkip;
  }
};

}  // namespace

std::string findFlutterProject(FileSystem& fs, const std::string& root) {
  FlutterVisitor visitor;
  walkTree(fs, root, visitor);
  return visitor.result;
}

std::string findCocosXcodeProj(FileSystem& fs, const std::string& root) {
  CocosVisitor visitor;
  walkTree(fs, root, visitor);
  return visitor.result;
}

DiscoveryResult findProjects(FileSystem& fs, const std::string& root) {
  FlutterVisitor flutter;
  CocosVisitor cocos;
  WalkVisitor* visitors[] = {&flutter, &cocos};
  // Skips are tracked per visitor, so a match for one search never cuts the other short.
  walkTreeShared(fs, root, visitors);
  return {root, std::move(flutter.result), std::move(cocos.result)};
}

DiscoveryResult runDiscovery(RunLog& log, FileSystem& fs, Process& process,
                             const GivenPaths& given, std::string_view startName) {
  std::string rootDir = given.rootDir;
  if (rootDir.empty() && startedByBareName(startName)) {
    // Found through the search path: the folder the user stands in is the one meant.
    Result<std::string> cwd = process.workingFolder();
    // fatal does not return, so the value below is read only on success.
    if (!cwd.ok()) log.fatal("❌ Failed to get executable path:", cwd.error);
    rootDir = cleanPath(cwd.value);
  } else if (rootDir.empty()) {
    Result<std::string> exec = ownExecutablePath(process);
    if (!exec.ok()) log.fatal("❌ Failed to get executable path:", exec.error);
    rootDir = parentDir(exec.value);
  }
  log.info("📁 Root directory:", rootDir);
  const bool flutterGiven = !given.flutterPath.empty();
  const bool cocosGiven = !given.cocosProjPath.empty();
  DiscoveryResult found;
  if (!flutterGiven && !cocosGiven) {
    found = findProjects(fs, rootDir);
  } else {
    found.rootDir = rootDir;
    found.flutterPath = flutterGiven ? given.flutterPath : findFlutterProject(fs, rootDir);
    found.cocosProjPath = cocosGiven ? given.cocosProjPath : findCocosXcodeProj(fs, rootDir);
  }
  if (flutterGiven)
    log.info("🖐️ Flutter path from command line:", found.flutterPath);
  else
    log.info("🔎 Flutter path detected:", found.flutterPath);
  if (cocosGiven)
    log.info("🖐️ Cocos project from command line:", found.cocosProjPath);
  else
    log.info("🔎 Cocos project detected:", found.cocosProjPath);
  return found;
}

}  // namespace fcl
