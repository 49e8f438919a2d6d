// In-memory fakes for the operating-system seam. They record what the code
// under test read and wrote, and let a test make any operation fail.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/system.h"

namespace fcl::testing {

// Thrown by FakeProcess::exit so a test can run a stage up to its stop.
struct ExitRequested {
  int status;
};

// Thrown when the fake process is stopped at a chosen call, as by a signal
// or a power cut: from then on the file system takes no more changes.
struct Stopped {};

struct FakeFileSystem : FileSystem {
  std::map<std::string, std::string> files;       // path -> content
  std::set<std::string> folders;                  // paths of folders
  std::set<std::string> unlistable;               // folders whose listing fails
  std::set<std::string> unexaminable;             // paths whose examination fails
  std::map<std::string, std::string> openErrors;  // path -> description for any open
  std::map<std::string, std::string> readErrors;  // path -> description for readFile
  // Failures of the operations that replace a file, by operation ("openExisting",
  // "status", "statusOf", "statusIn", "openFolder", "lock", "lockFile", "list",
  // "create", "createFolders", "readAt", "writeBytes", "copyOwnership",
  // "flushFile", "flushFolder", "rename", "remove") -> errno.
  std::map<std::string, int> faults;
  // Called before each of those operations with its name and path; a
  // non-zero return is its failure. Runs after `faults`.
  std::function<int(const std::string& op, const std::string& path)> faultHook;

  // What the system would tell of each file besides its bytes.
  struct Meta {
    std::uint64_t inode = 0;
    std::uint64_t version = 0;  // stands for the modification and change times
    std::uint32_t mode = 0644;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t links = 1;
    bool regular = true;
    std::map<std::string, std::string> attributes;
  };
  std::map<std::string, Meta> meta;
  std::uint64_t nextInode = 1000;
  std::set<std::string> heldByOthers;   // folders another process holds locked
  std::set<std::string> lockedFolders;  // folders this process holds locked
  std::map<FolderHandle, std::string> folderHandles;
  std::vector<std::string> tokens;  // uniqueToken hands these out first
  int tokenCount = 0;

  // Stopping: the call numbered `stopAtCall` (from 1, every call counted)
  // throws Stopped, or, while signals are held back, the unblocking after it.
  long stopAtCall = 0;
  long calls = 0;
  bool stopped = false;
  bool signalsBlocked = false;
  bool stopPending = false;

  // Called before every write to a file; a non-empty return is the failure's
  // description and nothing is written. `offset` is where the bytes would go.
  std::function<std::string(const std::string& path, std::uint64_t offset, std::string_view bytes)>
      writeHook;
  std::function<std::string(const std::string& path, std::uint64_t length)> resizeHook;
  // The reservation's errno value (0 when done).
  std::function<int(const std::string& path, std::uint64_t length)> reserveHook;

  std::map<FileHandle, std::string> handles;  // open handle -> path
  std::map<FileHandle, std::uint64_t> positions;
  std::vector<std::string> operations;  // "read p", "open p", "write p", "resize p", ...
  int listings = 0;
  int examinations = 0;
  FileHandle nextHandle = 3;

  // Counts a call and stops the process where asked; true once stopped, when
  // the call must change nothing.
  bool step() {
    if (stopped) return true;
    if (stopAtCall > 0 && ++calls == stopAtCall) {
      if (signalsBlocked) {
        stopPending = true;
      } else {
        stopped = true;
        throw Stopped{};
      }
    }
    return false;
  }
  void setSignalsBlocked(bool blocked) {
    signalsBlocked = blocked;
    if (!blocked && stopPending && !stopped) {
      stopPending = false;
      stopped = true;
      throw Stopped{};
    }
  }
  // The process starts again: its locks are gone, nothing stops it.
  void restart() {
    stopped = false;
    stopPending = false;
    signalsBlocked = false;
    stopAtCall = 0;
    calls = 0;
    lockedFolders.clear();
    lockedFiles.clear();
    folderHandles.clear();
    handles.clear();
  }

