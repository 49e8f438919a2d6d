// Reader of the binary form of a property list ("bplist00" and "bplist01").
//
// The trailer is checked before any object is read, and every count and length
// is checked against the bytes before the offset table before it is used, so no
// claimed size ever drives an allocation. Objects are decoded once each; every
// further reference to an object gets a copy of its own. Nesting is followed with
// an explicit stack, never by recursion.
//
// Because shared objects turn the document into a graph, a few hundred bytes can
// describe a tree of 2^64 values (arrays that each hold the previous array
// twice). Every value but the top one costs at least one reference byte unless it
// comes from a shared collection, so the tree may hold at most
// kBinaryValueBudgetBase + kBinaryValuesPerInputByte * (input size) values;
// past that the read fails with "document expands to more than <N> values".
//
// Reference and offset-table widths may be any number of bytes; a width above 8
// keeps the low eight bytes of each number.
#pragma once

#include <cstdint>
#include <string_view>

#include "plist/plist.h"
#include "os/result.h"

namespace fcl {

inline constexpr std::uint64_t kBinaryValueBudgetBase = 1'000'000;
inline constexpr std::uint64_t kBinaryValuesPerInputByte = 2;

// Reads a whole binary document. Strings of marker 0x5 and data point into
// `bytes`; everything else lives in `arena`.
// Error: "plist: error parsing binary property list: <detail>".
Result<PlistValue> readBinaryPlist(std::string_view bytes, Arena& arena);

}  // namespace fcl
