// Reader of the binary form of a property list ("bplist00" and "bplist01").
#pragma once

#include <string_view>

#include "project/plist.h"
#include "run/system.h"

namespace fcl {

// Error: "plist: error parsing binary property list: <detail>".
Result<PlistValue> readBinaryPlist(std::string_view bytes, Arena& arena);

}  // namespace fcl
