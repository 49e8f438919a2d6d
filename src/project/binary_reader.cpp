/*
 * Refuses every binary property list with an error and an empty value.
 */
#include "project/binary_reader.h"

namespace fcl {

Result<PlistValue> readBinaryPlist(std::string_view, Arena&) {
  return {{}, "plist: error parsing binary property list: not built yet"};
}

}  // namespace fcl
