#include "os/posix_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__APPLE__)
#include <copyfile.h>
#include <sys/acl.h>
#endif

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <climits>

namespace fcl {

namespace {

std::string errnoText() { return describeErrno(errno); }

// The failure of the last call, in an operation on `path`.
template <class T>
Result<T> failedNow(std::string_view operation, std::string_view path) {
  return failedAt<T>(operation, path, errno);
}

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes, from `offset` on, or at the file's position where there
// is no offset; 0 or the errno value.
int writeWhole(int fd, std::string_view bytes, const std::uint64_t* offset) {
  std::uint64_t at = offset != nullptr ? *offset : 0;
  while (!bytes.empty()) {
    const ssize_t done = offset != nullptr
                             ? ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at))
                             : ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;  // no progress: never loop on it
    bytes.remove_prefix(static_cast<std::size_t>(done));
    at += static_cast<std::uint64_t>(done);
  }
  return 0;
}

}  // namespace

namespace {

void identityFrom(const struct stat& st, FileIdentity* out) {
  out->device = static_cast<std::uint64_t>(st.st_dev);
  out->inode = static_cast<std::uint64_t>(st.st_ino);
  out->size = static_cast<std::uint64_t>(st.st_size);
  out->links = static_cast<std::uint64_t>(st.st_nlink);
#if defined(__APPLE__)
  out->modifiedSeconds = st.st_mtimespec.tv_sec;
  out->modifiedNanoseconds = st.st_mtimespec.tv_nsec;
  out->changedSeconds = st.st_ctimespec.tv_sec;
  out->changedNanoseconds = st.st_ctimespec.tv_nsec;
#else
  out->modifiedSeconds = st.st_mtim.tv_sec;
  out->modifiedNanoseconds = st.st_mtim.tv_nsec;
  out->changedSeconds = st.st_ctim.tv_sec;
  out->changedNanoseconds = st.st_ctim.tv_nsec;
#endif
  out->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out->owner = static_cast<std::uint32_t>(st.st_uid);
  out->group = static_cast<std::uint32_t>(st.st_gid);
  out->regular = S_ISREG(st.st_mode);
  out->changedWhileRead = false;
}

// The whole file, or its first `limit` bytes; with `seen`, also its identity
// as the read began, marked as changed when a look after the read differs.
Result<FileBytes> readWhole(const std::string& path, FileIdentity* seen,
                            std::size_t limit = SIZE_MAX) {
  Result<FileBytes> result;
  // O_NONBLOCK keeps a named pipe without a writer from holding the run forever.
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return failedNow<FileBytes>("open", path);
  struct stat st {};
  std::size_t capacity = 0;
  const bool looked = ::fstat(fd, &st) == 0;
  if (looked && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = std::min(static_cast<std::size_t>(st.st_size), limit);
  }
  if (seen != nullptr) {
    *seen = {};
    if (looked) identityFrom(st, seen);
    seen->changedWhileRead = !looked;
    // A device or a pipe may never end (a link to /dev/zero). A folder is
    // left to the read, which names it as one.
    if (looked && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      result.error = fileError("read", path, "not a regular file");
      ::close(fd);
      return result;
    }
  }
  // One byte more than the file's size, so the read that finds the end needs no growth.
  FileBytes& bytes = result.value;
  std::size_t used = 0;
  if (!bytes.reserve(capacity + 1, 0)) {
    ::close(fd);
    return failedAt<FileBytes>("read", path, ENOMEM);
  }
  while (used < limit) {
    if (used == bytes.capacity() &&
        !bytes.reserve(bytes.capacity() < 4096 ? 8192 : bytes.capacity() * 2, used)) {
      errno = ENOMEM;
    } else {
      ssize_t got = ::read(fd, bytes.data() + used, std::min(bytes.capacity(), limit) - used);
      if (got > 0) {
        used += static_cast<std::size_t>(got);
        continue;
      }
      if (got == 0) break;
      if (errno == EINTR) continue;
    }
    result = failedNow<FileBytes>("read", path);
    ::close(fd);
    return result;
  }
  if (seen != nullptr && !seen->changedWhileRead) {
    struct stat after {};
    FileIdentity now;
    if (::fstat(fd, &after) != 0) {
      seen->changedWhileRead = true;
    } else {
      identityFrom(after, &now);
      seen->changedWhileRead = !sameFileVersion(*seen, now) || now.size != used;
    }
  }
  ::close(fd);
  bytes.setSize(used);
  return result;
}

}  // namespace

