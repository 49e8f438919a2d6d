// Times the discovery stage (both searches) against `find ROOT -name
// '*pubspec.yaml'` on the same tree of about 1,000,000 entries, side by side,
// warm cache, median of several runs, and prints the ratio.
//
//   discovery_bench [scratch-folder]     (default /tmp/fcl-bench)
//   discovery_bench --build-only [scratch-folder]   only makes the tree when missing
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "os/posix_system.h"

namespace {

using Clock = std::chrono::steady_clock;

// 10 + 100 + 1000 + 10000 + 100000 folders, 9 files in each of the last level:
// 1,011,110 entries, with one Flutter project and one Cocos project among them.
void buildTree(const std::string& root) {
  std::filesystem::create_directories(root);
  std::vector<std::string> level{root};
  // Each round makes ten children in every folder of the previous level and then keeps only those
  // children, so parents always exist before mkdir needs them and `level` ends as the 100,000
  // deepest folders.
  for (int depth = 0; depth < 5; ++depth) {
    std::vector<std::string> next;
    next.reserve(level.size() * 10);
    for (const std::string& folder : level) {
      for (int k = 0; k < 10; ++k) {
        std::string child = folder + "/pkg_" + std::to_string(depth) + "_" + std::to_string(k);
        ::mkdir(child.c_str(), 0755);
        next.push_back(std::move(child));
      }
    }
    level = std::move(next);
  }
  for (const std::string& folder : level) {
    for (int k = 0; k < 9; ++k) {
      std::string file = folder + "/source_file_" + std::to_string(k) + ".dart";
      // The files stay empty, since only names matter to the search by find, and none of these
      // names match its pattern.
      int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
  std::string project = root + "/pkg_0_3/game/build/jsb-default/proj.ios_mac/Game.xcodeproj";
  // The levels below pkg_0_3 are not made by the loop above, so the whole chain is created here.
  std::filesystem::create_directories(project);
  std::ofstream(project + "/project.pbxproj") << "{}";
  std::filesystem::create_directories(root + "/pkg_0_7/flutter_module");
  // Written last on purpose of order: main takes this file as the sign of a finished tree, so a
  // build stopped earlier is started again on the next run. Keep it the final step.
  std::ofstream(root + "/pkg_0_7/flutter_module/pubspec.yaml") << "name: m\n";
}

// Wall time from before the fork until the child is reaped, so starting the process counts too.
// The matches go to /dev/null to keep terminal output out of the time.
double runFind(const std::string& root) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execlp("find", "find", root.c_str(), "-name", "*pubspec.yaml", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs inside this process, so its time includes no fork or exec. `found` is overwritten on each
// call, and main prints the paths from the last one.
double runDiscovery(const std::string& root, fcl::DiscoveryResult& found) {
  auto start = Clock::now();
  fcl::PosixFileSystem fs;
  found = fcl::findProjects(fs, root);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. The vector must not be empty; five
// samples give index 2, and an even count would give the upper of the middle two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool buildOnly = argc > 1 && std::string(argv[1]) == "--build-only";
  // Drops the flag so that the folder, if given, is argv[1] in both forms of the command.
  if (buildOnly) {
    --argc;
    ++argv;
  }
  std::string scratch = argc > 1 ? argv[1] : "/tmp/fcl-bench";
  std::string root = scratch + "/tree";
  if (!std::filesystem::exists(root + "/pkg_0_7/flutter_module/pubspec.yaml")) {
    std::printf("building a tree of 1,011,110 entries under %s ...\n", root.c_str());
    // Clears what a partial build may have left, so the entry count is the expected one.
    std::filesystem::remove_all(root);
    buildTree(root);
  }
  if (buildOnly) return 0;
  fcl::DiscoveryResult found;
  runFind(root);  // warm the cache
  runDiscovery(root, found);
  std::vector<double> finds, ours;
  // The two searches alternate, so a slow spell of the machine tends to affect both sets of
  // samples rather than one.
  for (int k = 0; k < 5; ++k) {
    finds.push_back(runFind(root));
    ours.push_back(runDiscovery(root, found));
  }
  double f = median(finds), d = median(ours);
  std::printf("flutter: %s\ncocos:   %s\n", found.flutterPath.c_str(), found.cocosProjPath.c_str());
  std::printf("find -name '*pubspec.yaml': %.3f s (median of 5)\n", f);
  std::printf("discovery, both searches:   %.3f s (median of 5)\n", d);
  // Below 1 means discovery was faster: 0.4 s against 0.8 s prints 0.50.
  std::printf("ratio discovery / find:     %.2f\n", d / f);
  return 0;
}