  Result<std::string> readFile(const std::string& path) override {
    if (step()) return {{}, fileError("read", path, "input/output error")};
    operations.push_back("read " + path);
    if (auto e = openErrors.find(path); e != openErrors.end()) {
      return {{}, fileError("open", path, e->second)};
    }
    if (folders.count(path)) return {{}, fileError("read", path, "is a directory")};
    auto f = files.find(path);
    if (f == files.end()) return {{}, fileError("open", path, "no such file or directory")};
    if (auto e = readErrors.find(path); e != readErrors.end()) {
      return {{}, fileError("read", path, e->second)};
    }
    return {f->second, {}};
  }

  Result<FileHandle> createLog(const std::string& path) override {
    if (step()) return {-1, fileError("open", path, "input/output error"), EIO};
    operations.push_back("open " + path);
    if (auto e = openErrors.find(path); e != openErrors.end()) {
      return {-1, fileError("open", path, e->second)};
    }
    if (folders.count(path)) return {-1, fileError("open", path, "is a directory"), EISDIR};
    files[path].clear();
    touch(path);
    return {handleOn(path), {}};
  }

  // A failure a hook describes: its text, and EIO behind it.
  static Status hookFailure(std::string text) { return {{}, std::move(text), EIO}; }
  // The status of an operation that failed with `e`, or succeeded (0).
  static Status statusFor(int e) { return e == 0 ? Status{} : failed(e); }

  Status writeAt(FileHandle file, std::uint64_t offset, std::string_view bytes) override {
    if (step()) return failed(EIO);
    const std::string& path = handles.at(file);
    operations.push_back("write " + path);
    if (writeHook) {
      std::string error = writeHook(path, offset, bytes);
      if (!error.empty()) return hookFailure(std::move(error));
    }
    std::string& content = files[path];
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size(), '\0');
    content.replace(offset, bytes.size(), bytes);
    touch(path);
    return {};
  }

  Status write(FileHandle file, std::string_view bytes) override {
    Status written = writeAt(file, positions[file], bytes);
    if (written.ok()) positions[file] += bytes.size();
    return written;
  }

  Status resize(FileHandle file, std::uint64_t length) override {
    if (step()) return failed(EIO);
    const std::string& path = handles.at(file);
    operations.push_back("resize " + path);
    if (resizeHook) {
      std::string error = resizeHook(path, length);
      if (!error.empty()) return hookFailure(std::move(error));
    }
    files[path].resize(length, '\0');
    touch(path);
    return {};
  }

  Status reserve(FileHandle file, std::uint64_t length) override {
    if (step()) return failed(EIO);
    const std::string& path = handles.at(file);
    operations.push_back("reserve " + path);
    return statusFor(reserveHook ? reserveHook(path, length) : 0);
  }

  void close(FileHandle file) override {
    if (step()) return;
    operations.push_back("close " + handles.at(file));
    handles.erase(file);
  }

  // --- replacing a file

  Meta& metaOf(const std::string& path) {
    auto it = meta.find(path);
    if (it == meta.end()) {
      Meta fresh;
      fresh.inode = nextInode++;
      it = meta.emplace(path, fresh).first;
    }
    return it->second;
  }
  // A change to the file as the system would see it: new times.
  void touch(const std::string& path) { ++metaOf(path).version; }
  FileIdentity identityOf(const std::string& path) {
    const Meta& m = metaOf(path);
    FileIdentity id;
    id.device = 1;
    id.inode = m.inode;
    id.size = files[path].size();
    id.links = m.links;
    id.modifiedSeconds = id.changedSeconds = static_cast<std::int64_t>(m.version);
    id.mode = m.mode;
    id.owner = m.owner;
    id.group = m.group;
    id.regular = m.regular;
    return id;
  }
  // Paths below it never take `faults`, which then stand for the project
  // file's operations alone (FakeWorld: the recovery copies' cache folder);
  // faultHook still sees them.
  std::string faultFreeFolder;
  int fault(const std::string& op, const std::string& path) {
    const bool exempt = !faultFreeFolder.empty() && path.starts_with(faultFreeFolder);
    if (auto f = faults.find(op); f != faults.end() && !exempt) return f->second;
    return faultHook ? faultHook(op, path) : 0;
  }
  std::string folderPath(FolderHandle folder) { return folderHandles.at(folder); }
  std::string inFolder(FolderHandle folder, const std::string& name) {
    const std::string dir = folderPath(folder);
    return dir == "/" ? "/" + name : dir + "/" + name;
  }

