// The native dialog facility the fallback prompts ask through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run/system.h"

namespace fcl {

inline constexpr const char* kDialogCanceled = "dialog canceled";

// One filter of the chooser: a display name and shell-wildcard patterns.
struct PathFilter {
  std::string name;
  std::vector<std::string> patterns;
};

struct DialogFacility {
  virtual ~DialogFacility() = default;
  // Text entry with an empty answer field; on cancel an empty text and the
  // error "dialog canceled". One trailing line feed is removed from the answer.
  virtual Result<std::string> askText(const std::string& prompt) = 0;
  // Chooser; on cancel an empty path and "dialog canceled". One trailing line
  // feed is removed from the answer.
  virtual Result<std::string> askPath(const std::string& title,
                                      const std::vector<PathFilter>& filters,
                                      bool folderMode) = 0;
};

// The facility for the platform the tool runs on.
std::unique_ptr<DialogFacility> makePlatformDialogFacility();

}  // namespace fcl
