// Project discovery: the root folder and the two searches under it.
#pragma once

#include <string>

#include "log/run_log.h"
#include "os/system.h"

namespace fcl {

// The folder of the last path in walk order ending in "pubspec.yaml"; "" when none.
std::string findFlutterProject(FileSystem& fs, const std::string& root);
// The last path in walk order ending in ".xcodeproj" and containing "jsb-default"; "" when none.
std::string findCocosXcodeProj(FileSystem& fs, const std::string& root);

struct DiscoveryResult {
  std::string rootDir;
  std::string flutterPath;
  std::string cocosProjPath;
};

// Both searches in one walk of the tree, each returning what its own walk would.
DiscoveryResult findProjects(FileSystem& fs, const std::string& root);

// Paths given on the command line, each absolute and clean; "" when not given.
struct GivenPaths {
  std::string rootDir;
  std::string flutterPath;
  std::string cocosProjPath;
};

// The discovery stage: root, then both searches, each logged. The root is the
// given root; else, for a start by bare name (startedByBareName), the working
// folder, cleaned; else the executable's folder. A given path is logged as
// given and its search is not run (both given: no walk at all). A working
// folder or start path that cannot be taken is the fatal stop "❌ Failed to
// get executable path:".
// `startName` is the name the tool was started under (argv[0]), "" when unknown.
DiscoveryResult runDiscovery(RunLog& log, FileSystem& fs, Process& process,
                             const GivenPaths& given = {}, std::string_view startName = {});

}  // namespace fcl
