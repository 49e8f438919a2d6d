#include "project/identifier_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::TreeBuilder;

// 24 upper-case hex digits spelling `n`, as Xcode makes identifiers.
std::string hexId(std::uint64_t high, std::uint32_t low) {
  char text[25];
  std::snprintf(text, sizeof text, "%016llX%08X", static_cast<unsigned long long>(high), low);
  return text;
}

// A table of `ids` (each an empty dictionary), in key order as a tree holds it.
PlistDict* tableOf(Arena& arena, const std::vector<std::string>& ids) {
  TreeBuilder t{arena};
  std::vector<PlistEntry> entries;
  for (const std::string& id : ids) entries.push_back({arena.copy(id), t.dict({})});
  return makeDict(arena, entries);
}

// Every identifier found at its place, one at a time and many at once.
void expectAllFound(const PlistDict& table, const IdentifierIndex& index) {
  std::vector<std::string_view> ids;
  for (std::size_t k = 0; k < table.size; ++k) {
    ASSERT_EQ(k, index.find(table.items[k].key)) << table.items[k].key;
    ids.push_back(table.items[k].key);
  }
  std::vector<std::uint32_t> found(ids.size(), 12345);
  index.findMany(ids, found.data());
  for (std::size_t k = 0; k < ids.size(); ++k) ASSERT_EQ(k, found[k]) << ids[k];
}

TEST(IdentifierIndex, FindsManyIdentifiersOfEveryShape) {
  Arena arena;
  std::vector<std::string> ids;
  for (std::uint32_t k = 0; k < 50000; ++k) {
    ids.push_back(hexId(0x9E3779B97F4A7C15ULL * k, k * 2654435761U));
  }
  // Near misses of the hex form, and other tools' identifiers.
  for (const char* other :
       {"0123456789abcdef01234567", "0123456789ABCDEF012345670", "0123456789ABCDEF0123456G",
        "OBJ_12", "x", "", "0123456789ABCDEF0123456", "0123456789ABCDEF:1234567",
        "0123456789ABCDEF@1234567"}) {
    ids.push_back(other);
  }
  PlistDict* table = tableOf(arena, ids);
  const IdentifierIndex index(*table, IndexKey::fresh(table));
  expectAllFound(*table, index);
  // Keys entered in another order make an index that finds the same.
  std::vector<std::uint32_t> order(table->size);
  for (std::size_t k = 0; k < order.size(); ++k) {
    order[k] = static_cast<std::uint32_t>((k * 7919) % order.size());
  }
  const IdentifierIndex shuffled(*table, IndexKey{3, 4}, order);
  expectAllFound(*table, shuffled);
}

TEST(IdentifierIndex, MissingAndNonHexIdentifiersAreNotFound) {
  Arena arena;
  PlistDict* table = tableOf(arena, {"0123456789ABCDEF01234567", "OBJ_1", "OBJ_22"});
  const IdentifierIndex index(*table, IndexKey{1, 2});
  const std::vector<std::string_view> missing = {
      "0123456789ABCDEF01234568",          // hex, not in the table
      "0123456789abcdef01234567",          // the same digits in lower case: no hex identifier
      "0123456789ABCDEF0123456G",          // one byte no hex digit
      "OBJ_3",                             // other, not in the table
      "OBJ_1 ",                            // one of them with a byte more
      "",                                  // shorter than every key
      "0123456789ABCDEF0123456789ABCDEF",  // longer than every key
  };
  std::vector<std::uint32_t> found(missing.size(), 0);
  index.findMany(missing, found.data());
  for (std::size_t k = 0; k < missing.size(); ++k) {
    EXPECT_EQ(IdentifierIndex::kMissing, index.find(missing[k])) << missing[k];
    EXPECT_EQ(IdentifierIndex::kMissing, found[k]) << missing[k];
  }
  expectAllFound(*table, index);
  EXPECT_FALSE(index.mayHold(4));
  EXPECT_TRUE(index.mayHold(5));
  EXPECT_TRUE(index.mayHold(24));
  EXPECT_FALSE(index.mayHold(25));
}

// With the key fixed, a test can do what a file cannot: pick identifiers
// whose hashes agree in the bits that choose their slot, so that they all
// land in one run of slots. Each is still found at its place.
TEST(IdentifierIndex, CraftedCollisionsUnderAFixedKeyAreAllFound) {
  const IndexKey key{0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL};
  constexpr std::size_t kEach = 300;
  std::vector<std::string> hex, other;
  // Hex identifiers by the upper bits of their hash, others by the lower.
  const std::uint64_t hexBits = identifierHash(hexId(0, 0), key) >> 54;
  const std::uint64_t otherBits = identifierHash("OTHER-0", key) & 511;
  for (std::uint32_t k = 0; hex.size() < kEach || other.size() < kEach; ++k) {
    std::string id = hexId(k, ~k);
    if (hex.size() < kEach && identifierHash(id, key) >> 54 == hexBits) hex.push_back(id);
    id = "OTHER-" + std::to_string(k);
    if (other.size() < kEach && (identifierHash(id, key) & 511) == otherBits) {
      other.push_back(id);
    }
  }
  Arena arena;
  std::vector<std::string> ids = hex;
  ids.insert(ids.end(), other.begin(), other.end());
  PlistDict* table = tableOf(arena, ids);
  const IdentifierIndex index(*table, key);
  expectAllFound(*table, index);
  EXPECT_EQ(IdentifierIndex::kMissing, index.find(hexId(~0ULL, 0)));
  EXPECT_EQ(IdentifierIndex::kMissing, index.find("OTHER-x"));
}

TEST(IdentifierIndex, KeyedHashDependsOnTheKey) {
  EXPECT_EQ(keyedHash("abc", IndexKey{1, 2}), keyedHash("abc", IndexKey{1, 2}));
  EXPECT_NE(keyedHash("abc", IndexKey{1, 2}), keyedHash("abc", IndexKey{1, 3}));
  EXPECT_NE(keyedHash("abc", IndexKey{1, 2}), keyedHash("abd", IndexKey{1, 2}));
  const int here = 0;
  const IndexKey a = IndexKey::fresh(&here);
  const IndexKey b = IndexKey::fresh(&a);
  EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
}

}  // namespace
}  // namespace fcl