Result<FileBytes> PosixFileSystem::readFileBytes(const std::string& path) {
  return readWhole(path, nullptr);
}

Result<FileBytes> PosixFileSystem::readFileNoting(const std::string& path, FileIdentity* seen) {
  return readWhole(path, seen);
}

Result<std::string> PosixFileSystem::readFile(const std::string& path) {
  Result<FileBytes> bytes = readFileBytes(path);
  return {std::string(bytes.value.view()), std::move(bytes.error), bytes.code};
}

Result<FileHandle> PosixFileSystem::createLog(const std::string& path) {
  // Never follow a link planted at the fixed path, and empty only a regular
  // file: check first, truncate second.
  int fd = openRetrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return failedNow<FileHandle>("open", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Result<FileHandle> failure = failedNow<FileHandle>("open", path);
    ::close(fd);
    return failure;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {kNoFile, fileError("open", path, "not a regular file")};
  }
  // Another name for the same file (a hard link planted at the fixed path)
  // would have someone else's file emptied with the log.
  if (st.st_nlink > 1) {
    ::close(fd);
    return {kNoFile, fileError("open", path, "has other links")};
  }
  if (::ftruncate(fd, 0) != 0) {
    Result<FileHandle> failure = failedNow<FileHandle>("open", path);
    ::close(fd);
    return failure;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, {}};
}

namespace {

Status statusFrom(int code) { return code == 0 ? Status{} : failed(code); }

}  // namespace

Status PosixFileSystem::write(FileHandle file, std::string_view bytes) {
  return statusFrom(writeWhole(file, bytes, nullptr));
}

Status PosixFileSystem::writeBytes(FileHandle file, std::string_view bytes) {
  return statusFrom(writeWhole(file, bytes, nullptr));
}

Status PosixFileSystem::writeAt(FileHandle file, std::uint64_t offset, std::string_view bytes) {
  return statusFrom(writeWhole(file, bytes, &offset));
}

