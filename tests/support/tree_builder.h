// Short hand for building property-list trees in tests. Every key and string is
// copied into the arena, so the tree never points at a test's temporaries.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "plist/plist.h"

namespace fcl::testing {

struct TreeBuilder {
  Arena& arena;

  PlistValue str(std::string_view s) const { return PlistValue::string(arena.copy(s)); }
  PlistValue data(std::string_view s) const { return PlistValue::data(arena.copy(s)); }
  // Entries in any order; makeDict sorts them.
  PlistValue dict(std::initializer_list<PlistEntry> entries) const {
    std::vector<PlistEntry> pairs;
    for (const PlistEntry& e : entries) pairs.push_back({arena.copy(e.key), e.value});
    return PlistValue::dict(makeDict(arena, pairs));
  }
  PlistValue array(std::initializer_list<PlistValue> elements) const {
    return PlistValue::array(makeArray(arena, {elements.begin(), elements.size()}));
  }
};

}  // namespace fcl::testing
