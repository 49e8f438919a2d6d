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

// The discovery stage: root, then both searches, each logged. A start path that
// cannot be made absolute is the fatal stop "❌ Failed to get executable path:".
DiscoveryResult runDiscovery(RunLog& log, FileSystem& fs, Process& process);

}  // namespace fcl