Status PosixFileSystem::resize(FileHandle file, std::uint64_t length) {
  int rc;
  do {
    rc = ::ftruncate(file, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return statusFrom(rc == 0 ? 0 : errno);
}

Status PosixFileSystem::reserve(FileHandle file, std::uint64_t length) {
#if defined(__linux__)
  if (length == 0) return {};
  int rc;
  do {
    rc = ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return statusFrom(rc == 0 ? 0 : (errno != 0 ? errno : EIO));
#elif defined(__APPLE__) && defined(F_PREALLOCATE)
  struct stat st {};
  if (::fstat(file, &st) != 0) return failed(errno != 0 ? errno : EIO);
  if (static_cast<std::uint64_t>(st.st_size) >= length) return {};
  fstore_t store{};
  store.fst_flags = F_ALLOCATEALL;
  store.fst_posmode = F_PEOFPOSMODE;
  store.fst_offset = 0;
  store.fst_length = static_cast<off_t>(length - static_cast<std::uint64_t>(st.st_size));
  if (::fcntl(file, F_PREALLOCATE, &store) == 0) return {};
  return failed(errno != 0 ? errno : EIO);
#else
  (void)file;
  (void)length;
  return failed(ENOTSUP);
#endif
}

void PosixFileSystem::close(FileHandle file) { (void)::close(file); }

namespace {

// The errno value of the last call, for calls that returned failure.
int failure() { return errno != 0 ? errno : EIO; }

// Repeats a call that the system interrupted; returns 0 or the errno value.
template <class Call>
int retrying(Call call) {
  for (;;) {
    if (call() == 0) return 0;
    if (errno != EINTR) return failure();
  }
}

// Flushes to stable storage. On macOS fsync only hands the data to the
// drive, whose cache may still lose it; F_FULLFSYNC asks the drive to write
// it, and where the file system refuses that, fsync is the best there is.
int flushDescriptor(int fd) {
#if defined(__APPLE__) && defined(F_FULLFSYNC)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return retrying([&] { return ::fsync(fd); });
}

#if defined(__linux__)
// Extended attributes whose refusal costs the copy nothing the user set: the
// security modules' labels and the trusted space, which the system manages.
bool systemManaged(std::string_view name) {
  return name.starts_with("security.") || name.starts_with("trusted.");
}

// The attribute that holds a file's access control list.
constexpr char kAccessList[] = "system.posix_acl_access";

// Every listed extended attribute of `from` onto `to`; the access control
// list travels as kAccessList, and *carriedList tells whether it did.
int copyAttributes(int from, int to, bool* carriedList) {
  *carriedList = false;
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : failure();
    if (size == 0) return 0;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return failure();
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    const std::size_t length = std::strlen(name);
    at += length + 1;
    ssize_t got;
    for (;;) {
      got = ::fgetxattr(from, name, nullptr, 0);
      if (got < 0) break;
      value.resize(static_cast<std::size_t>(got));
      got = ::fgetxattr(from, name, value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;
    }
    if (got < 0) {
      if (errno == ENODATA) continue;  // removed since the listing
      if (systemManaged({name, length})) continue;
      return failure();
    }
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      if (systemManaged({name, length}) &&
          (errno == EPERM || errno == EACCES || errno == ENOTSUP)) {
        continue;
      }
      return failure();
    }
    if (std::strcmp(name, kAccessList) == 0) *carriedList = true;
  }
  return 0;
}

// The attributes of `from`, then its access control list exactly: a new file
// in a folder with a default list inherits entries from it, which the
// original may not have; those go, and the mode is set again, since the
// inherited list's mask stood in for the group's bits.
int copyAttributesAndList(int from, int to, mode_t mode) {
  bool carriedList = false;
  if (int rc = copyAttributes(from, to, &carriedList); rc != 0) return rc;
  if (carriedList) return 0;
  if (::fremovexattr(to, kAccessList) != 0) {
    // No list to remove, or a file system without lists: nothing inherited.
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
    return failure();
  }
  return retrying([&] { return ::fchmod(to, mode); });
}
#endif

}  // namespace

namespace {

// Reads the open folder's names into `listing`, "." and ".." left out, then
// closes it; 0 or the errno value of a failed read (the listing then empty).
int readListing(DIR* dir, FolderListing& listing) {
  int failed = 0;
  for (;;) {
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) {
        failed = errno;
        listing = {};
      }
      break;
    }
    const char* name = ent->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    ListedType type = ListedType::Unknown;
#if defined(DT_DIR)
    switch (ent->d_type) {
      case DT_DIR:
        type = ListedType::Folder;
        break;
      case DT_UNKNOWN:
        type = ListedType::Unknown;
        break;
      default:
        type = ListedType::Other;
        break;
    }
#endif
    std::size_t length = std::strlen(name);
    listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                               static_cast<std::uint32_t>(length), type});
    listing.names.append(name, length);
  }
  ::closedir(dir);
  return failed;
}

}  // namespace

