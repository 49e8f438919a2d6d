// The one seam between the tool and the operating system: files, folders,
// process, clock and standard output. Product code reaches the outside only
// through these interfaces; tests hand in fakes (tests/support/). What the
// dialogs reach has its interfaces beside this file: helper programs
// (command_runner.h), the terminal (terminal.h), the environment (environment.h).
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/large_memory.h"
#include "os/result.h"

namespace fcl {

// "<operation> <path>: <description>", the form of every file-operation error.
std::string fileError(std::string_view operation, std::string_view path,
                      std::string_view description);

// The system's description of an errno value, starting with a lower-case letter.
std::string describeErrno(int errnoValue);

// The failure `code`, with the system's description as its text: the form of
// the failures of operations on open files and folders.
template <class T = Done>
Result<T> failed(int code) {
  Result<T> result;
  result.error = describeErrno(code);
  result.code = code;
  return result;
}

// The failure `code` of an operation on a path, as fileError gives its text.
template <class T = Done>
Result<T> failedAt(std::string_view operation, std::string_view path, int code) {
  Result<T> result;
  result.error = fileError(operation, path, describeErrno(code));
  result.code = code;
  return result;
}

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// A folder held open while its entries are walked, so they can be reached
// relative to it; kNoFolder when there is none.
using FolderHandle = int;
inline constexpr FolderHandle kNoFolder = -1;

// What examining a path without following a symbolic link says of it.
enum class EntryKind : std::uint8_t { Folder, Other };

// What a folder listing says of an entry's type: known from the listing itself,
// or unknown (the file system gave none; the entry must be examined).
enum class ListedType : std::uint8_t { Folder, Other, Unknown };

// The names of one folder, "." and ".." left out, in the order the system gave
// them. Names live in one buffer so a listing costs two allocations, not one per name.
struct FolderListing {
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    ListedType type;
  };
  std::string names;
  std::vector<Entry> entries;
  std::string_view name(const Entry& e) const { return {names.data() + e.offset, e.length}; }
};

// What the system tells of a file: enough to see whether it changed, and the
// owner and permissions a replacement must carry.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  std::uint32_t mode = 0;  // permission bits, set-id and sticky bits included
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool regular = false;
  // Set by a read that saw the file change while it read: it matches nothing.
  bool changedWhileRead = false;
};

// Whether two looks at a path found the same file with the same content, as
// far as the system shows it: device, inode, size, and modification and
// change times to the nanosecond.
bool sameFileVersion(const FileIdentity& before, const FileIdentity& now);

// A part of a file and the whole file's size.
struct FilePart {
  std::string bytes;
  std::uint64_t size = 0;
};

// Every operation reports through a Result: on failure its `error` is the
// finished text and its `code` the errno value behind it (0 where no system
// call failed, as for a refused log file with other links). Operations on
// paths give "<operation> <path>: <description>"; those on open files and
// folders the description alone ("no space left on device"), which the
// caller puts in its own message.
struct FileSystem {
  virtual ~FileSystem() = default;
  // The whole file in one read; error "open <p>: ..." or "read <p>: ...".
  virtual Result<std::string> readFile(const std::string& path) = 0;
  // The same bytes and errors as readFile, in memory that is not zero-filled
  // first. By default a copy of readFile's result.
  virtual Result<FileBytes> readFileBytes(const std::string& path) {
    Result<std::string> read = readFile(path);
    Result<FileBytes> bytes;
    if (read.ok()) bytes.value = read.value;
    bytes.error = std::move(read.error);
    bytes.code = read.code;
    return bytes;
  }
  // Up to `length` bytes of the file from `offset` (fewer at its end, none past
  // it) and the file's size, with the errors of readFile. Anything but a
  // regular file (a device, a named pipe, a folder) is refused before a byte
  // is read: "read <p>: not a regular file" ("read <p>: is a directory"), so
  // no read waits for a writer or runs without end. By default readFile's
  // bytes, cut.
  virtual Result<FilePart> readFilePart(const std::string& path, std::uint64_t offset,
                                        std::size_t length) {
    Result<std::string> read = readFile(path);
    Result<FilePart> part;
    part.error = std::move(read.error);
    part.code = read.code;
    part.value.size = read.value.size();
    if (offset < read.value.size()) {
      part.value.bytes = read.value.substr(static_cast<std::size_t>(offset), length);
    }
    return part;
  }
  // readFileBytes, also noting the file's identity as the read began; a file
  // that changed while it was read is marked so (changedWhileRead). Anything
  // but a regular file or a folder is refused before a byte is read: "read
  // <p>: not a regular file".
  virtual Result<FileBytes> readFileNoting(const std::string& path, FileIdentity* seen) = 0;
  // Opens the run log for reading and writing without following a symbolic link
  // at the path, refuses anything but a regular file with one name (error
  // "open <p>: has other links" for a hard-linked one), then empties it; a
  // missing file is created with 0666 less the umask. Error "open <p>: ...".
  virtual Result<FileHandle> createLog(const std::string& path) = 0;
  // Writes all bytes at the file's current position.
  virtual Status write(FileHandle file, std::string_view bytes) = 0;
  // The same, for the new file that replaces the project file.
  virtual Status writeBytes(FileHandle file, std::string_view bytes) = 0;
  // Writes all bytes at the given offset.
  virtual Status writeAt(FileHandle file, std::uint64_t offset, std::string_view bytes) = 0;
  // Up to `length` bytes from `offset` of the open file, fewer only at its end.
  virtual Result<std::string> readAt(FileHandle file, std::uint64_t offset, std::size_t length) = 0;
  // Sets the file's length.
  virtual Status resize(FileHandle file, std::uint64_t length) = 0;
  // Asks the file system to set aside room for `length` bytes without changing
  // the file's length; code ENOTSUP or EOPNOTSUPP where it has no way to.
  virtual Status reserve(FileHandle file, std::uint64_t length) = 0;
  virtual void close(FileHandle file) = 0;
  // Examines a path without following a symbolic link at its last element;
  // error "lstat <p>: ...".
  virtual Result<EntryKind> examine(const std::string& path) = 0;
  // Lists a folder; error "open <p>: ..." or "readdirent <p>: ...".
  virtual Result<FolderListing> listFolder(const std::string& path) = 0;

