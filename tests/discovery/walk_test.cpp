// The walk over the real file system reaches entries relative to open folders;
// these tests hold it to the walk that names every entry by its whole path.
#include "discovery/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "os/posix_system.h"
#include "support/scratch.h"

namespace fcl {
namespace {

using testing::ScratchFolder;

// The real file system without the open-folder forms: every listing and
// examination goes by path, as the walk's defaults do.
struct ByPathOnly final : PosixFileSystem {
  Result<FolderListing> listFolderIn(FolderHandle parent, std::string_view name,
                                     const std::string& path, FolderHandle* keep) override {
    return FileSystem::listFolderIn(parent, name, path, keep);
  }
  Result<EntryKind> examineIn(FolderHandle parent, std::string_view name,
                              const std::string& path) override {
    return FileSystem::examineIn(parent, name, path);
  }
  void closeFolder(FolderHandle folder) override { FileSystem::closeFolder(folder); }
};

struct Recorder final : WalkVisitor {
  std::vector<std::string> visits;
  WalkAnswer visit(const WalkVisit& v) override {
    const char* kind = v.kind == VisitKind::Folder ? "D" : v.kind == VisitKind::NotFolder ? "F" : "-";
    visits.push_back(std::string(kind) + " " + std::string(v.path) +
                     (v.failure.empty() ? "" : " !" + std::string(v.failure)));
    return v.path.ends_with("stop") ? WalkAnswer::WalkSkip : WalkAnswer::WalkContinue;
  }
};

std::vector<std::string> walkWith(FileSystem& fs, const std::string& root) {
  Recorder rec;
  walkTree(fs, root, rec);
  return rec.visits;
}

// Folders nested until their paths pass the system's limit, made relative to
// each other since no whole path may name the deepest ones.
void makeDeepChain(const std::string& base, std::size_t untilLength) {
  const std::string name(200, 'd');
  int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0);
  for (std::size_t length = base.size(); length < untilLength; length += name.size() + 1) {
    ASSERT_EQ(0, ::mkdirat(parent, name.c_str(), 0755));
    int fd = ::openat(parent, "f", O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
    int child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(parent);
    ASSERT_GE(child, 0);
    parent = child;
  }
  ::close(parent);
}

// Removes a tree whose paths may be too long to name whole.
void removeDeep(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  std::vector<std::string> names;
  if (DIR* dir = ::fdopendir(::dup(fd))) {
    while (dirent* e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
  }
  for (const std::string& n : names) removeDeep(fd, n.c_str());
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

TEST(WalkTree, OpenFoldersGiveTheVisitsOfTheWalkByPaths) {
  ScratchFolder dir;
  const std::string root = dir.mkdir("root");
  dir.write("root/a/b/c.txt");
  dir.write("root/a/b/stop");
  dir.write("root/a/b/z.txt");  // after a skip: never visited
  dir.write("root/B/pubspec.yaml");
  dir.mkdir("root/empty");
  dir.write("root/game/build/jsb-default/x/G.xcodeproj/project.pbxproj");
  std::filesystem::create_symlink(root + "/a", root + "/link-to-folder");
  std::filesystem::create_symlink(root + "/missing", root + "/dangling");
  ::mkfifo((root + "/a/fifo").c_str(), 0644);
  makeDeepChain(dir.mkdir("root/deep"), PATH_MAX + 300);

  PosixFileSystem fs;
  ByPathOnly byPath;
  const std::vector<std::string> want = walkWith(byPath, root);
  // The deep chain shows its refusals: an entry whose path is too long to examine.
  bool tooLong = false;
  for (const std::string& v : want) tooLong |= v.find("file name too long") != std::string::npos;
  EXPECT_TRUE(tooLong);
  EXPECT_EQ(want, walkWith(fs, root));
  // Roots as given: unclean, relative, through a link, a file, nothing.
  const std::string cwd = std::filesystem::current_path().string();
  for (const std::string& r :
       {root + "/a/../B", root + "/", root + "/link-to-folder", root + "/a/b/c.txt",
        root + "/none", std::string("scratch/") + std::filesystem::path(dir.path()).filename().string() + "/root"}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(walkWith(byPath, r), walkWith(fs, r));
  }
  ASSERT_EQ(cwd, std::filesystem::current_path().string());

  int base = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  removeDeep(base, "root");
  ::close(base);
}

TEST(WalkTree, OpenFoldersKeepTheFailuresOfFoldersWithoutPermissions) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and searches any folder";
  ScratchFolder dir;
  const std::string root = dir.mkdir("root");
  dir.write("root/noread/inner/pubspec.yaml");
  dir.write("root/nosearch/a/pubspec.yaml");
  dir.write("root/nosearch/b.txt");
  dir.write("root/open/c.txt");
  ASSERT_EQ(0, ::chmod((root + "/noread").c_str(), 0311));
  ASSERT_EQ(0, ::chmod((root + "/nosearch").c_str(), 0644));
  PosixFileSystem fs;
  ByPathOnly byPath;
  const std::vector<std::string> want = walkWith(byPath, root);
  EXPECT_EQ(want, walkWith(fs, root));
  EXPECT_NE(std::find(want.begin(), want.end(),
                      "- " + root + "/nosearch/a !lstat " + root + "/nosearch/a: permission denied"),
            want.end());
}

}  // namespace
}  // namespace fcl