namespace {

int copyOwnershipOf(int from, int to) {
  struct stat source {
  }, target{};
  if (::fstat(from, &source) != 0 || ::fstat(to, &target) != 0) return failure();
  // Owner and group first: a change of owner clears the set-id bits, which
  // the mode then puts back.
  if (source.st_uid != target.st_uid || source.st_gid != target.st_gid) {
    if (int rc = retrying([&] { return ::fchown(to, source.st_uid, source.st_gid); }); rc != 0) {
      return rc;
    }
  }
  if (int rc = retrying([&] { return ::fchmod(to, source.st_mode & 07777); }); rc != 0) return rc;
#if defined(__APPLE__)
  // Attributes only; never COPYFILE_STAT, which would carry the old file's
  // times onto the new content. COPYFILE_ACL would add the original's list
  // to what the new file inherited from its folder: the list is set whole
  // instead, or removed, as `chmod -N` does.
  if (::fcopyfile(from, to, nullptr, COPYFILE_XATTR) != 0) return failure();
  if (acl_t list = ::acl_get_fd_np(from, ACL_TYPE_EXTENDED); list != nullptr) {
    const int rc = ::acl_set_fd_np(to, list, ACL_TYPE_EXTENDED) == 0 ? 0 : failure();
    ::acl_free(list);
    return rc;
  }
  // A file system without lists gave the new file none either.
  if (errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
  if (errno != ENOENT) return failure();
  filesec_t security = ::filesec_init();
  if (security == nullptr) return failure();
  int rc = ::filesec_set_property(security, FILESEC_ACL, _FILESEC_REMOVE_ACL) == 0 ? 0 : failure();
  if (rc == 0) rc = retrying([&] { return ::fchmodx_np(to, security); });
  ::filesec_free(security);
  return rc;
#elif defined(__linux__)
  return copyAttributesAndList(from, to, source.st_mode & 07777);
#else
  return 0;
#endif
}

}  // namespace

Result<FileHandle> PosixFileSystem::openExisting(const std::string& path) {
  // O_NONBLOCK only for the open itself: a named pipe put there meanwhile
  // must not hold the run.
  const int fd = openRetrying(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return failed<FileHandle>(failure());
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, {}};
}

namespace {

// What a stat call that returned `rc` found, or its failure.
Result<FileIdentity> identityAfter(int rc, const struct stat& st) {
  if (rc != 0) return failed<FileIdentity>(rc);
  Result<FileIdentity> result;
  identityFrom(st, &result.value);
  return result;
}

}  // namespace

Result<FileIdentity> PosixFileSystem::status(const std::string& path) {
  struct stat st {};
  return identityAfter(retrying([&] { return ::stat(path.c_str(), &st); }), st);
}

Result<FileIdentity> PosixFileSystem::statusIn(FolderHandle folder, const std::string& name) {
  struct stat st {};
  return identityAfter(
      retrying([&] { return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }), st);
}

Result<FileIdentity> PosixFileSystem::statusOf(FileHandle file) {
  struct stat st {};
  return identityAfter(retrying([&] { return ::fstat(file, &st); }), st);
}

Result<std::string> PosixFileSystem::resolveLinks(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failed<std::string>(failure());
  if (!S_ISLNK(st.st_mode)) return {path, {}};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return failed<std::string>(failure());
  Result<std::string> result{resolved, {}};
  std::free(resolved);
  return result;
}

Result<FolderHandle> PosixFileSystem::openFolder(const std::string& path) {
  const int fd = openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failed<FolderHandle>(failure());
  return {fd, {}};
}

namespace {

Status lockDescriptor(int fd) {
  const int rc = retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  return statusFrom(rc == EAGAIN ? EWOULDBLOCK : rc);
}

}  // namespace

Status PosixFileSystem::lockFolder(FolderHandle folder) { return lockDescriptor(folder); }

Status PosixFileSystem::lockFile(FileHandle file) { return lockDescriptor(file); }

Result<bool> PosixFileSystem::folderKeepsEntries(FolderHandle folder) {
  Result<bool> keeps{false, {}};
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  int flags = 0;
  // Many file systems have no such flags: nothing to tell.
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) return keeps;
  keeps.value = (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#elif defined(__APPLE__)
  struct stat st {};
  if (::fstat(folder, &st) != 0) return failed<bool>(failure());
  keeps.value = (st.st_flags & (UF_APPEND | SF_APPEND | UF_IMMUTABLE | SF_IMMUTABLE)) != 0;
#else
  (void)folder;
#endif
  return keeps;
}

Status PosixFileSystem::createFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return statusFrom(S_ISDIR(st.st_mode) ? 0 : ENOTDIR);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status above = createFolders(path.substr(0, slash)); !above.ok()) return above;
  }
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return failed(failure());
}

Result<std::string> PosixFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                            std::size_t length) {
  Result<std::string> result;
  std::string& out = result.value;
  out.resize(length);
  std::size_t used = 0;
  while (used < length) {
    const ssize_t got =
        ::pread(file, out.data() + used, length - used, static_cast<off_t>(offset + used));
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed<std::string>(failure());
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  out.resize(used);
  return result;
}

void PosixFileSystem::releaseFolder(FolderHandle folder) {
  if (folder != kNoFolder) (void)::close(folder);
}

Result<FolderListing> PosixFileSystem::listOpenFolder(FolderHandle folder) {
  // A descriptor of its own for the listing, which closedir closes.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    Result<FolderListing> none = failed<FolderListing>(failure());
    if (fd >= 0) ::close(fd);
    return none;
  }
  Result<FolderListing> result;
  if (const int failedRead = readListing(dir, result.value); failedRead != 0) {
    return failed<FolderListing>(failedRead);
  }
  return result;
}

