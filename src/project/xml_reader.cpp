/*
 * Gives back the default result whatever the input, so isXml stays false.
 */
#include "project/xml_reader.h"

namespace fcl {

XmlReadResult readXmlPlist(std::string_view, Arena&) { return {}; }

}  // namespace fcl
