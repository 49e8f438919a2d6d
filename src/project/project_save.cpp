#include "project/project_save.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "os/paths.h"
#include "plist/xml_writer.h"
#include "project/xcode_writer.h"

namespace fcl {

namespace {

constexpr std::string_view kOpenFailed = "❌ Failed to open .pbxproj for writing:";
constexpr std::string_view kWriteFailed = "❌ Failed to write plist:";
constexpr std::string_view kLockFailed = "❌ Failed to lock .xcodeproj:";
constexpr std::string_view kChanged = "changed during the run, not written";
constexpr std::string_view kTemporaryMark = ".flutter-cocos-link-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kTokenDigits = 16;
constexpr std::string_view kRecoveryFolder = "/flutter-cocos-link/recovery";
constexpr std::string_view kRecoveryEnd = ".pbxproj";
constexpr std::string_view kRecoveryMade = "💾 Recovery copy of the project file's old bytes:";
constexpr std::string_view kRecoveryLeft = "⚠️ Recovery copy left by a stopped run:";
constexpr std::string_view kNoRecovery = "⚠️ No recovery copy of the project file:";
constexpr std::string_view kNotRestored = "⚠️ The project file's old bytes could not be put back:";
constexpr std::string_view kNotDurable =
    "⚠️ The new project file is in place, but a power cut may still undo it:";
// The bytes compared at a time when the file is read back before the write.
constexpr std::size_t kCompareChunk = 1 << 20;

constexpr std::uint64_t kLockWaitMilliseconds = 10'000;
constexpr unsigned kLockPollMilliseconds = 50;
// Name clashes tolerated before the new file is given up on.
constexpr int kCreateAttempts = 16;

// Writes the pieces one after another from the file's current position, and
// keeps the errno value of a failure.
struct FileSink final : ByteSink {
  FileSystem& fs;
  FileHandle file;
  std::uint64_t offset = 0;
  int failure = 0;
  FileSink(FileSystem& f, FileHandle h) : fs(f), file(h) {}
  std::string write(std::string_view bytes) override {
    Status written = fs.writeBytes(file, bytes);
    failure = written.code;
    if (!written.ok()) return written.error;
    offset += bytes.size();
    return {};
  }
};

// The in-place write, whose failures are all the same stop. Only the bytes
// at or past `from` are written, each at its own offset: from the old length
// on, the tail that claims the room where the file system cannot reserve it.
struct InPlaceSink final : ByteSink {
  FileSystem& fs;
  FileHandle file;
  std::uint64_t from;
  std::uint64_t offset = 0;
  InPlaceSink(FileSystem& f, FileHandle h, std::uint64_t start = 0) : fs(f), file(h), from(start) {}
  std::string write(std::string_view bytes) override {
    const std::uint64_t end = offset + bytes.size();
    if (end > from) {
      const std::size_t skip = offset < from ? static_cast<std::size_t>(from - offset) : 0;
      Status written = fs.writeAt(file, offset + skip, bytes.substr(skip));
      if (!written.ok()) return written.error;
    }
    offset = end;
    return {};
  }
};

// The new file while it is written: removed unless it took the project
// file's place. Removal on unwinding covers an allocation failure mid-write.
class NewFile {
 public:
  NewFile(FileSystem& fs, FolderHandle folder, std::string name, FileHandle file)
      : fs_(fs), folder_(folder), name_(std::move(name)), file_(file) {}
  ~NewFile() { discard(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  FileHandle file() const { return file_; }
  const std::string& name() const { return name_; }
  void discard() {
    if (file_ == kNoFile) return;
    fs_.close(file_);
    (void)fs_.removeIn(folder_, name_);
    file_ = kNoFile;
  }
  // It is in place now: only the handle goes.
  void keep() {
    if (file_ == kNoFile) return;
    fs_.close(file_);
    file_ = kNoFile;
  }

 private:
  FileSystem& fs_;
  FolderHandle folder_;
  std::string name_;
  FileHandle file_;
};

// The errno value behind a failure; EIO where the system gave none, so that
// no failure reads as success.
template <class T>
int errorOf(const Result<T>& failure) {
  return failure.code != 0 ? failure.code : EIO;
}

[[noreturn]] void stopChanged(RunLog& log, const std::string& path) {
  log.fatal(kWriteFailed, fileError("write", path, kChanged));
}

[[noreturn]] void stopWriting(RunLog& log, const std::string& path, int error) {
  log.fatal(kWriteFailed, fileError("write", path, describeErrno(error)));
}

// The steps of the save, for telling a refusal from a failure: those of the
// new file, and the looks, locks and room the save needs on either way.
enum class Step { OpenFolder, Lock, Examine, Create, Write, CarryOver, Flush, Rename, Reserve };

// The refusals that may change the way of saving: the folder refused (the
// document is then written in place) or its lock (the project file itself is
// then locked), the new file or its rename forbidden, a cross-device or busy target, a
// name too long, no room for a second copy, a file system that cannot
// reserve room (the tail is then written first). Every other error (an
// input/output error first of all) stops the run with the project file
// untouched: writing the only copy in place on a disk that has just failed
// would risk it. (The other reasons to write in place are no errors: a
// folder that keeps its entries, a file with other hard links or that is
// not a regular file, and a new file whose owner, group or mode came out
// other than the file's.)
bool refusedSoWriteInPlace(Step step, int error) {
  // What the new file's folder or its name may meet at any of its steps.
  const bool newFileRefused =
      error == EBUSY || error == EXDEV || error == EMLINK || error == ENAMETOOLONG;
  switch (step) {
    case Step::OpenFolder:
      return error == EACCES || error == EPERM || error == ENAMETOOLONG;
    case Step::Lock:
      return error == ENOLCK || error == ENOTSUP || error == EOPNOTSUPP;
    case Step::Examine:
      return false;  // nothing is known of the file: no way of saving is safe
    case Step::Reserve:
      return error == ENOTSUP || error == EOPNOTSUPP;
    case Step::Create:
      return newFileRefused || error == EACCES || error == EPERM || error == EROFS ||
             error == ENOSPC || error == EDQUOT;
    case Step::Rename:
      return newFileRefused || error == EACCES || error == EPERM || error == EROFS;
    case Step::CarryOver:
      return newFileRefused || error == EACCES || error == EPERM || error == ENOTSUP ||
             error == EOPNOTSUPP;
    case Step::Write:
    case Step::Flush:
      return newFileRefused || error == ENOSPC || error == EDQUOT;
  }
  return false;
}

// Whether two looks found the same file with the same length, whatever its
// times say.
bool sameFileAndSize(const FileIdentity& before, const FileIdentity& now) {
  return !before.changedWhileRead && before.device == now.device && before.inode == now.inode &&
         before.size == now.size;
}

// Whether two looks found the same file, whatever its content.
bool sameFile(const FileIdentity& before, const FileIdentity& now) {
  return before.device == now.device && before.inode == now.inode;
}

// What looking at the file once more found: 0 for the file expected, or
// the errno value of a failed look.
constexpr int kAnotherFile = -1;

// Looks at the file by the path as the run named it, by its entry in the
// folder opened at the start (where there is one), and through the open
// `handle`: each must show what `same` accepts of `expected`. The project
// file has one name, so the same device and inode by the path and in the
// folder prove that the path leads to the entry the save replaces.
int lookAgain(FileSystem& fs, const FileIdentity& expected, const ProjectFolder& place,
              FileHandle handle, bool (*same)(const FileIdentity&, const FileIdentity&)) {
  Result<FileIdentity> now = fs.status(place.pbxprojPath);
  if (!now.ok()) return errorOf(now);
  if (!same(expected, now.value)) return kAnotherFile;
  if (place.folder != kNoFolder) {
    now = fs.statusIn(place.folder, place.fileName);
    if (!now.ok()) return errorOf(now);
    if (!same(expected, now.value)) return kAnotherFile;
  }
  now = fs.statusOf(handle);
  if (!now.ok()) return errorOf(now);
  return same(expected, now.value) ? 0 : kAnotherFile;
}

// The stop for what lookAgain found, unless it found the file expected: a
// file gone or another one is the changed-file stop, which leaves whatever
// is there now alone.
void stopUnlessFound(RunLog& log, const std::string& path, int look) {
  if (look == 0) return;
  if (look != kAnotherFile && look != ENOENT && look != ENOTDIR) stopWriting(log, path, look);
  stopChanged(log, path);
}

// The file once more, as it was when loaded; else the stop, with the new
// file (if any) removed first.
void requireUnchanged(RunLog& log, FileSystem& fs, const FileIdentity& expected,
                      const ProjectFolder& place, FileHandle handle, NewFile* pending) {
  const int look = lookAgain(fs, expected, place, handle, sameFileVersion);
  if (look != 0 && pending != nullptr) pending->discard();
  stopUnlessFound(log, place.pbxprojPath, look);
}

// The document into a new file beside the project file, which then takes the
// file's place in one rename. Returns false, with nothing changed and no new
// file left, where the system refused that way and the in-place write must
// serve instead; every other failure is the stop.
bool replaceByRename(RunLog& log, FileSystem& fs, const ProjectDocument& doc,
                     const ProjectFolder& place, ProjectFileForm form, FileHandle original,
                     const FileIdentity& opened) {
  const std::string& path = place.pbxprojPath;
  std::string name;
  Result<FileHandle> created = failed<FileHandle>(EEXIST);
  for (int attempt = 0; attempt < kCreateAttempts && created.code == EEXIST; ++attempt) {
    name = temporaryNameFor(place.fileName, fs.uniqueToken());
    created = fs.createIn(place.folder, name);
  }
  if (!created.ok()) {
    if (refusedSoWriteInPlace(Step::Create, errorOf(created))) return false;
    stopWriting(log, path, errorOf(created));
  }
  NewFile next(fs, place.folder, std::move(name), created.value);
  // The new file out of the way, then the fallback or the stop.
  auto failedAt = [&](Step step, int error) {
    next.discard();
    if (!refusedSoWriteInPlace(step, error)) stopWriting(log, path, error);
    return false;
  };

  // One pass straight into the new file: a full disk fails this write, and
  // the project file has not changed.
  FileSink sink(fs, next.file());
  const std::string error =
      form == ProjectFileForm::Xcode
          ? XcodeProjectText(doc.root, projectNameOf(path), doc.storage.source->size())
                .write(sink)
          : writeXmlPlist(sink, doc.root);
  if (!error.empty()) {
    if (sink.failure != 0) return failedAt(Step::Write, sink.failure);
    next.discard();
    log.fatal(kWriteFailed, fileError("write", path, error));
  }
  if (Status carried = fs.copyOwnership(original, next.file()); !carried.ok()) {
    return failedAt(Step::CarryOver, errorOf(carried));
  }
  // What the system made of it: a mode it would not set (set-group-ID for a
  // runner outside the file's group is dropped without an error), or
  // another owner, would change who may use the project. Writing in place
  // keeps the file, and with it all of that.
  const Result<FileIdentity> made = fs.statusOf(next.file());
  if (!made.ok()) {
    next.discard();
    stopWriting(log, path, errorOf(made));
  }
  if (made.value.mode != opened.mode || made.value.owner != opened.owner ||
      made.value.group != opened.group) {
    next.discard();
    return false;
  }
  if (Status flushed = fs.flushFile(next.file()); !flushed.ok()) {
    return failedAt(Step::Flush, errorOf(flushed));
  }
  requireUnchanged(log, fs, doc.identity, place, original, &next);
  if (Status renamed = fs.renameIn(place.folder, next.name(), place.fileName); !renamed.ok()) {
    return failedAt(Step::Rename, errorOf(renamed));
  }
  next.keep();
  // The new file is in its place, but until the folder is flushed a power
  // cut may bring the old one back.
  if (Status flushed = fs.flushFolder(place.folder); !flushed.ok()) {
    log.info(kNotDurable, place.pbxprojPath);
    stopWriting(log, path, errorOf(flushed));
  }
  return true;
}

// A copy of the old bytes outside the project, from before the first byte
// changes in place until the new ones are flushed and found at the path.
struct RecoveryCopy {
  FolderHandle folder = kNoFolder;
  std::string name;
};

// Writes and flushes the copy, and names it in the log; where it cannot be
// written, says why and gives none.
RecoveryCopy writeRecoveryCopy(RunLog& log, FileSystem& fs, Process& process,
                               const ProjectFolder& place, std::string_view bytes) {
  const std::string cache = process.cacheFolder();
  if (cache.empty()) {
    log.info(kNoRecovery, "no cache folder (HOME is not set)");
    return {};
  }
  const std::string folderPath = recoveryFolderIn(cache);
  RecoveryCopy copy;
  copy.name = recoveryPrefixFor(place.folderPath, place.fileName) + fs.uniqueToken() +
              std::string(kRecoveryEnd);
  const std::string path = folderPath + "/" + copy.name;
  std::string_view operation = "open";
  Status done = fs.createFolders(folderPath);
  if (done.ok()) {
    Result<FolderHandle> opened = fs.openFolder(folderPath);
    copy.folder = opened.ok() ? opened.value : kNoFolder;
    done.error = std::move(opened.error);
  }
  if (done.ok()) {
    operation = "write";
    Result<FileHandle> file = fs.createIn(copy.folder, copy.name);
    done.error = std::move(file.error);
    if (done.ok()) {
      done = fs.writeBytes(file.value, bytes);
      if (done.ok()) done = fs.flushFile(file.value);
      fs.close(file.value);
      if (done.ok()) done = fs.flushFolder(copy.folder);
      if (!done.ok()) (void)fs.removeIn(copy.folder, copy.name);
    }
  }
  if (!done.ok()) {
    if (copy.folder != kNoFolder) fs.releaseFolder(copy.folder);
    log.info(kNoRecovery, fileError(operation, path, done.error));
    return {};
  }
  log.warning(kRecoveryMade, path);
  return copy;
}

void discardRecoveryCopy(FileSystem& fs, RecoveryCopy& copy) {
  if (copy.folder == kNoFolder) return;
  (void)fs.removeIn(copy.folder, copy.name);
  fs.releaseFolder(copy.folder);
  copy.folder = kNoFolder;
}

// Whether the open file holds `expected` and nothing more, read back
// through the handle: 0, kAnotherFile, or the errno value of a failed read.
int compareContent(FileSystem& fs, FileHandle file, std::string_view expected) {
  for (std::uint64_t at = 0;;) {
    const bool past = at >= expected.size();
    const std::size_t want =
        past ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, expected.size() - at));
    const Result<std::string> chunk = fs.readAt(file, at, want);
    if (!chunk.ok()) return errorOf(chunk);
    if (past) return chunk.value.empty() ? 0 : kAnotherFile;
    if (chunk.value != expected.substr(static_cast<std::size_t>(at), want)) return kAnotherFile;
    at += want;
  }
}

// The document written over the file through `file`, as the one way left.
// Rendering takes time in which someone may change the file, so the looks
// come after it: one before the room is claimed, which may set the file's
// times, one after it with every signal held, then the bytes themselves
// compared with those loaded, and the last after the new bytes are flushed.
// From the first changed byte until the copy is removed, the file holds the
// old bytes, the new ones, or a mix that the recovery copy undoes.
void writeInPlace(RunLog& log, FileSystem& fs, Process& process, const ProjectDocument& doc,
                  const ProjectFolder& place, ProjectFileForm form, FileHandle file) {
  const std::string& path = place.pbxprojPath;
  // Xcode's layout is rendered into memory once for its length, then written
  // from there; XML is counted in one pass and written in another.
  std::optional<XcodeProjectText> xcode;
  if (form == ProjectFileForm::Xcode) {
    xcode.emplace(doc.root, projectNameOf(path), doc.storage.source->size());
  }
  const std::uint64_t length = xcode ? xcode->length() : xmlPlistLength(doc.root);
  auto render = [&](ByteSink& sink) {
    return xcode ? xcode->write(sink) : writeXmlPlist(sink, doc.root);
  };
  requireUnchanged(log, fs, doc.identity, place, file, nullptr);
  const std::string_view original = *doc.storage.source;
  // Where the file system cannot reserve room, the new tail claims it.
  bool tailFirst = false;
  if (Status room = fs.reserve(file, length); !room.ok()) {
    if (!refusedSoWriteInPlace(Step::Reserve, errorOf(room))) stopWriting(log, path, errorOf(room));
    tailFirst = length > original.size();
  }
  // Reserving may set the file's times: the file as it is now, which may
  // differ from the load in those alone, is what the later looks expect.
  const Result<FileIdentity> looked = fs.statusOf(file);
  if (!looked.ok()) stopWriting(log, path, errorOf(looked));
  const FileIdentity& reserved = looked.value;
  if (!sameFileAndSize(doc.identity, reserved)) stopChanged(log, path);

  RecoveryCopy recovery = writeRecoveryCopy(log, fs, process, place, original);
  // Before a byte changes, a stop leaves the file as it was: the copy goes.
  auto stopUnchanged = [&](int look) {
    if (look == 0) return;
    discardRecoveryCopy(fs, recovery);
    stopUnlessFound(log, path, look);
  };
  // The old bytes back and flushed; "" or the failure.
  auto restore = [&] {
    Status back = fs.writeAt(file, 0, original);
    if (back.ok()) back = fs.resize(file, original.size());
    if (back.ok()) back = fs.flushFile(file);
    if (back.ok()) discardRecoveryCopy(fs, recovery);
    return back.error;
  };
  // The stop names the first failure whether or not the restore succeeds.
  auto stopRestoring = [&](const std::string& error) {
    if (const std::string failed = restore(); !failed.empty()) {
      log.info(kNotRestored, fileError("write", path, failed));
    }
    log.fatal(kWriteFailed, fileError("write", path, error));
  };

  // Every stop from here on leaves signals held back until the process ends.
  process.blockSignals();
  stopUnchanged(lookAgain(fs, reserved, place, file, sameFileVersion));
  stopUnchanged(compareContent(fs, file, original));
  InPlaceSink sink(fs, file);
  std::string error;
  try {
    if (tailFirst) {
      InPlaceSink tail(fs, file, original.size());
      error = render(tail);
    }
    if (error.empty()) error = render(sink);
  } catch (const std::bad_alloc&) {
    (void)restore();
    process.unblockSignals();
    throw;
  }
  if (error.empty()) error = fs.resize(file, sink.offset).error;
  if (!error.empty()) stopRestoring(error);
  // The new bytes reach the disk before a held-back signal can end the run.
  if (Status flushed = fs.flushFile(file); !flushed.ok()) stopRestoring(flushed.error);
  // The path must still lead to the file written; where another was put in
  // its place meanwhile, the copy keeps what the written one held.
  stopUnlessFound(log, path, lookAgain(fs, reserved, place, file, sameFile));
  discardRecoveryCopy(fs, recovery);
  process.unblockSignals();
}

// Waits for `lock` as a second run waits for the first: up to 10 s, then the
// stop. Returns 0 once locked, else the errno value of a failure to lock.
template <class Lock>
int waitForLock(RunLog& log, Clock& clock, const std::string& folderPath, Lock lock) {
  const std::uint64_t start = clock.steadyMilliseconds();
  for (;;) {
    const Status locked = lock();
    if (locked.ok()) return 0;
    const int rc = errorOf(locked);
    if (rc != EWOULDBLOCK && rc != EAGAIN) return rc;
    if (clock.steadyMilliseconds() - start >= kLockWaitMilliseconds) {
      log.fatal(kLockFailed, fileError("lock", folderPath, "another run is updating it"));
    }
    clock.sleepMilliseconds(kLockPollMilliseconds);
  }
}

// Names the recovery copies of this project file that stopped runs left.
void warnOfRecoveryCopies(RunLog& log, FileSystem& fs, Process& process,
                          const ProjectFolder& place) {
  const std::string cache = process.cacheFolder();
  if (cache.empty()) return;
  const std::string folderPath = recoveryFolderIn(cache);
  const Result<FolderHandle> folder = fs.openFolder(folderPath);
  if (!folder.ok()) return;
  Result<FolderListing> listing = fs.listOpenFolder(folder.value);
  fs.releaseFolder(folder.value);
  const std::string prefix = recoveryPrefixFor(place.folderPath, place.fileName);
  for (const FolderListing::Entry& entry : listing.value.entries) {
    const std::string_view name = listing.value.name(entry);
    if (name.starts_with(prefix) && name.ends_with(kRecoveryEnd)) {
      log.warning(kRecoveryLeft, folderPath + "/" + std::string(name));
    }
  }
}

// Removes the new files of runs that were stopped before their rename. Only
// the lock holder calls this, so none of them is still being written.
void sweepLeftovers(FileSystem& fs, const ProjectFolder& place) {
  Result<FolderListing> listing = fs.listOpenFolder(place.folder);
  if (!listing.ok()) return;
  for (const FolderListing::Entry& entry : listing.value.entries) {
    const std::string_view name = listing.value.name(entry);
    if (isTemporaryNameFor(name, place.fileName)) (void)fs.removeIn(place.folder, std::string(name));
  }
}

}  // namespace

std::string temporaryNameFor(std::string_view fileName, std::string_view token) {
  std::string name;
  name.reserve(1 + fileName.size() + kTemporaryMark.size() + token.size() + kTemporaryEnd.size());
  name += '.';
  name.append(fileName);
  name.append(kTemporaryMark);
  name.append(token);
  name.append(kTemporaryEnd);
  return name;
}

bool isTemporaryNameFor(std::string_view entry, std::string_view fileName) {
  const std::size_t length =
      1 + fileName.size() + kTemporaryMark.size() + kTokenDigits + kTemporaryEnd.size();
  if (entry.size() != length || entry[0] != '.') return false;
  entry.remove_prefix(1);
  if (!entry.starts_with(fileName)) return false;
  entry.remove_prefix(fileName.size());
  if (!entry.starts_with(kTemporaryMark)) return false;
  entry.remove_prefix(kTemporaryMark.size());
  for (std::size_t k = 0; k < kTokenDigits; ++k) {
    const char c = entry[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return entry.substr(kTokenDigits) == kTemporaryEnd;
}

std::string recoveryFolderIn(std::string_view cacheFolder) {
  std::string folder(cacheFolder);
  folder.append(kRecoveryFolder);
  return folder;
}

std::string recoveryPrefixFor(std::string_view folderPath, std::string_view fileName) {
  // FNV-1a of the file's path: the same project gives the same digits on
  // every run and every system.
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  auto mix = [&](std::string_view text) {
    for (const char c : text) {
      digest ^= static_cast<unsigned char>(c);
      digest *= 0x100000001b3ULL;
    }
  };
  mix(folderPath);
  mix("/");
  mix(fileName);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string prefix(lastElement(folderPath));
  prefix += '-';
  for (int shift = 60; shift >= 0; shift -= 4) prefix += kHex[(digest >> shift) & 15];
  prefix += '-';
  return prefix;
}

ProjectFolder openProjectFolder(RunLog& log, FileSystem& fs, Process& process, Clock& clock,
                                const std::string& pbxprojPath) {
  ProjectFolder place;
  place.pbxprojPath = pbxprojPath;
  // A link stays a link: the file it leads to is the one replaced.
  const Result<std::string> resolved = fs.resolveLinks(pbxprojPath);
  const std::string& target = resolved.ok() ? resolved.value : pbxprojPath;
  place.folderPath = folderOf(target);
  place.fileName = std::string(lastElement(target));
  warnOfRecoveryCopies(log, fs, process, place);
  // A target too long to name: the file is the one the save opens by the
  // path, and no folder entry stands for it.
  if (resolved.code == ENAMETOOLONG) return place;
  const Result<FolderHandle> opened = fs.openFolder(place.folderPath);
  if (!opened.ok()) {
    // A missing folder is the load's to report.
    const int rc = errorOf(opened);
    if (rc != ENOENT && rc != ENOTDIR && !refusedSoWriteInPlace(Step::OpenFolder, rc)) {
      place.failure = rc;
    }
    return place;
  }
  place.folder = opened.value;
  const int rc = waitForLock(log, clock, place.folderPath, [&] { return fs.lockFolder(place.folder); });
  if (rc != 0) {
    if (!refusedSoWriteInPlace(Step::Lock, rc)) place.failure = rc;
    return place;
  }
  place.locked = true;
  sweepLeftovers(fs, place);
  return place;
}

void closeProjectFolder(FileSystem& fs, ProjectFolder& folder) {
  if (folder.folder == kNoFolder) return;
  fs.releaseFolder(folder.folder);
  folder.folder = kNoFolder;
  folder.locked = false;
}

FileHandle saveProjectFile(RunLog& log, FileSystem& fs, Process& process, Clock& clock,
                           const ProjectDocument& doc, const ProjectFolder& folder,
                           ProjectFileForm form) {
  const std::string& path = folder.pbxprojPath;
  // Opening for writing is the permission check: a file that may not be
  // written stays unwritten, even where its folder would allow a rename.
  const Result<FileHandle> openedForWriting = fs.openExisting(path);
  if (!openedForWriting.ok()) {
    if (openedForWriting.code == ENOENT) stopChanged(log, path);
    log.fatal(kOpenFailed, fileError("open", path, openedForWriting.error));
  }
  const FileHandle file = openedForWriting.value;
  if (folder.failure != 0) stopWriting(log, path, folder.failure);
  // Where the folder is not locked, the file itself is: the in-place write
  // keeps it, so every run that would write it takes turns on it.
  if (!folder.locked) {
    const int rc = waitForLock(log, clock, folder.folderPath, [&] { return fs.lockFile(file); });
    if (rc != 0 && !refusedSoWriteInPlace(Step::Lock, rc)) stopWriting(log, path, rc);
  }
  const Result<FileIdentity> looked = fs.statusOf(file);
  if (!looked.ok() && !refusedSoWriteInPlace(Step::Examine, errorOf(looked))) {
    stopWriting(log, path, errorOf(looked));
  }
  const FileIdentity& opened = looked.value;
  // A name made in a folder that keeps its entries could never go again.
  const bool keepsEntries =
      folder.folder != kNoFolder && fs.folderKeepsEntries(folder.folder).value;
  // A second hard link would keep the old content under its other name.
  const bool replaceable =
      folder.folder != kNoFolder && !keepsEntries && opened.regular && opened.links == 1;
  if (!replaceable || !replaceByRename(log, fs, doc, folder, form, file, opened)) {
    writeInPlace(log, fs, process, doc, folder, form, file);
  }
  return file;
}

}  // namespace fcl
