// Runs the real executable for end-to-end tests. The run log's path is fixed,
// so where the system allows, each run gets a private /tmp (a mount namespace
// with its own tmpfs) and the machine's /tmp is never touched; elsewhere the
// log left by someone else is saved before the run and put back after it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch.h"

namespace fcl::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  bool logExists = false;
  std::string log;
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

inline int exitStatus(int raw) {
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
}

inline int runShell(const std::string& command) { return exitStatus(std::system(command.c_str())); }

// runShell in a session of its own, so without a controlling terminal (what
// the setsid command does, which macOS lacks).
inline int runShellInNewSession(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return -1;
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitStatus(raw);
}

// The osascript that every run finds first on its search path, so a run on a
// Mac never shows a real dialog: it answers as a cancelled dialog would.
inline constexpr const char* kNoDialogOsascript =
    "#!/bin/sh\ncat >/dev/null\necho 'no dialogs in tests' >&2\nexit 1\n";

// True when this process may give a run its own /tmp.
inline bool canIsolateTmp() {
  static const bool ok =
      runShell("unshare -m sh -c 'mount -t tmpfs tmpfs /tmp' >/dev/null 2>&1") == 0;
  return ok;
}

inline constexpr const char* kRealLogPath = "/tmp/flutter_tool_log.txt";

// Runs `command` (a shell command line) in `dir`, in a session of its own with
// no controlling terminal, standard input from /dev/null, and a cancelling
// osascript first on the search path (a command may set its own). `tmpSetup` is a
// shell snippet run first in the private /tmp; it needs canIsolateTmp().
// `afterRun` is a snippet run in the same /tmp once the tool has ended.
inline ToolRun runTool(const ScratchFolder& scratch, const std::string& dir,
                       const std::string& command, const std::string& tmpSetup = "",
                       const std::string& afterRun = "") {
  const bool isolate = canIsolateTmp();
  std::string out = scratch / ".run-out", err = scratch / ".run-err", log = scratch / ".run-log";
  std::filesystem::remove(log);
  const std::string noDialogs = scratch / ".no-dialogs";
  std::filesystem::create_directories(noDialogs);
  std::ofstream(noDialogs + "/osascript") << kNoDialogOsascript;
  std::filesystem::permissions(noDialogs + "/osascript", std::filesystem::perms::owner_all);
  std::string script = "set -u\n";
  if (isolate) script += "mount -t tmpfs tmpfs /tmp || exit 97\n";
  script += tmpSetup + "\n";
  script += "cd " + shellQuote(dir) + " || exit 98\n";
  script += "PATH=" + shellQuote(noDialogs) + ":\"$PATH\"; export PATH\n";
  script += command + " >" + shellQuote(out) + " 2>" + shellQuote(err) + " </dev/null\nrc=$?\n";
  script += afterRun + "\n";
  script += "if [ -f " + std::string(kRealLogPath) + " ]; then cat " + kRealLogPath + " >" +
            shellQuote(log) + "; fi\nexit $rc\n";
  std::string scriptPath = scratch / ".run.sh";
  std::ofstream(scriptPath) << script;

  std::string saved;
  bool hadLog = false;
  if (!isolate) {
    hadLog = std::filesystem::is_regular_file(kRealLogPath);
    if (hadLog) saved = readWholeFile(kRealLogPath);
  }
  ToolRun run;
  run.status = runShellInNewSession((isolate ? "unshare -m sh " : "sh ") + shellQuote(scriptPath));
  if (!isolate) {
    if (hadLog) std::ofstream(kRealLogPath, std::ios::binary) << saved;
    else std::filesystem::remove(kRealLogPath);
  }
  run.out = readWholeFile(out);
  run.err = readWholeFile(err);
  run.logExists = std::filesystem::exists(log);
  run.log = readWholeFile(log);
  return run;
}

// The log's lines without their 20-byte time headers.
inline std::vector<std::string> logTexts(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    lines.push_back(line.size() >= 20 ? line.substr(20) : line);
    start = end + 1;
  }
  return lines;
}

// The Cocos project of the bundled example workspace, relative to its root.
inline constexpr const char* kExampleProjectRel =
    "cocos_game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/HelloJavascript.xcodeproj";

// The bundled example workspace copied to the folder `name` of the scratch
// folder, without the tool; returns the copy's path.
inline std::string copyExampleWorkspace(const ScratchFolder& dir,
                                        const std::string& name = "root") {
  std::string root = dir.mkdir(name);
  std::filesystem::copy(std::string(FCL_SOURCE_DIR) + "/examples/workspace", root,
                        std::filesystem::copy_options::recursive);
  return root;
}

// Copies the built tool into `folder` and returns its path there.
inline std::string installTool(const std::string& folder) {
  std::string target = folder + "/flutter-cocos-link";
  std::filesystem::copy_file(FCL_TOOL_PATH, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

}  // namespace fcl::testing