  Result<FilePart> readFilePart(const std::string& path, std::uint64_t offset,
                                std::size_t length) override {
    if (files.count(path) && !metaOf(path).regular) {
      return {{}, fileError("read", path, "not a regular file")};
    }
    return FileSystem::readFilePart(path, offset, length);
  }
  Result<FileBytes> readFileNoting(const std::string& path, FileIdentity* seen) override {
    if (files.count(path) && !metaOf(path).regular) {
      return {{}, fileError("read", path, "not a regular file")};
    }
    Result<std::string> read = readFile(path);
    Result<FileBytes> bytes;
    if (read.ok()) {
      bytes.value = read.value;
      *seen = identityOf(path);
    }
    bytes.error = std::move(read.error);
    return bytes;
  }
  Result<FileIdentity> status(const std::string& path) override {
    if (step()) return failed<FileIdentity>(EIO);
    operations.push_back("status " + path);
    if (int e = fault("status", path)) return failed<FileIdentity>(e);
    if (!files.count(path)) return failed<FileIdentity>(ENOENT);
    return {identityOf(path), {}};
  }
  Result<FileIdentity> statusOf(FileHandle file) override {
    if (step()) return failed<FileIdentity>(EIO);
    if (int e = fault("statusOf", handles.at(file))) return failed<FileIdentity>(e);
    return {identityOf(handles.at(file)), {}};
  }
  // The fake has no links: the entry in the folder is the file at its path,
  // unless a test says which file the folder's entry is.
  std::map<std::string, std::string> entryIsFile;
  Result<FileIdentity> statusIn(FolderHandle folder, const std::string& name) override {
    if (step()) return failed<FileIdentity>(EIO);
    std::string path = inFolder(folder, name);
    operations.push_back("status entry " + path);
    if (int e = fault("statusIn", path)) return failed<FileIdentity>(e);
    if (auto other = entryIsFile.find(path); other != entryIsFile.end()) path = other->second;
    if (!files.count(path)) return failed<FileIdentity>(ENOENT);
    return {identityOf(path), {}};
  }
  std::map<std::string, int> resolveErrors;  // path -> errno of resolving its links
  Result<std::string> resolveLinks(const std::string& path) override {
    if (auto e = resolveErrors.find(path); e != resolveErrors.end()) {
      return failed<std::string>(e->second);
    }
    return {path, {}};
  }
  // A new handle on `path`, read and written from its start.
  FileHandle handleOn(const std::string& path) {
    const FileHandle h = nextHandle++;
    handles[h] = path;
    positions[h] = 0;
    return h;
  }
  Result<FileHandle> openExisting(const std::string& path) override {
    if (step()) return failed<FileHandle>(EIO);
    operations.push_back("open " + path);
    if (int e = fault("openExisting", path)) return failed<FileHandle>(e);
    if (folders.count(path)) return failed<FileHandle>(EISDIR);
    if (!files.count(path)) return failed<FileHandle>(ENOENT);
    return {handleOn(path), {}};
  }
  Result<FolderHandle> openFolder(const std::string& path) override {
    if (step()) return failed<FolderHandle>(EIO);
    operations.push_back("open folder " + path);
    if (int e = fault("openFolder", path)) return failed<FolderHandle>(e);
    if (!folders.count(path)) return failed<FolderHandle>(ENOENT);
    const FolderHandle h = nextHandle++;
    folderHandles[h] = path;
    return {h, {}};
  }
  // A lock on `path`, named `op` in `operations` and `faults`.
  Status takeLock(const std::string& op, const std::string& path,
                  const std::set<std::string>& others, std::set<std::string>& mine) {
    if (step()) return failed(EIO);
    operations.push_back((op == "lock" ? "lock " : "lock file ") + path);
    if (int e = fault(op, path)) return failed(e);
    if (others.count(path)) return failed(EWOULDBLOCK);
    mine.insert(path);
    return {};
  }
  Status lockFolder(FolderHandle folder) override {
    return takeLock("lock", folderPath(folder), heldByOthers, lockedFolders);
  }
  std::set<std::string> lockedFiles;        // files this process holds locked
  std::set<std::string> filesHeldByOthers;  // files another process holds locked
  Status lockFile(FileHandle file) override {
    return takeLock("lockFile", handles.at(file), filesHeldByOthers, lockedFiles);
  }
  std::set<std::string> appendOnly;  // folders that keep their entries
  Result<bool> folderKeepsEntries(FolderHandle folder) override {
    if (step()) return failed<bool>(EIO);
    return {appendOnly.count(folderPath(folder)) != 0, {}};
  }
  Status createFolders(const std::string& path) override {
    if (step()) return failed(EIO);
    operations.push_back("create folders " + path);
    if (int e = fault("createFolders", path)) return failed(e);
    addFolder(path);
    return {};
  }
  Result<std::string> readAt(FileHandle file, std::uint64_t offset, std::size_t length) override {
    if (step()) return failed<std::string>(EIO);
    const std::string& path = handles.at(file);
    operations.push_back("read back " + path);
    if (int e = fault("readAt", path)) return failed<std::string>(e);
    const std::string& content = files[path];
    return {offset >= content.size() ? std::string() : content.substr(offset, length), {}};
  }
  void releaseFolder(FolderHandle folder) override {
    if (step()) return;
    operations.push_back("release " + folderPath(folder));
    lockedFolders.erase(folderPath(folder));
    folderHandles.erase(folder);
  }
  Result<FolderListing> listOpenFolder(FolderHandle folder) override {
    if (step()) return failed<FolderListing>(EIO);
    if (int e = fault("list", folderPath(folder))) return failed<FolderListing>(e);
    Result<FolderListing> listing = listFolder(folderPath(folder));
    --listings;  // `listings` counts the walk's
    return listing;
  }
  Result<FileHandle> createIn(FolderHandle folder, const std::string& name) override {
    if (step()) return failed<FileHandle>(EIO);
    const std::string path = inFolder(folder, name);
    operations.push_back("create " + path);
    if (int e = fault("create", path)) return failed<FileHandle>(e);
    if (files.count(path) || folders.count(path)) return failed<FileHandle>(EEXIST);
    files[path];
    meta.erase(path);
    metaOf(path).mode = 0600;
    return {handleOn(path), {}};
  }
  Status writeBytes(FileHandle file, std::string_view bytes) override {
    if (step()) return failed(EIO);
    if (int e = fault("writeBytes", handles.at(file))) return failed(e);
    return write(file, bytes);
  }
  Status copyOwnership(FileHandle from, FileHandle to) override {
    if (step()) return failed(EIO);
    const std::string target = handles.at(to);
    operations.push_back("carry " + target);
    if (int e = fault("copyOwnership", target)) return failed(e);
    const Meta source = metaOf(handles.at(from));
    Meta& copy = metaOf(target);
    copy.mode = source.mode;
    copy.owner = source.owner;
    copy.group = source.group;
    copy.attributes = source.attributes;
    if (afterCarry) afterCarry(copy);
    return {};
  }
  // Called with what a carry-over made, for a system that sets less than it was asked to.
  std::function<void(Meta&)> afterCarry;
  Status flushFile(FileHandle file) override {
    if (step()) return failed(EIO);
    operations.push_back("flush " + handles.at(file));
    return statusFor(fault("flushFile", handles.at(file)));
  }
  Status flushFolder(FolderHandle folder) override {
    if (step()) return failed(EIO);
    operations.push_back("flush folder " + folderPath(folder));
    return statusFor(fault("flushFolder", folderPath(folder)));
  }
  Status renameIn(FolderHandle folder, const std::string& from, const std::string& to) override {
    if (step()) return failed(EIO);
    const std::string source = inFolder(folder, from);
    const std::string target = inFolder(folder, to);
    operations.push_back("rename " + source + " -> " + target);
    if (int e = fault("rename", target)) return failed(e);
    if (!files.count(source)) return failed(ENOENT);
    files[target] = std::move(files[source]);
    files.erase(source);
    meta[target] = metaOf(source);
    meta.erase(source);
    return {};
  }
  Status removeIn(FolderHandle folder, const std::string& name) override {
    if (step()) return failed(EIO);
    const std::string path = inFolder(folder, name);
    operations.push_back("remove " + path);
    if (int e = fault("remove", path)) return failed(e);
    if (!files.erase(path)) return failed(ENOENT);
    meta.erase(path);
    return {};
  }
  std::string uniqueToken() override {
    if (tokenCount < static_cast<int>(tokens.size())) return tokens[tokenCount++];
    std::string token = std::to_string(++tokenCount);
    return std::string(16 - token.size(), '0') + token;
  }

