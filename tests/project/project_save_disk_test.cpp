// The save on the real file system, in a scratch folder: what a replacement
// must carry over, links, hard links and a folder that refuses new files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/acl.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "os/posix_system.h"
#include "plist/xml_writer.h"
#include "project/project_load.h"
#include "project/project_save.h"
#include "support/fake_system.h"
#include "support/scratch.h"
#include "support/string_sink.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::FakeWorld;
using testing::ScratchFolder;

// A small project in the text form. loadAndSave writes XML, so a save that did nothing would leave
// bytes that differ from the expected ones.
constexpr const char* kOriginal =
    "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n\t};\n\trootObject = X;\n}\n";

// Both sides of the comparison: `bytes` is read back through the path, following a link if there
// is one, and `expected` is rendered again from the document in memory.
struct Saved {
  std::string bytes;  // what the file holds afterwards
  std::string expected;
};

// Loads the file at `path` and saves it back as XML with the real services;
// the log goes to the fake world, and a recovery copy into `cache`.
Saved loadAndSave(const std::string& path, const std::string& cache) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  PosixFileSystem disk;
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  PosixProcess process(nullptr);
  ProjectFolder folder = openProjectFolder(log, disk, process, w.clock, path);
  ProjectDocument doc = loadProjectDocument(log, disk, path);
  disk.close(saveProjectFile(log, disk, process, w.clock, doc, folder));
  closeProjectFolder(disk, folder);
  testing::StringSink sink;
  EXPECT_EQ("", writeXmlPlist(sink, doc.root));
  return {testing::readWholeFile(path), sink.text};
}

// Names in `folder` other than `keep`.
std::vector<std::string> othersIn(const std::string& folder, const std::string& keep) {
  std::vector<std::string> names;
  // The iterator leaves out "." and ".." but lists other names that begin with a dot, so a
  // temporary file left behind shows up here.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != keep) names.push_back(name);
  }
  return names;
}

TEST(ProjectSaveOnDisk, ReplacementKeepsModeOwnerAndAttributes) {
  ScratchFolder dir;
  const std::string folder = dir.mkdir("App.xcodeproj");
  const std::string path = dir.write("App.xcodeproj/project.pbxproj", kOriginal);
  const bool root = ::geteuid() == 0;
  // Another owner and group where this process may give them.
  if (root) {
    ASSERT_EQ(0, ::chown(path.c_str(), 1234, 5678));
  }
  ASSERT_EQ(0, ::chmod(path.c_str(), root ? 02640 : 0640));
  bool attributes = false;
#if defined(__linux__)
  attributes = ::setxattr(path.c_str(), "user.fcl.note", "kept", 4, 0) == 0;
#endif
  struct stat before {};
  ASSERT_EQ(0, ::stat(path.c_str(), &before));

  Saved saved = loadAndSave(path, dir / "cache");

  EXPECT_TRUE(saved.bytes == saved.expected);
  struct stat after {};
  ASSERT_EQ(0, ::stat(path.c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino) << "the file was written in place";
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
#if defined(__linux__)
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(4, ::getxattr(path.c_str(), "user.fcl.note", value, sizeof value));
    EXPECT_EQ(std::string("kept"), value);
  }
#endif
  if (!attributes) std::cout << "extended attributes not supported here: not checked\n";
  EXPECT_EQ(std::vector<std::string>{}, othersIn(folder, "project.pbxproj"));
}

// A symbolic link stays a link; the file it leads to is replaced, beside itself.
TEST(ProjectSaveOnDisk, LinkStaysALinkAndItsTargetIsReplaced) {
  ScratchFolder dir;
  const std::string folder = dir.mkdir("App.xcodeproj");
  const std::string target = dir.write("shared/real.pbxproj", kOriginal);
  const std::string path = folder + "/project.pbxproj";
  std::filesystem::create_symlink("../shared/real.pbxproj", path);

  Saved saved = loadAndSave(path, dir / "cache");

  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ("../shared/real.pbxproj", std::filesystem::read_symlink(path).string());
  EXPECT_TRUE(testing::readWholeFile(target) == saved.expected);
  EXPECT_EQ(std::vector<std::string>{}, othersIn(folder, "project.pbxproj"));
  EXPECT_EQ(std::vector<std::string>{}, othersIn(dir / "shared", "real.pbxproj"));
}

