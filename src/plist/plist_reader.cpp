/*
 * Checks for binary first, then XML; input that neither claims is parsed as text.
 */
#include "plist/plist_reader.h"

#include "plist/binary_reader.h"
#include "plist/text_reader.h"
#include "plist/xml_reader.h"

namespace fcl {

Result<PlistValue> readPropertyList(std::string_view bytes, Arena& arena) {
  if (bytes.substr(0, 6) == "bplist") return readBinaryPlist(bytes, arena);
  XmlReadResult xml = readXmlPlist(bytes, arena);
  // Once isXml is set, an XML error is final: text is not tried.
  if (xml.isXml) return {xml.value, std::move(xml.error)};
  return readTextPlist(bytes, arena);
}

}  // namespace fcl
