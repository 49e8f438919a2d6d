#include "plist/plist.h"

#include <gtest/gtest.h>

namespace fcl {
namespace {

TEST(PlistDict, SetKeepsKeysSortedAsUnsignedBytesAndReplaces) {
  Arena arena;
  PlistValue root = emptyDict(arena);
  PlistDict& d = *root.asDict();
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
  copy.asArray()->items[0].asDict()->set(arena, "x", PlistValue::string("2"));
  EXPECT_EQ("1", outer.asArray()->items[0].asDict()->find("x")->bytesView());
  EXPECT_FALSE(plistEqual(outer, copy));

  std::uint64_t small = 2;
  EXPECT_FALSE(clonePlist(arena, outer, copy, small));
}

TEST(PlistTree, DeepNestingIsComparedWithoutRecursion) {
  Arena arena;
  PlistValue v = PlistValue::string("leaf");
  for (int k = 0; k < 1'000'000; ++k) v = PlistValue::array(makeArray(arena, {&v, 1}));
  EXPECT_TRUE(plistEqual(v, v));
  EXPECT_FALSE(describePlist(v).empty());
}

}  // namespace
}  // namespace fcl