Result<FileHandle> PosixFileSystem::createIn(FolderHandle folder, const std::string& name) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed<FileHandle>(failure());
  return {fd, {}};
}

Status PosixFileSystem::copyOwnership(FileHandle from, FileHandle to) {
  return statusFrom(copyOwnershipOf(from, to));
}

Status PosixFileSystem::flushFile(FileHandle file) { return statusFrom(flushDescriptor(file)); }

Status PosixFileSystem::flushFolder(FolderHandle folder) {
  return statusFrom(flushDescriptor(folder));
}

Status PosixFileSystem::renameIn(FolderHandle folder, const std::string& from,
                                 const std::string& to) {
  return statusFrom(retrying([&] { return ::renameat(folder, from.c_str(), folder, to.c_str()); }));
}

Status PosixFileSystem::removeIn(FolderHandle folder, const std::string& name) {
  return statusFrom(retrying([&] { return ::unlinkat(folder, name.c_str(), 0); }));
}

Result<EntryKind> PosixFileSystem::examine(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    Result<EntryKind> none = failedNow<EntryKind>("lstat", path);
    none.value = EntryKind::Other;
    return none;
  }
  return {S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other, {}};
}

Result<FolderListing> PosixFileSystem::listFolder(const std::string& path) {
  Result<FolderListing> result;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return failedNow<FolderListing>("open", path);
  if (const int failedRead = readListing(dir, result.value); failedRead != 0) {
    return failedAt<FolderListing>("readdirent", path, failedRead);
  }
  return result;
}

#if defined(__linux__)

namespace {

// The flags opendir uses.
constexpr int kFolderFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC;

// Opens the folder `name` inside `parent`, or at `path`. A path that the system
// would refuse whole (too long) is opened whole, so it fails as it would.
int openFolderAt(FolderHandle parent, std::string_view name, const std::string& path) {
  char entry[NAME_MAX + 1];
  const bool relative = parent != kNoFolder && path.size() < PATH_MAX && name.size() <= NAME_MAX;
  if (relative) {
    std::memcpy(entry, name.data(), name.size());
    entry[name.size()] = '\0';
  }
  int fd;
  do {
    fd = relative ? ::openat(parent, entry, kFolderFlags) : ::open(path.c_str(), kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Result<FolderListing> PosixFileSystem::listFolderIn(FolderHandle parent, std::string_view name,
                                                    const std::string& path, FolderHandle* keep) {
  *keep = kNoFolder;
  Result<FolderListing> result;
  const int fd = openFolderAt(parent, name, path);
  if (fd < 0) return failedNow<FolderListing>("open", path);
  // The records of getdents64 read whole, as readdir would: entries with
  // inode 0 are deleted ones, and ENOENT (a folder removed meanwhile) is the end.
  if (entryBuffer_.empty()) entryBuffer_.resize(64 * 1024);
  FolderListing& listing = result.value;
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, entryBuffer_.data(), entryBuffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (got < 0 && errno == ENOENT)) break;
    if (got < 0) {
      result = failedNow<FolderListing>("readdirent", path);
      ::close(fd);
      return result;
    }
    for (long at = 0; at < got;) {
      const char* record = entryBuffer_.data() + at;
      std::uint64_t inode;
      unsigned short length;
      std::memcpy(&inode, record, sizeof inode);
      std::memcpy(&length, record + 16, sizeof length);
      const auto type = static_cast<unsigned char>(record[18]);
      const char* entry = record + 19;
      at += length;
      if (inode == 0) continue;
      if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0))) continue;
      const std::size_t size = std::strlen(entry);
      listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                                 static_cast<std::uint32_t>(size),
                                 type == DT_DIR       ? ListedType::Folder
                                 : type == DT_UNKNOWN ? ListedType::Unknown
                                                      : ListedType::Other});
      listing.names.append(entry, size);
    }
  }
  // Folders are held open down a walk's path, within a share of the
  // process's open-file limit, so holding them never makes an open fail.
  if (maxHeldFolders_ < 0) {
    rlimit limit{};
    maxHeldFolders_ = 0;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      maxHeldFolders_ = static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 4, 64));
    }
  }
  if (heldFolders_ < maxHeldFolders_) {
    ++heldFolders_;
    *keep = fd;
  } else {
    ::close(fd);
  }
  return result;
}

