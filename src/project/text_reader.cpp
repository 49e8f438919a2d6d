/*
 * Answers every call with an empty value and an error message, whatever the input.
 */
#include "project/text_reader.h"

namespace fcl {

Result<PlistValue> readTextPlist(std::string_view, Arena&) {
  return {{}, "plist: error parsing text property list: not built yet"};
}

}  // namespace fcl
