#include "project/project_save.h"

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
    failure = fs.writeBytes(file, bytes);
    if (failure != 0) return describeErrno(failure);
    offset += bytes.size();
    return {};
  }
};

// Writes through the older interface, which reports a description only: the
// in-place write, whose failures are all the same stop.
struct InPlaceSink final : ByteSink {
  FileSystem& fs;
  FileHandle file;
  std::uint64_t offset = 0;
  InPlaceSink(FileSystem& f, FileHandle h) : fs(f), file(h) {}
  std::string write(std::string_view bytes) override {
    std::string error = fs.writeAt(file, offset, bytes);
    if (error.empty()) offset += bytes.size();
    return error;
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

[[noreturn]] void stopChanged(RunLog& log, const std::string& path) {
  log.fatal(kWriteFailed, fileError("write", path, kChanged));
}

[[noreturn]] void stopWriting(RunLog& log, const std::string& path, int error) {
  log.fatal(kWriteFailed, fileError("write", path, describeErrno(error)));
}

// The steps of the save by a new file, for telling a refusal from a failure.
enum class Step { Create, Write, CarryOver, Flush, Rename };

// The refusals that make the save write in place instead: the new file or its
// rename forbidden, a cross-device or busy target, a name too long, no room.
// Every other error (an input/output error first of all) stops the run with
// the project file untouched: writing the only copy in place on a disk that
// has just failed would risk it. (The other reasons to write in place are no
// errors: a folder that cannot be opened, a file with other hard links or
// that is not a regular file, and a new file whose owner, group or mode came
// out other than the file's.)
bool refusedSoWriteInPlace(Step step, int error) {
  if (error == EBUSY || error == EXDEV || error == EMLINK || error == ENAMETOOLONG) return true;
  switch (step) {
    case Step::Create:
      return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
             error == EDQUOT;
    case Step::Rename:
      return error == EACCES || error == EPERM || error == EROFS;
    case Step::CarryOver:
      return error == EACCES || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP;
    case Step::Write:
    case Step::Flush:
      return error == ENOSPC || error == EDQUOT;
  }
  return false;
}

// Whether two looks found the same file with the same length, whatever its
// times say.
bool sameFileAndSize(const FileIdentity& before, const FileIdentity& now) {
  return !before.changedWhileRead && before.device == now.device && before.inode == now.inode &&
         before.size == now.size;
}

// Looks at the file once more, by the path as the run named it, by its entry
// in the folder opened at the start (where there is one), and through the
// open `handle`: each must show the version `expected`. The project file has
// one name, so the same device and inode by the path and in the folder prove
// that the path leads to the entry the save replaces. Otherwise a stop that
// leaves whatever is there now alone.
void requireUnchanged(RunLog& log, FileSystem& fs, const FileIdentity& expected,
                      const ProjectFolder& place, FileHandle handle, NewFile* pending) {
  const std::string& path = place.pbxprojPath;
  FileIdentity now;
  int rc = fs.status(path, &now);
  bool same = rc == 0 && sameFileVersion(expected, now);
  if (same && place.folder != kNoFolder) {
    rc = fs.statusIn(place.folder, place.fileName, &now);
    same = rc == 0 && sameFileVersion(expected, now);
  }
  if (same) {
    rc = fs.statusOf(handle, &now);
    same = rc == 0 && sameFileVersion(expected, now);
  }
  if (same) return;
  if (pending != nullptr) pending->discard();
  if (rc != 0 && rc != ENOENT && rc != ENOTDIR) stopWriting(log, path, rc);
  stopChanged(log, path);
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
  FileHandle handle = kNoFile;
  int created = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts && created == EEXIST; ++attempt) {
    name = temporaryNameFor(place.fileName, fs.uniqueToken());
    created = fs.createIn(place.folder, name, &handle);
  }
  if (created != 0) {
    if (refusedSoWriteInPlace(Step::Create, created)) return false;
    stopWriting(log, path, created);
  }
  NewFile next(fs, place.folder, std::move(name), handle);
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
  if (const int rc = fs.copyOwnership(original, next.file()); rc != 0) {
    return failedAt(Step::CarryOver, rc);
  }
  // What the system made of it: a mode it would not set (set-group-ID for a
  // runner outside the file's group is dropped without an error), or
  // another owner, would change who may use the project. Writing in place
  // keeps the file, and with it all of that.
  FileIdentity made;
  if (const int rc = fs.statusOf(next.file(), &made); rc != 0) {
    next.discard();
    stopWriting(log, path, rc);
  }
  if (made.mode != opened.mode || made.owner != opened.owner || made.group != opened.group) {
    next.discard();
    return false;
  }
  if (const int rc = fs.flushFile(next.file()); rc != 0) return failedAt(Step::Flush, rc);
  requireUnchanged(log, fs, doc.identity, place, original, &next);
  if (const int rc = fs.renameIn(place.folder, next.name(), place.fileName); rc != 0) {
    return failedAt(Step::Rename, rc);
  }
  next.keep();
  // The file is in its place whatever this says.
  (void)fs.flushFolder(place.folder);
  return true;
}

// The document written over the file through `file`, as the one way left:
// room claimed first, signals held back from the last look at the file until
// the new bytes are flushed, the bytes that were read put back on any
// failure. Rendering takes time in which someone may change the file, so the
// looks come after it: one before the room is claimed, which may set the
// file's times, and the last one after it.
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
  requireUnchanged(log, fs, doc.identity, place, file, nullptr);
  if (std::string error = fs.reserve(file, length); !error.empty()) {
    log.fatal(kWriteFailed, fileError("write", path, error));
  }
  // Reserving may set the file's times: the file as it is now, which may
  // differ from the load in those alone, is what the last look expects.
  FileIdentity reserved;
  if (const int rc = fs.statusOf(file, &reserved); rc != 0) stopWriting(log, path, rc);
  if (!sameFileAndSize(doc.identity, reserved)) stopChanged(log, path);