Result<EntryKind> PosixFileSystem::examineIn(FolderHandle parent, std::string_view name,
                                             const std::string& path) {
  if (parent == kNoFolder || path.size() >= PATH_MAX || name.size() > NAME_MAX)
    return examine(path);
  char entry[NAME_MAX + 1];
  std::memcpy(entry, name.data(), name.size());
  entry[name.size()] = '\0';
  struct stat st {};
  if (::fstatat(parent, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Result<EntryKind> none = failedNow<EntryKind>("lstat", path);
    none.value = EntryKind::Other;
    return none;
  }
  return {S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other, {}};
}

void PosixFileSystem::closeFolder(FolderHandle folder) {
  if (folder == kNoFolder) return;
  ::close(folder);
  --heldFolders_;
}

#else

Result<FolderListing> PosixFileSystem::listFolderIn(FolderHandle, std::string_view,
                                                    const std::string& path, FolderHandle* keep) {
  *keep = kNoFolder;
  return listFolder(path);
}

Result<EntryKind> PosixFileSystem::examineIn(FolderHandle, std::string_view,
                                             const std::string& path) {
  return examine(path);
}

void PosixFileSystem::closeFolder(FolderHandle) {}

#endif

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, as every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

Result<std::string> lookUpWorkingFolder() {
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/') {
    struct stat a {
    }, b{};
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return {pwd, {}};
    }
  }
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.data()));
      return {buf, {}};
    }
    if (errno != ERANGE || buf.size() > (std::size_t{1} << 20)) {
      return {{}, "getwd: " + errnoText()};
    }
    buf.resize(buf.size() * 2);
  }
}

PosixProcess::PosixProcess(char** appleStrings) {
#if defined(__APPLE__)
  constexpr std::string_view kKey = "executable_path=";
  for (char** s = appleStrings; s != nullptr && *s != nullptr; ++s) {
    std::string_view entry(*s);
    if (entry.substr(0, kKey.size()) == kKey) {
      startPath_ = std::string(entry.substr(kKey.size()));
      break;
    }
  }
#else
  (void)appleStrings;
#if defined(__linux__)
  // The file name the kernel was handed at exec, unresolved (not /proc/self/exe).
  if (const char* execfn = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
    startPath_ = execfn;
  }
#endif
#endif
  workingFolder_ = lookUpWorkingFolder();
  if (const char* home = std::getenv("HOME")) homeFolder_ = home;
}

void PosixProcess::exit(int status) { ::_exit(status); }

#if defined(__linux__)

// The kernel's signal set: one bit a signal, 1 to 64, whatever size the C
// library gives sigset_t.
constexpr std::size_t kKernelSignalSetSize = sizeof(std::uint64_t);

void PosixProcess::blockSignals() {
  // Through the system call itself: sigprocmask leaves out the two signals
  // the C library reserves for its threads, which this process has none of.
  // Held back, a fault's signal that another process sends waits too, while
  // one from a real fault still ends the process: the kernel delivers it
  // whatever the mask says.
  std::uint64_t all = ~std::uint64_t{0};
  signalsHeld_ =
      ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, &savedSignals_, kKernelSignalSetSize) == 0;
}

void PosixProcess::unblockSignals() {
  if (!signalsHeld_) return;
  signalsHeld_ = false;
  (void)::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &savedSignals_, nullptr, kKernelSignalSetSize);
}

#else

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
constexpr std::size_t kFaultCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// A fault's signal that another process sent while signals were held, to be
// raised once they are free again.
volatile sig_atomic_t heldFault = 0;
struct sigaction savedFaultActions[kFaultCount];

