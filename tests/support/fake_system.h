// In-memory fakes for the operating-system seam. They record what the code
// under test read and wrote, and let a test make any operation fail.
#pragma once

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

struct FakeFileSystem : FileSystem {
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> folders;             // paths of folders
  std::set<std::string> unlistable;          // folders whose listing fails
  std::set<std::string> unexaminable;        // paths whose examination fails
  std::map<std::string, std::string> openErrors;  // path -> description for any open
  std::map<std::string, std::string> readErrors;  // path -> description for readFile
  std::map<std::string, std::string> updateOpenErrors;  // path -> description for openForUpdate

  // Called before every write to a file; a non-empty return is the failure's
  // description and nothing is written. `offset` is where the bytes would go.
  std::function<std::string(const std::string& path, std::uint64_t offset, std::string_view bytes)>
      writeHook;
  std::function<std::string(const std::string& path, std::uint64_t length)> resizeHook;
  std::function<std::string(const std::string& path, std::uint64_t length)> reserveHook;

  std::map<FileHandle, std::string> handles;  // open handle -> path
  std::map<FileHandle, std::uint64_t> positions;
  std::vector<std::string> operations;  // "read p", "open p", "write p", "resize p", ...
  int listings = 0;
  int examinations = 0;
  FileHandle nextHandle = 3;

  Result<std::string> readFile(const std::string& path) override {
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

  Result<FileHandle> openFile(const std::string& path, bool empty) {
    operations.push_back("open " + path);
    if (auto e = openErrors.find(path); e != openErrors.end()) {
      return {-1, fileError("open", path, e->second)};
    }
    if (folders.count(path)) return {-1, fileError("open", path, "is a directory")};
    if (empty) files[path].clear();
    else files[path];
    FileHandle h = nextHandle++;
    handles[h] = path;
    positions[h] = 0;
    return {h, {}};
  }

  Result<FileHandle> createLog(const std::string& path) override { return openFile(path, true); }
  Result<FileHandle> openForUpdate(const std::string& path) override {
    if (auto e = updateOpenErrors.find(path); e != updateOpenErrors.end()) {
      operations.push_back("open " + path);
      return {-1, fileError("open", path, e->second)};
    }
    return openFile(path, false);
  }

  std::string writeAt(FileHandle file, std::uint64_t offset, std::string_view bytes) override {
    const std::string& path = handles.at(file);
    operations.push_back("write " + path);
    if (writeHook) {
      std::string error = writeHook(path, offset, bytes);
      if (!error.empty()) return error;
    }
    std::string& content = files[path];
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size(), '\0');
    content.replace(offset, bytes.size(), bytes);
    return {};
  }

  std::string write(FileHandle file, std::string_view bytes) override {
    std::string error = writeAt(file, positions[file], bytes);
    if (error.empty()) positions[file] += bytes.size();
    return error;
  }

  std::string resize(FileHandle file, std::uint64_t length) override {
    const std::string& path = handles.at(file);
    operations.push_back("resize " + path);
    if (resizeHook) {
      std::string error = resizeHook(path, length);
      if (!error.empty()) return error;
    }
    files[path].resize(length, '\0');
    return {};
  }

  std::string reserve(FileHandle file, std::uint64_t length) override {
    const std::string& path = handles.at(file);
    operations.push_back("reserve " + path);
    if (reserveHook) return reserveHook(path, length);
    return {};
  }

  void close(FileHandle file) override {
    operations.push_back("close " + handles.at(file));
    handles.erase(file);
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
      if (unexaminable.count(full)) type = ListedType::Unknown;
      else if (folders.count(full)) type = ListedType::Folder;
      else if (files.count(full)) type = ListedType::Other;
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
  std::string startPath() override { return start; }
  Result<std::string> workingFolder() override { return cwd; }
  [[noreturn]] void exit(int status) override { throw ExitRequested{status}; }
};

struct FakeClock : Clock {
  LocalTime time{2026, 3, 4, 9, 5, 7};
  LocalTime now() override { return time; }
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
