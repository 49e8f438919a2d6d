#include "os/environment.h"

#include <cstdlib>

namespace fcl {

std::optional<std::string> PosixEnvironment::value(const char* name) {
  const char* found = std::getenv(name);
  if (found == nullptr) return std::nullopt;
  return std::string(found);
}

}  // namespace fcl
