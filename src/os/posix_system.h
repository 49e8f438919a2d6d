// The real services behind the seam, on POSIX systems (Linux and macOS).
#pragma once

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/environment.h"
#include "os/system.h"
#include "os/terminal.h"

namespace fcl {

struct PosixFileSystem : FileSystem {
  Result<std::string> readFile(const std::string& path) override;
  Result<FileBytes> readFileBytes(const std::string& path) override;
  Result<FilePart> readFilePart(const std::string& path, std::uint64_t offset,
                                std::size_t length) override;
  Result<FileBytes> readFileNoting(const std::string& path, FileIdentity* seen) override;
  Result<FileHandle> createLog(const std::string& path) override;
  Status write(FileHandle file, std::string_view bytes) override;
  Status writeBytes(FileHandle file, std::string_view bytes) override;
  Status writeAt(FileHandle file, std::uint64_t offset, std::string_view bytes) override;
  Result<std::string> readAt(FileHandle file, std::uint64_t offset, std::size_t length) override;
  Status resize(FileHandle file, std::uint64_t length) override;
  Status reserve(FileHandle file, std::uint64_t length) override;
  void close(FileHandle file) override;
  Result<EntryKind> examine(const std::string& path) override;
  Result<FolderListing> listFolder(const std::string& path) override;
  Result<FolderListing> listFolderIn(FolderHandle parent, std::string_view name,
                                     const std::string& path, FolderHandle* keep) override;
  Result<EntryKind> examineIn(FolderHandle parent, std::string_view name,
                              const std::string& path) override;
  void closeFolder(FolderHandle folder) override;

  Result<FileIdentity> status(const std::string& path) override;
  Result<FileIdentity> statusOf(FileHandle file) override;
  Result<FileIdentity> statusIn(FolderHandle folder, const std::string& name) override;
  Result<FileHandle> openExisting(const std::string& path) override;
  Result<std::string> resolveLinks(const std::string& path) override;
  Result<FolderHandle> openFolder(const std::string& path) override;
  Status lockFolder(FolderHandle folder) override;
  Status lockFile(FileHandle file) override;
  Result<bool> folderKeepsEntries(FolderHandle folder) override;
  Status createFolders(const std::string& path) override;
  void releaseFolder(FolderHandle folder) override;
  Result<FolderListing> listOpenFolder(FolderHandle folder) override;
  Result<FileHandle> createIn(FolderHandle folder, const std::string& name) override;
  Status copyOwnership(FileHandle from, FileHandle to) override;
  Status flushFile(FileHandle file) override;
  Status flushFolder(FolderHandle folder) override;
  Status renameIn(FolderHandle folder, const std::string& from, const std::string& to) override;
  Status removeIn(FolderHandle folder, const std::string& name) override;

 private:
#if defined(__linux__)  // the listing relative to an open folder
  int heldFolders_ = 0;
  int maxHeldFolders_ = -1;  // set at the first listing that may keep its folder
  std::vector<char> entryBuffer_;
#endif
};

// Makes the process safe to run before any file is opened: a closed standard
// descriptor gets /dev/null, so no file the process opens can take its number
// (and receive what is meant for standard output); a write to a reader that
// has gone, or past the file-size limit, fails with an error instead of
// ending the process part-way.
void prepareProcess();

// Takes the start path and the working folder when constructed, which `main`
// does first thing. `appleStrings` is the fourth argument of main on macOS
// (nullptr elsewhere), where the start path is the "executable_path=" entry.
class PosixProcess final : public Process {
 public:
  explicit PosixProcess(char** appleStrings);
  std::string startPath() override { return startPath_; }
  Result<std::string> workingFolder() override { return workingFolder_; }
  std::string homeFolder() override { return homeFolder_; }
  [[noreturn]] void exit(int status) override;
  void blockSignals() override;
  void unblockSignals() override;
  std::string cacheFolder() override;

 private:
  std::string startPath_;
#if defined(__linux__)
  std::uint64_t savedSignals_ = 0;
#else
  sigset_t savedSignals_{};
#endif
  bool signalsHeld_ = false;
  Result<std::string> workingFolder_;
  std::string homeFolder_;
};

// The working folder by the "PWD" rule: $PWD when it is absolute and names the
// same folder as ".", else the system's absolute path of the current folder.
Result<std::string> lookUpWorkingFolder();

struct LocalClock final : Clock {
  LocalTime now() override;
  std::uint64_t steadyMilliseconds() override;
  void sleepMilliseconds(unsigned milliseconds) override;
};

struct PosixStandardOutput final : StandardOutput {
  void write(std::string_view bytes) override;
};

// Standard error, for usage errors only; the same interface as standard output.
struct PosixStandardError final : StandardOutput {
  void write(std::string_view bytes) override;
};

// The terminal by its device path; an interrupted call is repeated.
struct PosixTerminal final : Terminal {
  Result<FileHandle> open(const std::string& path) override;
  std::string write(FileHandle terminal, std::string_view bytes) override;
  Result<bool> readByte(FileHandle terminal, char* c) override;
  void close(FileHandle terminal) override;
};

// The environment the process was started with.
struct PosixEnvironment final : Environment {
  std::optional<std::string> value(const char* name) override;
};

}  // namespace fcl
