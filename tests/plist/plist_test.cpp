/*
 * Checks the property list tree: sorted dictionaries, their lookup index, cloning, ordering by
 * memory address and very deep nesting. Nodes are made in an Arena that each test keeps alive
 * while it uses them.
 */
#include "plist/plist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fcl {
namespace {

TEST(PlistDict, SetKeepsKeysSortedAsUnsignedBytesAndReplaces) {
  Arena arena;
  PlistValue root = emptyDict(arena);
  PlistDict& d = *root.asDict();
  // Sorting by signed char would put "\xc3\xa9" first, its bytes being negative there. Setting "a"
  // again must replace its value, so seven calls leave six keys.
  for (const char* k : {"b", "a", "\xc3\xa9", "B", "ab", ""}) d.set(arena, k, PlistValue::string(k));
  d.set(arena, "a", PlistValue::unsignedInt(7));
  std::vector<std::string> keys;
  for (const PlistEntry& e : d.entries()) keys.emplace_back(e.key);
  EXPECT_EQ((std::vector<std::string>{"", "B", "a", "ab", "b", "\xc3\xa9"}), keys);
  ASSERT_NE(nullptr, d.find("a"));
  EXPECT_EQ(PlistKind::Unsigned, d.find("a")->kind);
  EXPECT_EQ(nullptr, d.find("c"));
}

TEST(PlistDict, MakeDictKeepsTheLaterOfEqualKeys) {
  Arena arena;
  std::vector<PlistEntry> pairs{{"k", PlistValue::string("1")},
                                {"a", PlistValue::string("x")},
                                {"k", PlistValue::string("2")}};
  PlistDict* d = makeDict(arena, pairs);
  ASSERT_EQ(2u, d->size);
  EXPECT_EQ("2", d->find("k")->bytesView());
}

// A large dictionary is searched through its index of key prefixes: every
// key is found, and no missing one, whether keys share their first eight
// bytes with none, a few or hundreds of others (the first and last runs of
// the index included, and the highest prefix there is).
TEST(PlistDict, LargeDictionariesFindEveryKeyWhateverTheirPrefixesShare) {
  const std::vector<std::string> prefixes = {std::string(8, '\0'), "AAAAAAAA", "AAAAAAAB",
                                             "MMMMMMMM", std::string(8, '\xff')};
  for (int shared : {1, 3, 5, 300}) {
    SCOPED_TRACE(shared);
    Arena arena;
    std::vector<std::string> keys;
    // 7919 shares no factor with 1000, so the 200 keys are distinct and come unsorted: key0,
    // key919, key838. At six bytes or fewer, none fills an eight-byte prefix.
    for (int k = 0; k < 200; ++k) keys.push_back("key" + std::to_string(k * 7919 % 1000));
    for (const std::string& p : prefixes) {
      for (int k = 0; k < shared; ++k) keys.push_back(p + std::to_string(k * 2));
    }
    std::vector<PlistEntry> pairs;
    for (const std::string& k : keys) pairs.push_back({k, PlistValue::string(k)});
    PlistDict* d = makeDict(arena, pairs);
    // Without the index the lookups below would pass without testing it.
    ASSERT_NE(nullptr, d->prefixes);
    for (const std::string& k : keys) {
      const PlistValue* v = d->find(k);
      ASSERT_NE(nullptr, v) << k;
      EXPECT_EQ(k, v->bytesView());
    }
    for (const std::string& p : prefixes) {
      // Near misses around each run: the bare prefix, an odd number where only even ones are
      // stored, the number after the last (6 when 0, 2 and 4 are stored), and "~", which sorts
      // after every digit.
      for (const std::string& missing : {p, p + "1", p + std::to_string(shared * 2), p + "~"}) {
        EXPECT_EQ(nullptr, d->find(missing)) << missing;
      }
    }
    EXPECT_EQ(nullptr, d->find("key"));
    EXPECT_EQ(nullptr, d->find("zzzzzzzzzzzz"));
  }
}

TEST(PlistTree, CloneIsIndependentAndBudgeted) {
  Arena arena;
  PlistValue inner = emptyDict(arena);
  inner.asDict()->set(arena, "x", PlistValue::string("1"));
  std::vector<PlistValue> elements{inner, PlistValue::string("s")};
  PlistValue outer = PlistValue::array(makeArray(arena, elements));

  PlistValue copy;
  std::uint64_t budget = 100;
  ASSERT_TRUE(clonePlist(arena, outer, copy, budget));
  EXPECT_TRUE(plistEqual(outer, copy));
  // The change is made inside a nested dictionary, because a copy of the outer array alone would
  // still share it with the original.
  copy.asArray()->items[0].asDict()->set(arena, "x", PlistValue::string("2"));
  EXPECT_EQ("1", outer.asArray()->items[0].asDict()->find("x")->bytesView());
  EXPECT_FALSE(plistEqual(outer, copy));

  // The tree has four values: the array, the dictionary and two strings. A budget of 2 runs out
  // and the clone reports failure.
  std::uint64_t small = 2;
  EXPECT_FALSE(clonePlist(arena, outer, copy, small));
}

// Values spread over more address bits than one pass of the sort takes,
// in shuffled order, some of them numbers (placed by their key).
TEST(PlistTree, MemoryOrderIsTheOrderOfTheBytesValuesPointAt) {
  std::vector<char> buffer(std::size_t{64} << 20);
  std::vector<PlistEntry> entries;
  std::uint64_t state = 1;
  for (std::size_t k = 0; k < 50000; ++k) {
    // A fixed seed repeats the same shuffle on every run, with unsigned overflow wrapping. The
    // shift drops the low bits, which repeat after short cycles in such a generator.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::size_t at = static_cast<std::size_t>(state >> 20) % buffer.size();
    entries.push_back({std::string_view(&buffer[at], 1),
                       k % 7 == 0 ? PlistValue::signedInt(7) : PlistValue::string({&buffer[at], 1})});
  }
  const PlistOrder order = memoryOrder(entries.data(), entries.size());
  ASSERT_EQ(entries.size(), order.size());
  std::vector<bool> seen(entries.size(), false);
  const char* previous = nullptr;
  // The order must name each entry exactly once. Addresses may be equal, since two entries can
  // land on the same byte, so the comparison is not strict.
  for (std::uint32_t k : order) {
    ASSERT_LT(k, entries.size());
    EXPECT_FALSE(seen[k]);
    seen[k] = true;
    const char* address = entries[k].key.data();
    EXPECT_LE(previous, address);
    previous = address;
  }
}

TEST(PlistTree, DeepNestingIsComparedWithoutRecursion) {
  Arena arena;
  PlistValue v = PlistValue::string("leaf");
  // A million levels, each wrapping the last; one call frame per level would overflow a usual
  // stack.
  for (int k = 0; k < 1'000'000; ++k) v = PlistValue::array(makeArray(arena, {&v, 1}));
  EXPECT_TRUE(plistEqual(v, v));
  EXPECT_FALSE(describePlist(v).empty());
}

}  // namespace
}  // namespace fcl
