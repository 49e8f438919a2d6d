// The property-list reader: finds the form of a document (binary, XML, text)
// and reads it with that form's reader.
#pragma once

#include <string_view>

#include "plist/plist.h"
#include "os/result.h"

namespace fcl {

// Reads a whole document. Values point into `bytes`, which must outlive them,
// and into `arena`. A document that holds no value gives a value of kind None.
// The error reads "plist: error parsing <form> property list: <detail>".
Result<PlistValue> readPropertyList(std::string_view bytes, Arena& arena);

}  // namespace fcl
