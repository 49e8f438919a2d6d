/*
 * Turns the process's start path into an absolute one purely by joining text, without checking
 * that the file exists, and tests a start name for a slash.
 */
#include "discovery/executable_path.h"

namespace fcl {

Result<std::string> ownExecutablePath(Process& process) {
  std::string start = process.startPath();
  if (start.empty()) return {{}, "cannot find executable path"};
  if (start[0] == '/') return {start, {}};
  Result<std::string> cwd = process.workingFolder();
  if (!cwd.ok()) return {{}, cwd.error};
  std::string_view rest = start;
  // "./tool" in /work gives "/work/tool"; a lone "./" is kept whole.
  if (rest.size() > 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
  std::string path = cwd.value;
  path += '/';
  path.append(rest);
  return {path, {}};
}

bool startedByBareName(std::string_view startName) {
  return !startName.empty() && startName.find('/') == std::string_view::npos;
}

}  // namespace fcl
