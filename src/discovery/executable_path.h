// The absolute path of the tool's own executable.
#pragma once

#include <string>
#include <string_view>

#include "os/system.h"

namespace fcl {

// The start path when absolute; else the working folder, "/" and the start path
// (one leading "./" dropped), not cleaned. Errors: "cannot find executable path"
// for no start path, the working-folder lookup's own failure text.
Result<std::string> ownExecutablePath(Process& process);

// Whether the name the caller started the tool under (argv[0]) holds no "/",
// as when a shell found the tool through the search path. An empty name is
// not such a start.
bool startedByBareName(std::string_view startName);

}  // namespace fcl