  Result<EntryKind> examine(const std::string& given) override {
    ++examinations;
    std::string path = trimSlash(given);
    if (unexaminable.count(path)) {
      return {EntryKind::Other, fileError("lstat", path, "permission denied")};
    }
    if (folders.count(path)) return {EntryKind::Folder, {}};
    if (files.count(path)) return {EntryKind::Other, {}};
    return {EntryKind::Other, fileError("lstat", path, "no such file or directory")};
  }

  Result<FolderListing> listFolder(const std::string& given) override {
    ++listings;
    std::string path = trimSlash(given);
    Result<FolderListing> result;
    if (unlistable.count(path)) {
      result.error = fileError("open", path, "permission denied");
      return result;
    }
    std::string prefix = path == "/" ? "/" : path + "/";
    std::set<std::string> names;
    auto collect = [&](const std::string& p) {
      if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
          p.find('/', prefix.size()) == std::string::npos) {
        names.insert(p.substr(prefix.size()));
      }
    };
    for (const auto& f : files) collect(f.first);
    for (const auto& d : folders) collect(d);
    // Reverse order, so code that forgets to sort is caught.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      ListedType type = ListedType::Unknown;
      std::string full = prefix + *it;
      // Entries that cannot be examined are listed without a type, as on file
      // systems that give none, so the walk examines them.
      if (unexaminable.count(full))
        type = ListedType::Unknown;
      else if (folders.count(full))
        type = ListedType::Folder;
      else if (files.count(full))
        type = ListedType::Other;
      result.value.entries.push_back({static_cast<std::uint32_t>(result.value.names.size()),
                                      static_cast<std::uint32_t>(it->size()), type});
      result.value.names += *it;
    }
    return result;
  }

  static std::string trimSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

  // Adds a file and every folder above it.
  void addFile(const std::string& path, std::string content = {}) {
    files[path] = std::move(content);
    addParents(path);
  }
  void addFolder(const std::string& path) {
    folders.insert(path);
    addParents(path);
  }
  void addParents(const std::string& path) {
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      folders.insert(path.substr(0, slash));
    }
    folders.insert("/");
  }
};