// A fault's signal may not be held back on this system (a real fault would
// then never end): it is caught instead. Sent by another process, it is
// noted for later; raised by a fault, the first action comes back and the
// faulting instruction runs again, to meet it.
void onFaultSignal(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER) {
    heldFault = signal;
    return;
  }
  for (std::size_t k = 0; k < kFaultCount; ++k) {
    if (kFaultSignals[k] == signal) (void)::sigaction(signal, &savedFaultActions[k], nullptr);
  }
}

}  // namespace

void PosixProcess::blockSignals() {
  sigset_t all;
  sigfillset(&all);  // a macro on macOS: no :: before it
  for (int fault : kFaultSignals) sigdelset(&all, fault);
  heldFault = 0;
  struct sigaction catching {};
  catching.sa_sigaction = onFaultSignal;
  catching.sa_flags = SA_SIGINFO;
  sigfillset(&catching.sa_mask);
  for (std::size_t k = 0; k < kFaultCount; ++k) {
    (void)::sigaction(kFaultSignals[k], &catching, &savedFaultActions[k]);
  }
  signalsHeld_ = ::sigprocmask(SIG_BLOCK, &all, &savedSignals_) == 0;
}

void PosixProcess::unblockSignals() {
  for (std::size_t k = 0; k < kFaultCount; ++k) {
    (void)::sigaction(kFaultSignals[k], &savedFaultActions[k], nullptr);
  }
  if (signalsHeld_) (void)::sigprocmask(SIG_SETMASK, &savedSignals_, nullptr);
  signalsHeld_ = false;
  if (const int fault = heldFault; fault != 0) {
    heldFault = 0;
    (void)::raise(fault);
  }
}

#endif

std::string PosixProcess::cacheFolder() {
  const char* home = std::getenv("HOME");
  const bool hasHome = home != nullptr && home[0] == '/';
#if defined(__APPLE__)
  return hasHome ? std::string(home) + "/Library/Caches" : std::string();
#else
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  return hasHome ? std::string(home) + "/.cache" : std::string();
#endif
}

std::uint64_t LocalClock::steadyMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void LocalClock::sleepMilliseconds(unsigned milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

LocalTime LocalClock::now() {
  // The time zone is read once, at the first time asked for: localtime_r
  // need not read it at all, and reading it each time costs a look at
  // /etc/localtime for every log line.
  static const bool zoneRead = (::tzset(), true);
  (void)zoneRead;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Failures are ignored.
void PosixStandardOutput::write(std::string_view bytes) { (void)writeWhole(1, bytes, nullptr); }

void PosixStandardError::write(std::string_view bytes) { (void)writeWhole(2, bytes, nullptr); }

Result<FileHandle> PosixTerminal::open(const std::string& path) {
  const int fd = openRetrying(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {kNoFile, errnoText()};
  return {fd, {}};
}

std::string PosixTerminal::write(FileHandle terminal, std::string_view bytes) {
  const int code = writeWhole(terminal, bytes, nullptr);
  return code == 0 ? std::string() : describeErrno(code);
}

Result<bool> PosixTerminal::readByte(FileHandle terminal, char* c) {
  for (;;) {
    const ssize_t got = ::read(terminal, c, 1);
    if (got >= 0) return {got == 1, {}};
    if (errno != EINTR) return {false, errnoText()};
  }
}

void PosixTerminal::close(FileHandle terminal) { ::close(terminal); }

std::optional<std::string> PosixEnvironment::value(const char* name) {
  const char* found = std::getenv(name);
  if (found == nullptr) return std::nullopt;
  return std::string(found);
}

Result<FilePart> PosixFileSystem::readFilePart(const std::string& path, std::uint64_t offset,
                                               std::size_t length) {
  // O_NONBLOCK: opening a named pipe without a writer never waits; it is
  // refused below with every other kind of file that may never end.
  const int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return failedNow<FilePart>("open", path);
  Result<FilePart> result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = failedNow<FilePart>("read", path);
  } else if (S_ISDIR(st.st_mode)) {
    result = failedAt<FilePart>("read", path, EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    result.error = fileError("read", path, "not a regular file");
  } else {
    result.value.size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t left = result.value.size > offset ? result.value.size - offset : 0;
    Result<std::string> got =
        readAt(fd, offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, left)));
    if (got.ok()) {
      result.value.bytes = std::move(got.value);
    } else {
      result.error = fileError("read", path, got.error);
      result.code = got.code;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace fcl
