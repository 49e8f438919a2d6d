// Reader of the XML form of a property list, including the test that decides
// whether a document is XML at all.
#pragma once

#include <string>
#include <string_view>

#include "project/plist.h"

namespace fcl {

struct XmlReadResult {
  // False when an XML error comes before the first start tag, or the first
  // element is not a property-list element: the document is then read as text.
  bool isXml = false;
  PlistValue value;   // kind None for a <plist> that closes before any element
  std::string error;  // "plist: error parsing XML property list: <detail>"
};

XmlReadResult readXmlPlist(std::string_view bytes, Arena& arena);

}  // namespace fcl