struct FakeProcess : Process {
  std::string start = "/work/flutter-cocos-link";
  Result<std::string> cwd{"/work", {}};
  std::string home = "/home/me";
  FakeFileSystem* fs = nullptr;  // told when signals are held back
  int blocks = 0;
  std::string cache = "/home/me/.cache";
  std::string cacheFolder() override { return cache; }
  std::string startPath() override { return start; }
  Result<std::string> workingFolder() override { return cwd; }
  std::string homeFolder() override { return home; }
  [[noreturn]] void exit(int status) override { throw ExitRequested{status}; }
  void blockSignals() override {
    ++blocks;
    if (fs != nullptr) fs->setSignalsBlocked(true);
  }
  void unblockSignals() override {
    if (fs != nullptr) fs->setSignalsBlocked(false);
  }
};

struct FakeClock : Clock {
  LocalTime time{2026, 3, 4, 9, 5, 7};
  std::uint64_t steady = 5000;
  std::function<void(std::uint64_t)> onSleep;  // told the steady time after each sleep
  LocalTime now() override { return time; }
  std::uint64_t steadyMilliseconds() override { return steady; }
  void sleepMilliseconds(unsigned milliseconds) override {
    steady += milliseconds;
    if (onSleep) onSleep(steady);
  }
};

struct FakeStandardOutput : StandardOutput {
  std::string text;
  std::vector<std::string> writes;
  void write(std::string_view bytes) override {
    text.append(bytes);
    writes.emplace_back(bytes);
  }
};

// Everything a stage needs, wired together, with the log already open at a
// known path. `logLines()` returns the log's lines without their headers.
struct FakeWorld {
  FakeFileSystem fs;
  FakeProcess process;
  FakeClock clock;
  FakeStandardOutput out;

  FakeWorld() {
    process.fs = &fs;
    fs.faultFreeFolder = process.cache + "/";
  }
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  static constexpr const char* kLog = "/tmp/flutter_tool_log.txt";

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    auto f = fs.files.find(kLog);
    if (f == fs.files.end()) return lines;
    const std::string& text = f->second;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      lines.push_back(line.size() >= 20 ? line.substr(20) : line);
      start = end + 1;
    }
    return lines;
  }
};

}  // namespace fcl::testing
