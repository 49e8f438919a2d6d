// Reader of the XML form of a property list, including the test that decides
// whether a document is XML at all.
//
// The XML 1.0 tokenizer is our own. Before the first start tag it passes over the
// XML declaration, a document type declaration (internal subset included),
// comments, processing instructions and character data. The document counts as
// XML only when that first tag is well-formed and names a property-list element
// (plist, dict, array, string, integer, real, true, false, date, data; a namespace
// prefix is ignored); any XML error before it, a declaration with a version other
// than "1.0" or an encoding other than UTF-8, or another element name makes it
// "not XML". From then on every error is final, and reading stops as soon as the
// document's value is complete: whatever follows is never looked at.
//
// Accepted spellings of <real>: decimal with an optional sign ("+" too), fraction
// and exponent, and "inf", "infinity" and "nan" in any case, optionally signed.
// <date> takes RFC 3339 (YYYY-MM-DDTHH:MM:SS, optional fraction, "Z" or +hh:mm /
// -hh:mm; "t" and "z" in lower case too); digits past nanoseconds are dropped.
#pragma once

#include <string>
#include <string_view>

#include "plist/plist.h"

namespace fcl {

struct XmlReadResult {
  // False when an XML error comes before the first start tag, or the first
  // element is not a property-list element: the document is then read as text.
  bool isXml = false;
  PlistValue value;   // kind None for a <plist> that closes before any element
  std::string error;  // "plist: error parsing XML property list: <detail>"
};

// Reads an XML property list. Values point into `bytes` (strings without
// references or line-end changes) and into `arena`. Never recurses per level of
// nesting. When isXml is false, value and error are empty.
XmlReadResult readXmlPlist(std::string_view bytes, Arena& arena);

}  // namespace fcl
