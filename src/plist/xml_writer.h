// The XML property-list writer: the tree rendered as one exact byte sequence,
// streamed to a sink in pieces, never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plist/piece_output.h"
#include "plist/plist.h"

namespace fcl {

// The size of the writer's buffer: every piece but the last is this long.
inline constexpr std::size_t kXmlPieceSize = kPieceSize;

// Writes the XML declaration, the document type, and `root` inside the plist
// element (no indentation, no final line feed); dictionary keys in unsigned
// byte order. Returns "" or the first failure the sink reported; the sink gets
// nothing after a failure. Walks the tree without recursion.
std::string writeXmlPlist(ByteSink& sink, const PlistValue& root);

// The number of bytes writeXmlPlist writes for `root`, found without rendering
// the text.
std::uint64_t xmlPlistLength(const PlistValue& root);

}  // namespace fcl