  // The tree walk's forms of listFolder and examine: the same results and
  // errors for `path`, which is `name` inside the open folder `parent` (or
  // any path, with kNoFolder as parent). listFolderIn may keep the listed
  // folder open for its own entries: *keep is then its handle, to be passed
  // to closeFolder, else kNoFolder. By default they use the paths alone.
  virtual Result<FolderListing> listFolderIn(FolderHandle /*parent*/, std::string_view /*name*/,
                                             const std::string& path, FolderHandle* keep) {
    *keep = kNoFolder;
    return listFolder(path);
  }
  virtual Result<EntryKind> examineIn(FolderHandle /*parent*/, std::string_view /*name*/,
                                      const std::string& path) {
    return examine(path);
  }
  virtual void closeFolder(FolderHandle /*folder*/) {}

  // What replacing a file safely needs.

  // Looks at a path, following symbolic links.
  virtual Result<FileIdentity> status(const std::string& path) = 0;
  virtual Result<FileIdentity> statusOf(FileHandle file) = 0;
  // Looks at `name` in the open folder, not following a symbolic link there.
  virtual Result<FileIdentity> statusIn(FolderHandle folder, const std::string& name) = 0;
  // Opens an existing file for reading and writing: never creates, never truncates.
  virtual Result<FileHandle> openExisting(const std::string& path) = 0;
  // The path that symbolic links at `path` lead to, with every link resolved,
  // when the last element is a link; else `path` unchanged.
  virtual Result<std::string> resolveLinks(const std::string& path) = 0;
  // A folder held open for the operations below, which work inside it.
  virtual Result<FolderHandle> openFolder(const std::string& path) = 0;
  // An exclusive advisory lock on the open folder, which the system releases
  // when the process ends; code EWOULDBLOCK when another process holds it.
  // Never waits.
  virtual Status lockFolder(FolderHandle folder) = 0;
  // The same lock on an open file, for where its folder cannot be locked.
  virtual Status lockFile(FileHandle file) = 0;
  // Whether the open folder keeps its entries: append-only or immutable, so a
  // name made in it could never be removed again; false where the system
  // cannot tell.
  virtual Result<bool> folderKeepsEntries(FolderHandle folder) = 0;
  // Creates the folder at `path` and every missing folder above it, each with
  // mode 0700; done when it is there afterwards.
  virtual Status createFolders(const std::string& path) = 0;
  // Closes a folder from openFolder, and with it the lock.
  virtual void releaseFolder(FolderHandle folder) = 0;
  virtual Result<FolderListing> listOpenFolder(FolderHandle folder) = 0;
  // Creates `name` in the folder for reading and writing, exclusively (code
  // EEXIST when the name is taken, a symbolic link included), with mode 0600.
  virtual Result<FileHandle> createIn(FolderHandle folder, const std::string& name) = 0;
  // Gives `to` the owner and group of `from`, then its permission bits, then
  // its extended attributes (those the system manages itself and refuses to
  // set are skipped) and its access control list: where `from` has none,
  // whatever `to` inherited from its folder is removed, so the two give the
  // same people the same access.
  virtual Status copyOwnership(FileHandle from, FileHandle to) = 0;
  // Flushes the file's data and metadata to stable storage.
  virtual Status flushFile(FileHandle file) = 0;
  // Flushes the folder's entries to stable storage.
  virtual Status flushFolder(FolderHandle folder) = 0;
  // Renames `from` over `to` inside the folder, in one step.
  virtual Status renameIn(FolderHandle folder, const std::string& from, const std::string& to) = 0;
  virtual Status removeIn(FolderHandle folder, const std::string& name) = 0;
  // Sixteen lower-case hex digits that differ from run to run and call to call.
  virtual std::string uniqueToken();
};

struct Process {
  virtual ~Process() = default;
  // The path under which the system started the executable, unchanged; "" when
  // the system gave none.
  virtual std::string startPath() = 0;
  // The working folder as taken once at start-up, or that lookup's failure.
  virtual Result<std::string> workingFolder() = 0;
  // The home folder ($HOME) as taken at start-up; "" when it is not set.
  virtual std::string homeFolder() = 0;
  [[noreturn]] virtual void exit(int status) = 0;
  // Holds back every signal that can be held, until unblockSignals: those the
  // C library reserves for itself included, and those of a fault when another
  // process sends them (a fault of the process itself still ends it). A
  // signal that comes meanwhile arrives when they are unblocked.
  virtual void blockSignals() {}
  virtual void unblockSignals() {}
  // The user's cache folder: $XDG_CACHE_HOME, else ~/.cache, on Linux;
  // ~/Library/Caches on macOS. "" where the environment names none.
  virtual std::string cacheFolder() { return {}; }
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct Clock {
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;  // in the process's local time zone
  // Milliseconds on a clock that never goes back, from an arbitrary start.
  virtual std::uint64_t steadyMilliseconds() = 0;
  virtual void sleepMilliseconds(unsigned milliseconds) = 0;
};

struct StandardOutput {
  virtual ~StandardOutput() = default;
  virtual void write(std::string_view bytes) = 0;  // one write; failures ignored
};

}  // namespace fcl
