/*
 * Exercises the POSIX file, process and working-folder code against the real system: files, links,
 * FIFOs and folders made in a scratch folder, signals the process sends itself, and its own
 * environment. Expected errors are compared as whole strings, so the operation word, the path and
 * the errno text are all fixed. The umask, environment, signal handlers and current folder belong
 * to the whole process, so the tests that change them save the old state and put it back for
 * whatever runs next.
 */
#include "os/posix_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/scratch.h"

namespace fcl {
namespace {

using testing::ScratchFolder;

TEST(PosixFileSystem, LogIsEmptiedOnlyWhenARegularFileStandsThere) {
  ScratchFolder dir;
  PosixFileSystem fs;

  std::string regular = dir.write("log.txt", "earlier run\n");
  Result<FileHandle> opened = fs.createLog(regular);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_TRUE(fs.write(opened.value, "line\n").ok());
  fs.close(opened.value);
  EXPECT_EQ("line\n", testing::readWholeFile(regular));

  // A planted link must neither be followed nor have its target emptied.
  std::string victim = dir.write("victim.txt", "precious");
  std::string link = dir / "link.txt";
  std::filesystem::create_symlink(victim, link);
  // The expected words are those of ELOOP, which an open that refuses to follow a final link
  // reports. Reading the target afterwards shows that it was not emptied before the refusal.
  Result<FileHandle> viaLink = fs.createLog(link);
  EXPECT_EQ("open " + link + ": too many levels of symbolic links", viaLink.error);
  EXPECT_EQ("precious", testing::readWholeFile(victim));

  std::string folder = dir.mkdir("folder.txt");
  EXPECT_EQ("open " + folder + ": is a directory", fs.createLog(folder).error);

  // Nothing has this FIFO open for reading, so a plain blocking open for writing would hang here
  // instead of returning an error.
  std::string fifo = dir / "fifo.txt";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ("open " + fifo + ": not a regular file", fs.createLog(fifo).error);

  // A hard link planted at the path is another name of someone's file.
  std::string planted = dir / "planted.txt";
  // A hard link is a regular file by type, so the checks above would let it through. Only the link
  // count, now 2, tells it from a file of its own.
  std::filesystem::create_hard_link(victim, planted);
  EXPECT_EQ("open " + planted + ": has other links", fs.createLog(planted).error);
  EXPECT_EQ("precious", testing::readWholeFile(victim));
}

TEST(PosixFileSystem, NewFilesGetTheUmaskedMode) {
  ScratchFolder dir;
  PosixFileSystem fs;
  // A fixed mask makes the expected mode independent of the one the test run inherited. The old
  // mask returns before the first assertion, which could leave the test early.
  mode_t old = ::umask(022);
  Result<FileHandle> log = fs.createLog(dir / "new-log");
  ::umask(old);
  ASSERT_TRUE(log.ok());
  fs.close(log.value);
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir / "new-log").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST(PosixFileSystem, ReadErrorsNameOperationAndPath) {
  ScratchFolder dir;
  PosixFileSystem fs;
  EXPECT_EQ("open " + (dir / "missing") + ": no such file or directory",
            fs.readFile(dir / "missing").error);
  // A folder can be opened for reading and fails only at the read, hence "read" here and "open"
  // for the missing file.
  std::string folder = dir.mkdir("folder");
  EXPECT_EQ("read " + folder + ": is a directory", fs.readFile(folder).error);
  // Long enough to catch a reader that stops after one small buffer.
  std::string big(100000, 'x');
  Result<std::string> got = fs.readFile(dir.write("big", big));
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(big, got.value);
  // A device that never ends, reached by a link, is refused before the read.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  FileIdentity seen;
  EXPECT_EQ("read " + (dir / "zero") + ": not a regular file",
            fs.readFileNoting(dir / "zero", &seen).error);
  EXPECT_EQ("read " + folder + ": is a directory", fs.readFileNoting(folder, &seen).error);
}

// What the in-place write needs of the system: the file read back through
// its handle, a lock on the file itself, the recovery copies' folders.
TEST(PosixFileSystem, ReadBackFileLockAndFolders) {
  ScratchFolder dir;
  PosixFileSystem fs;
  const std::string file = dir.write("f", "0123456789");
  // Two separate opens of one file, so that the lock can be tested within one process. The lock
  // has to belong to the open file: fcntl record locks belong to the process, and the second
  // handle would then get the lock as well.
  const Result<FileHandle> first = fs.openExisting(file);
  const Result<FileHandle> second = fs.openExisting(file);
  ASSERT_TRUE(first.ok() && second.ok());
  // Reads past the end are cut short, not failed: offset 8 with length 4 finds only "89" in ten
  // bytes, and offset 10 gives an empty success.
  EXPECT_EQ("3456", fs.readAt(first.value, 3, 4).value);
  EXPECT_EQ("89", fs.readAt(first.value, 8, 4).value);
  const Result<std::string> atTheEnd = fs.readAt(first.value, 10, 1);
  EXPECT_TRUE(atTheEnd.ok());
  EXPECT_EQ("", atTheEnd.value);
  EXPECT_TRUE(fs.lockFile(first.value).ok());
  EXPECT_EQ(EWOULDBLOCK, fs.lockFile(second.value).code);
  // Closing the handle is what gives up its lock, so the second handle can now take it.
  fs.close(first.value);
  EXPECT_TRUE(fs.lockFile(second.value).ok());
  fs.close(second.value);

  const std::string deep = dir / "a/b/c";
  EXPECT_TRUE(fs.createFolders(deep).ok());
  // The second call finds the whole chain in place and must still succeed, so callers need not
  // check first.
  EXPECT_TRUE(fs.createFolders(deep).ok());
  struct stat st {};
  ASSERT_EQ(0, ::stat(deep.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // A regular file stands where a parent folder is needed. This error text carries no path, unlike
  // those of readFile.
  const Status notAFolder = fs.createFolders(file + "/x");
  EXPECT_EQ(ENOTDIR, notAFolder.code);
  EXPECT_EQ("not a directory", notAFolder.error);
  const Result<FolderHandle> folder = fs.openFolder(deep);
  ASSERT_TRUE(folder.ok());
  const Result<bool> keeps = fs.folderKeepsEntries(folder.value);
  // Success is checked apart from the answer, since a failed result could hold false too.
  EXPECT_TRUE(keeps.ok());
  EXPECT_FALSE(keeps.value);
  fs.releaseFolder(folder.value);

  // Failures carry the errno value beside the text, for the path-ful ones too.
  const Result<std::string> missing = fs.readFile(dir / "missing");
  EXPECT_EQ(ENOENT, missing.code);
  EXPECT_EQ(ENOENT, fs.openExisting(dir / "missing").code);
  EXPECT_EQ(ENOENT, fs.status(dir / "missing").code);
}

TEST(PosixProcess, CacheFolderFollowsTheEnvironment) {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // The values are copied because setenv may invalidate what getenv returned. After this the
  // pointers serve only to tell an unset variable from an empty one.
  const std::string savedHome = home != nullptr ? home : "";
  const std::string savedXdg = xdg != nullptr ? xdg : "";
  PosixProcess process(nullptr);
  ::setenv("HOME", "/home/me", 1);
  ::setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
#if defined(__APPLE__)
  EXPECT_EQ("/home/me/Library/Caches", process.cacheFolder());
#else
  EXPECT_EQ("/var/cache/me", process.cacheFolder());
  ::setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: passed over
  EXPECT_EQ("/home/me/.cache", process.cacheFolder());
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ("/home/me/.cache", process.cacheFolder());
#endif
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  // With neither variable set there is no folder to name, and the answer is an empty string rather
  // than a relative path.
  EXPECT_EQ("", process.cacheFolder());
  if (home != nullptr) ::setenv("HOME", savedHome.c_str(), 1);
  if (xdg != nullptr) ::setenv("XDG_CACHE_HOME", savedXdg.c_str(), 1);
}

// Every signal that can be held waits until the hold ends: a fault's signal
// sent by kill and the real-time ones too; then each arrives.
TEST(PosixProcess, HeldSignalsArriveOnlyOnceReleased) {
  // Static because a handler without captures can reach nothing local, and volatile sig_atomic_t
  // because that is what a handler may portably write. The index is the signal number itself, so
  // 65 slots take numbers up to 64.
  static volatile sig_atomic_t arrived[65] = {};
  const int signals[] = {
    SIGINT,
    SIGTERM,
    SIGUSR1,
    SIGSEGV,
    SIGABRT,
    SIGBUS,
    SIGTRAP,
#if defined(SIGRTMIN)
    SIGRTMIN,
    SIGRTMAX
#endif
  };
  struct sigaction counting {
  }, saved[sizeof signals / sizeof signals[0]];
  counting.sa_handler = [](int signal) { arrived[signal] = 1; };
  sigemptyset(&counting.sa_mask);
  // The handlers go in before any signal is sent, since the default action of these signals ends
  // the process.
  for (std::size_t k = 0; k < sizeof signals / sizeof signals[0]; ++k) {
    ASSERT_EQ(0, ::sigaction(signals[k], &counting, &saved[k]));
  }
  PosixProcess process(nullptr);
  process.blockSignals();
  // An unblocked signal that a single-threaded process sends itself is delivered before kill
  // returns, so a zero flag right after the call shows that it is being held.
  for (int signal : signals) {
    ::kill(::getpid(), signal);
    EXPECT_EQ(0, arrived[signal]) << "signal " << signal << " came through the hold";
  }
  // Signals sent during the hold are pending and arrive once the mask is lifted. Flags are enough,
  // as ordinary signals do not queue and each was sent once.
  process.unblockSignals();
  for (int signal : signals) EXPECT_EQ(1, arrived[signal]) << "signal " << signal << " was lost";
  for (std::size_t k = 0; k < sizeof signals / sizeof signals[0]; ++k) {
    ::sigaction(signals[k], &saved[k], nullptr);
  }
}

// A file's first bytes, as a binary's header is read: no more than asked.
TEST(PosixFileSystem, ReadFilePartReadsOnlyWhatIsAskedOfARegularFile) {
  ScratchFolder dir;
  PosixFileSystem fs;
  const std::string big(100000, 'x');
  // 4 header bytes, 100000 of filler and 3 of "end" make 100007, so "end" starts at offset 100004.
  // The size reported is that of the whole file, even when 4 bytes are asked for. A request that
  // runs past the end, or starts far beyond it, returns what is there, possibly nothing.
  const std::string path = dir.write("binary", "\xCF\xFA\xED\xFE" + big + "end");
  EXPECT_EQ("\xCF\xFA\xED\xFE", fs.readFilePart(path, 0, 4).value.bytes);
  EXPECT_EQ(100007u, fs.readFilePart(path, 0, 4).value.size);
  EXPECT_EQ("end", fs.readFilePart(path, 100004, 1 << 20).value.bytes);
  EXPECT_EQ("", fs.readFilePart(path, std::uint64_t{1} << 62, 16).value.bytes);
  EXPECT_EQ(100007u, fs.readFilePart(path, 0, 1 << 20).value.bytes.size());
  EXPECT_EQ("", fs.readFilePart(dir.write("empty"), 0, 16).value.bytes);
  const std::string missing = dir / "missing";
  EXPECT_EQ("open " + missing + ": no such file or directory",
            fs.readFilePart(missing, 0, 16).error);
  EXPECT_EQ("read " + dir.path() + ": is a directory", fs.readFilePart(dir.path(), 0, 16).error);

  // What may never end or waits for a writer is refused before a read,
  // through a link too; a link loop fails at the open.
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  const std::string zero = dir / "zero";
  const std::string loop = dir / "loop";
  const std::string folder = dir / "folder";
  ASSERT_EQ(0, ::symlink("/dev/zero", zero.c_str()));
  // The link names itself, so resolving it never reaches a file and ends in ELOOP.
  ASSERT_EQ(0, ::symlink(loop.c_str(), loop.c_str()));
  ASSERT_EQ(0, ::symlink(dir.path().c_str(), folder.c_str()));
  EXPECT_EQ("read " + pipe + ": not a regular file", fs.readFilePart(pipe, 0, 16).error);
  EXPECT_EQ("read " + zero + ": not a regular file", fs.readFilePart(zero, 0, 16).error);
  EXPECT_EQ("read " + folder + ": is a directory", fs.readFilePart(folder, 0, 16).error);
  EXPECT_EQ("open " + loop + ": too many levels of symbolic links",
            fs.readFilePart(loop, 0, 16).error);
  // Root may read a file whatever its mode bits say, so the refusal can only be seen as another
  // user.
  if (::geteuid() != 0) {
    const std::string locked = dir.write("locked", "x");
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
    EXPECT_EQ("open " + locked + ": permission denied", fs.readFilePart(locked, 0, 16).error);
  }
}

TEST(PosixFileSystem, UpdateWritesResizeAndListing) {
  ScratchFolder dir;
  PosixFileSystem fs;
  std::string file = dir.write("f", "0123456789");
  Result<FileHandle> h = fs.openExisting(file);
  ASSERT_TRUE(h.ok());
  // Writing "ab" at offset 2 gives "01ab456789", and the resize to 6 leaves "01ab45".
  EXPECT_TRUE(fs.writeAt(h.value, 2, "ab").ok());
  EXPECT_TRUE(fs.resize(h.value, 6).ok());
  // File systems differ in whether they can reserve space, so both "unsupported" codes pass. The
  // content check below also shows that reserving 4096 bytes did not lengthen the file.
  const int reserved = fs.reserve(h.value, 4096).code;
  EXPECT_TRUE(reserved == 0 || reserved == EOPNOTSUPP || reserved == ENOTSUP) << reserved;
  fs.close(h.value);
  EXPECT_EQ("01ab45", testing::readWholeFile(file));

  dir.mkdir("sub");
  std::filesystem::create_symlink("sub", dir / "lnk");
  Result<FolderListing> listing = fs.listFolder(dir.path());
  ASSERT_TRUE(listing.ok());
  std::map<std::string, ListedType> types;
  for (const auto& e : listing.value.entries) types[std::string(listing.value.name(e))] = e.type;
  // Three entries: "." and ".." are not listed.
  ASSERT_EQ(3u, types.size());
  // Some file systems give no type while listing, so these lines rule out wrong answers instead of
  // requiring the exact one. The calls to examine below must be exact.
  EXPECT_NE(ListedType::Folder, types["f"]);
  EXPECT_NE(ListedType::Folder, types["lnk"]);
  EXPECT_NE(ListedType::Other, types["sub"]);
  // The link leads to a folder but is examined itself, not followed, so it is not reported as one.
  EXPECT_EQ(EntryKind::Other, fs.examine(dir / "lnk").value);
  EXPECT_EQ(EntryKind::Folder, fs.examine(dir / "sub").value);
  EXPECT_EQ("lstat " + (dir / "none") + ": no such file or directory",
            fs.examine(dir / "none").error);
  EXPECT_EQ("open " + (dir / "none") + ": no such file or directory",
            fs.listFolder(dir / "none").error);
}

TEST(WorkingFolder, PwdIsUsedOnlyWhenItNamesTheCurrentFolder) {
  ScratchFolder dir;
  std::string real = dir.mkdir("real");
  std::filesystem::create_symlink(real, dir / "alias");
  std::string before = std::filesystem::current_path().string();
  const char* oldPwd = std::getenv("PWD");
  std::string savedPwd = oldPwd ? oldPwd : "";

  ASSERT_EQ(0, ::chdir(real.c_str()));
  ::setenv("PWD", (dir / "alias").c_str(), 1);
  // The alias and the real path are the same folder, so the spelling in PWD is kept, link and all.
  EXPECT_EQ(dir / "alias", lookUpWorkingFolder().value);
  ::setenv("PWD", dir.path().c_str(), 1);  // another folder: not taken
  // Compared with the system's own answer rather than with "real", since the scratch path may
  // itself pass through links.
  EXPECT_EQ(std::filesystem::current_path().string(), lookUpWorkingFolder().value);
  ::setenv("PWD", "alias", 1);  // relative: not taken
  EXPECT_EQ(std::filesystem::current_path().string(), lookUpWorkingFolder().value);

  ASSERT_EQ(0, ::chdir(before.c_str()));
  if (oldPwd)
    ::setenv("PWD", savedPwd.c_str(), 1);
  else
    ::unsetenv("PWD");
}

}  // namespace
}  // namespace fcl
