// Reader of the OpenStep and GNUstep text forms of a property list.
#pragma once

#include <string_view>

#include "project/plist.h"
#include "run/system.h"

namespace fcl {

// Reads a whole text-form document. Values point into `bytes` and `arena`.
// Error: "plist: error parsing text property list: <detail>[ at line L character C]".
Result<PlistValue> readTextPlist(std::string_view bytes, Arena& arena);

}  // namespace fcl