// A link whose target lies beyond the path limit once resolved: the file
// the run opened by the path is the one written (in place), not "changed".
TEST(ProjectSaveOnDisk, LinkBeyondThePathLimitIsTheFileOpened) {
  ScratchFolder dir;
  const std::string folder = dir.mkdir("App.xcodeproj");
  // Twenty folders of 200 characters below the .xcodeproj, made one inside
  // the other: no path to them fits the limit, each name does.
  const std::string name(200, 'd');
  std::vector<int> chain{::open(folder.c_str(), O_RDONLY | O_DIRECTORY)};
  std::string relative;
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(0, ::mkdirat(chain.back(), name.c_str(), 0755));
    chain.push_back(::openat(chain.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(chain.back(), 0);
    relative += name + "/";
  }
  const int file = ::openat(chain.back(), "real.pbxproj", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(static_cast<ssize_t>(std::strlen(kOriginal)),
            ::write(file, kOriginal, std::strlen(kOriginal)));
  ::close(file);
  const std::string path = folder + "/project.pbxproj";
  std::filesystem::create_symlink(relative + "real.pbxproj", path);
  ASSERT_GT(folder.size() + 1 + relative.size(), std::size_t{PATH_MAX});

  Saved saved = loadAndSave(path, dir / "cache");

  EXPECT_TRUE(saved.bytes == saved.expected);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  // The folders go from the deepest up, each by its name.
  ::unlinkat(chain.back(), "real.pbxproj", 0);
  for (std::size_t k = chain.size() - 1; k > 0; --k) {
    ::close(chain[k]);
    ::unlinkat(chain[k - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(chain[0]);
}

// A second hard link, or a folder that refuses new files: written in place,
// so both names see the new content and the inode stays.
TEST(ProjectSaveOnDisk, HardLinkOrReadOnlyFolderIsWrittenInPlace) {
  for (bool readOnlyFolder : {false, true}) {
    SCOPED_TRACE(readOnlyFolder ? "read-only folder" : "hard link");
    if (readOnlyFolder && ::geteuid() == 0) {
      std::cout << "root writes into any folder: the read-only folder is left to the "
                   "end-to-end test, which runs as another user\n";
      continue;
    }
    ScratchFolder dir;
    const std::string folder = dir.mkdir("App.xcodeproj");
    const std::string path = dir.write("App.xcodeproj/project.pbxproj", kOriginal);
    const std::string other = dir / "other-name.pbxproj";
    if (!readOnlyFolder) std::filesystem::create_hard_link(path, other);
    if (readOnlyFolder) {
      ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
    }
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));

    Saved saved = loadAndSave(path, dir / "cache");

    ::chmod(folder.c_str(), 0755);
    // The recovery copy was made, and went once the new bytes were in.
    EXPECT_EQ(std::vector<std::string>{}, othersIn(dir / "cache/flutter-cocos-link/recovery", ""));
    EXPECT_TRUE(saved.bytes == saved.expected);
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    if (!readOnlyFolder) {
      EXPECT_TRUE(testing::readWholeFile(other) == saved.expected);
    }
    EXPECT_EQ(std::vector<std::string>{}, othersIn(folder, "project.pbxproj"));
  }
}

// A link retargeted between the folder's opening and the load: the load
// reads the other project through the path, while the rename would replace
// the file in the folder opened first. Both projects stay as they were.
TEST(ProjectSaveOnDisk, LinkRetargetedDuringTheRunStops) {
  for (bool folderLink : {false, true}) {
    SCOPED_TRACE(folderLink ? "the .xcodeproj is the link" : "the project file is the link");
    ScratchFolder dir;
    const std::string first = dir.write("a/App.xcodeproj/project.pbxproj", kOriginal);
    const std::string second =
        dir.write("b/App.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{\n\tobjects = {\n\t};\n}\n");
    const std::string xcodeproj = folderLink ? dir / "App.xcodeproj" : dir.mkdir("App.xcodeproj");
    const std::string link = folderLink ? xcodeproj : xcodeproj + "/project.pbxproj";
    auto pointAt = [&](const char* which) {
      std::filesystem::remove(link);
      std::filesystem::create_symlink(
          dir / (std::string(which) +
                 (folderLink ? "/App.xcodeproj" : "/App.xcodeproj/project.pbxproj")),
          link);
    };
    pointAt("a");
    const std::string path = xcodeproj + "/project.pbxproj";

    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    PosixFileSystem disk;
    PosixProcess process(nullptr);
    ProjectFolder folder = openProjectFolder(log, disk, process, w.clock, path);
    pointAt("b");
    ProjectDocument doc = loadProjectDocument(log, disk, path);
    int status = -1;
    try {
      disk.close(saveProjectFile(log, disk, process, w.clock, doc, folder));
    } catch (const testing::ExitRequested& e) {
      status = e.status;
    }
    closeProjectFolder(disk, folder);

    EXPECT_EQ(1, status);
    EXPECT_EQ("❌ Failed to write plist:write " + path + ": changed during the run, not written",
              w.logLines().back());
    EXPECT_EQ(kOriginal, testing::readWholeFile(first));
    EXPECT_EQ("// !$*UTF8*$!\n{\n\tobjects = {\n\t};\n}\n", testing::readWholeFile(second));
    EXPECT_EQ(std::vector<std::string>{}, othersIn(dir / "a/App.xcodeproj", "project.pbxproj"));
    EXPECT_EQ(std::vector<std::string>{}, othersIn(dir / "b/App.xcodeproj", "project.pbxproj"));
  }
}

#if defined(__linux__)
// The access control list as the system stores it; "" where there is none.
std::string accessList(const std::string& path) {
  char value[512];
  const ssize_t got = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
  return got < 0 ? std::string() : std::string(value, static_cast<std::size_t>(got));
}
#endif

// A folder whose default list gives someone else access: the new file would
// inherit it, so the project file keeps exactly its own list, or none.
TEST(ProjectSaveOnDisk, FoldersDefaultAccessListChangesNothing) {
  for (bool ownList : {false, true}) {
    SCOPED_TRACE(ownList ? "file with a list of its own" : "file without a list");
    ScratchFolder dir;
    const std::string folder = dir.mkdir("App.xcodeproj");
    const std::string path = dir.write("App.xcodeproj/project.pbxproj", kOriginal);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0660));
#if defined(__linux__)
    const std::string setup =
        "setfacl -d -m u:nobody:rwx " + testing::shellQuote(folder) +
        (ownList ? " && setfacl -m u:daemon:r " + testing::shellQuote(path) : std::string()) +
        " 2>/dev/null";
#elif defined(__APPLE__)
    const std::string setup =
        "chmod +a 'everyone allow read,write,append file_inherit' " + testing::shellQuote(folder) +
        (ownList ? " && chmod +a 'daemon allow read' " + testing::shellQuote(path) : std::string());
#endif
    if (std::system(setup.c_str()) != 0) {
      GTEST_SKIP() << "no access control lists here (setfacl missing or refused)";
    }
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
#if defined(__linux__)
    const std::string listBefore = accessList(path);
    ASSERT_EQ(ownList, !listBefore.empty());
#elif defined(__APPLE__)
    acl_t listBefore = ::acl_get_file(path.c_str(), ACL_TYPE_EXTENDED);
    char* textBefore = listBefore == nullptr ? nullptr : ::acl_to_text(listBefore, nullptr);
    const std::string wanted = textBefore == nullptr ? "" : textBefore;
#endif

    Saved saved = loadAndSave(path, dir / "cache");

    EXPECT_TRUE(saved.bytes == saved.expected);
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place: the list was never at risk";
    EXPECT_EQ(before.st_mode, after.st_mode);
#if defined(__linux__)
    EXPECT_TRUE(listBefore == accessList(path)) << "the list changed";
#elif defined(__APPLE__)
    acl_t listAfter = ::acl_get_file(path.c_str(), ACL_TYPE_EXTENDED);
    char* textAfter = listAfter == nullptr ? nullptr : ::acl_to_text(listAfter, nullptr);
    EXPECT_EQ(wanted, textAfter == nullptr ? "" : textAfter);
    for (void* p : {static_cast<void*>(textBefore), static_cast<void*>(textAfter),
                    static_cast<void*>(listBefore), static_cast<void*>(listAfter)}) {
      if (p != nullptr) ::acl_free(p);
    }
#endif
  }
}

TEST(ProjectSaveOnDisk, SecondLockOnTheFolderIsRefusedUntilTheFirstGoes) {
  ScratchFolder dir;
  const std::string folder = dir.mkdir("App.xcodeproj");
  PosixFileSystem disk;
  const Result<FolderHandle> first = disk.openFolder(folder);
  const Result<FolderHandle> second = disk.openFolder(folder);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(disk.lockFolder(first.value).ok());
  const Status refused = disk.lockFolder(second.value);
  EXPECT_EQ(EWOULDBLOCK, refused.code);
  EXPECT_EQ(describeErrno(EWOULDBLOCK), refused.error);
  disk.releaseFolder(first.value);
  EXPECT_TRUE(disk.lockFolder(second.value).ok());
  disk.releaseFolder(second.value);
}

}  // namespace
}  // namespace fcl
