// The absolute path of the tool's own executable.
#pragma once

#include <string>

#include "os/system.h"

namespace fcl {

// The start path when absolute; else the working folder, "/" and the start path
// (one leading "./" dropped), not cleaned. Errors: "cannot find executable path"
// for no start path, the working-folder lookup's own failure text.
Result<std::string> ownExecutablePath(Process& process);

}  // namespace fcl