  const std::string_view original = *doc.storage.source;
  auto restore = [&] {
    if (fs.writeAt(file, 0, original).empty()) (void)fs.resize(file, original.size());
  };
  // Every stop from here on leaves signals held back until the process ends.
  process.blockSignals();
  requireUnchanged(log, fs, reserved, place, file, nullptr);
  InPlaceSink sink(fs, file);
  std::string error;
  try {
    error = xcode ? xcode->write(sink) : writeXmlPlist(sink, doc.root);
  } catch (const std::bad_alloc&) {
    restore();
    process.unblockSignals();
    throw;
  }
  if (error.empty()) error = fs.resize(file, sink.offset);
  if (!error.empty()) {
    // The stop names the first failure whether or not the restore succeeds.
    restore();
    log.fatal(kWriteFailed, fileError("write", path, error));
  }
  // The new bytes reach the disk before a held-back signal can end the run.
  if (const int rc = fs.flushFile(file); rc != 0) stopWriting(log, path, rc);
  process.unblockSignals();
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

ProjectFolder openProjectFolder(RunLog& log, FileSystem& fs, Clock& clock,
                                const std::string& pbxprojPath) {
  ProjectFolder place;
  place.pbxprojPath = pbxprojPath;
  // A link stays a link: the file it leads to is the one replaced.
  std::string target;
  if (fs.resolveLinks(pbxprojPath, &target) != 0) target = pbxprojPath;
  place.folderPath = folderOf(target);
  place.fileName = std::string(lastElement(target));
  if (fs.openFolder(place.folderPath, &place.folder) != 0) {
    place.folder = kNoFolder;
    return place;
  }
  const std::uint64_t start = clock.steadyMilliseconds();
  for (;;) {
    const int rc = fs.lockFolder(place.folder);
    if (rc == 0) {
      place.locked = true;
      break;
    }
    // A file system without locks: go on as a run without one would.
    if (rc != EWOULDBLOCK && rc != EAGAIN) return place;
    if (clock.steadyMilliseconds() - start >= kLockWaitMilliseconds) {
      log.fatal(kLockFailed, fileError("lock", place.folderPath, "another run is updating it"));
    }
    clock.sleepMilliseconds(kLockPollMilliseconds);
  }
  sweepLeftovers(fs, place);
  return place;
}

void closeProjectFolder(FileSystem& fs, ProjectFolder& folder) {
  if (folder.folder == kNoFolder) return;
  fs.releaseFolder(folder.folder);
  folder.folder = kNoFolder;
  folder.locked = false;
}

FileHandle saveProjectFile(RunLog& log, FileSystem& fs, Process& process,
                           const ProjectDocument& doc, const ProjectFolder& folder,
                           ProjectFileForm form) {
  const std::string& path = folder.pbxprojPath;
  // Opening for writing is the permission check: a file that may not be
  // written stays unwritten, even where its folder would allow a rename.
  FileHandle file = kNoFile;
  if (const int rc = fs.openExisting(path, &file); rc != 0) {
    if (rc == ENOENT) stopChanged(log, path);
    log.fatal(kOpenFailed, fileError("open", path, describeErrno(rc)));
  }
  // A second hard link would keep the old content under its other name.
  FileIdentity opened;
  const bool replaceable = folder.folder != kNoFolder && fs.statusOf(file, &opened) == 0 &&
                           opened.regular && opened.links == 1;
  if (!replaceable || !replaceByRename(log, fs, doc, folder, form, file, opened)) {
    writeInPlace(log, fs, process, doc, folder, form, file);
  }
  return file;
}

}  // namespace fcl
