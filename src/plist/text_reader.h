// Reader of the OpenStep and GNUstep text forms of a property list.
#pragma once

#include <string_view>

#include "plist/plist.h"
#include "os/result.h"

namespace fcl {

// Reads a whole text-form document (UTF-8, or UTF-16 by its first two bytes).
// Strings without escapes point into `bytes` when it is UTF-8; everything else
// lives in `arena`. Empty or blank text gives an empty dictionary. Nesting is
// read without recursion, up to kMaxNestingDepth levels.
// Error: "plist: error parsing text property list: <detail>[ at line L character C]".
Result<PlistValue> readTextPlist(std::string_view bytes, Arena& arena);

}  // namespace fcl
