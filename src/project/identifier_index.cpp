#include "project/identifier_index.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "os/prefetch.h"

namespace fcl {

namespace {

// Lookups and entries are made this many at a time: their slots are fetched
// together before the first is read, so waits on memory overlap instead of
// following one another.
constexpr std::size_t kBatch = 16;

// The value of each upper-case hex digit; -1 for every other byte.
constexpr std::array<std::int8_t, 256> makeHexDigits() {
  std::array<std::int8_t, 256> digits{};
  for (auto& d : digits) d = -1;
  for (int c = 0; c < 10; ++c) digits['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) digits['A' + c] = static_cast<std::int8_t>(10 + c);
  return digits;
}
constexpr std::array<std::int8_t, 256> kHexDigits = makeHexDigits();

// The upper-case hex digits of `text` (at most 16) as the number they
// spell; false when a byte is no such digit.
bool hexValue(std::string_view text, std::uint64_t& value) {
  std::uint64_t v = 0;
  for (char c : text) {
    const std::int8_t d = kHexDigits[static_cast<unsigned char>(c)];
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  value = v;
  return true;
}

// The finishing steps of MurmurHash3: every bit of `h` moves every bit of
// the result.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t rotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::size_t capacityFor(std::size_t keys) {
  std::size_t capacity = 16;
  while (capacity < keys + keys / 2) capacity *= 2;
  return capacity;
}

}  // namespace

IndexKey IndexKey::fresh(const void* somewhere) {
  const int local = 0;
  const auto ticks =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  IndexKey key;
  key.k0 = mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(somewhere)) ^ ticks);
  key.k1 = mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local)) + key.k0);
  return key;
}

std::uint64_t keyedHash(std::string_view bytes, const IndexKey& key) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
  auto round = [&] {
    v0 += v1;
    v1 = rotateLeft(v1, 13);
    v1 ^= v0;
    v0 = rotateLeft(v0, 32);
    v2 += v3;
    v3 = rotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotateLeft(v1, 17);
    v1 ^= v2;
    v2 = rotateLeft(v2, 32);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | p[k];
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t k = 0; k < left; ++k) last |= std::uint64_t{p[k]} << (8 * k);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

bool IdentifierIndex::pack(std::string_view id, Packed& packed) {
  if (id.size() != 24) return false;
  std::uint64_t low = 0;
  if (!hexValue(id.substr(0, 16), packed.high) || !hexValue(id.substr(16), low)) return false;
  packed.low = static_cast<std::uint32_t>(low);
  return true;
}

// Each half is mixed with its own part of the key before they are put
// together: halves combined first (by XOR, shifts or sums) give many
// identifiers one combination, and so one slot, under any key.
std::uint64_t IdentifierIndex::hexHash(const Packed& id, const IndexKey& key) {
  return mix(mix(id.high ^ key.k0) + rotateLeft(mix(std::uint64_t{id.low} ^ key.k1), 32));
}

// The hash's upper half scaled to the table's size.
std::size_t IdentifierIndex::firstSlot(const Packed& id) const {
  return static_cast<std::size_t>(((hexHash(id, key_) >> 32) * hexSlots_.size()) >> 32);
}

std::uint64_t identifierHash(std::string_view id, const IndexKey& key) {
  return IdentifierIndex::hashOf(id, key);
}

std::uint64_t IdentifierIndex::hashOf(std::string_view id, const IndexKey& key) {
  Packed packed;
  return pack(id, packed) ? hexHash(packed, key) : keyedHash(id, key);
}

IdentifierIndex::IdentifierIndex(const PlistDict& table, const IndexKey& key,
                                 std::span<const std::uint32_t> order)
    : table_(table), key_(key), indexed_(table.size < UINT32_MAX) {
  const std::size_t n = table.size;
  for (std::size_t k = 0; k < n; ++k) {
    shortest_ = std::min(shortest_, table.items[k].key.size());
    longest_ = std::max(longest_, table.items[k].key.size());
  }
  // With more entries than a place can count, find() searches the table.
  if (!indexed_) return;
  // Seven slots for every five identifiers: a smaller table than the next
  // power of two, and a probe seldom goes past its first slot's line.
  hexSlots_.assign(n + n * 2 / 5 + 16, HexSlot{});
  const bool ordered = order.size() == n;
  auto placeAt = [&](std::size_t j) { return ordered ? order[j] : static_cast<std::uint32_t>(j); };
  std::vector<std::uint32_t> others;
  for (std::size_t start = 0; start < n; start += kBatch) {
    const std::size_t end = std::min(n, start + kBatch);
    for (std::size_t j = end; j < std::min(n, end + kBatch); ++j) {
      prefetch(table.items[placeAt(j)].key.data());
    }
    std::array<Packed, kBatch> ids;
    std::array<std::size_t, kBatch> at;
    for (std::size_t j = start; j < end; ++j) {
      at[j - start] = SIZE_MAX;
      if (!pack(table.items[placeAt(j)].key, ids[j - start])) {
        others.push_back(placeAt(j));
        continue;
      }
      at[j - start] = firstSlot(ids[j - start]);
      prefetch(&hexSlots_[at[j - start]]);
    }
    for (std::size_t j = start; j < end; ++j) {
      std::size_t slot = at[j - start];
      if (slot == SIZE_MAX) continue;
      while (hexSlots_[slot].placePlusOne != 0) slot = nextSlot(slot);
      hexSlots_[slot] = {ids[j - start].high, ids[j - start].low, placeAt(j) + 1};
    }
  }
  otherSlots_.assign(capacityFor(others.size()), 0);
  otherMask_ = otherSlots_.size() - 1;
  for (std::uint32_t k : others) {
    const std::uint64_t hash = keyedHash(table.items[k].key, key_);
    std::size_t at = hash & otherMask_;
    while (otherSlots_[at] != 0) at = (at + 1) & otherMask_;
    otherSlots_[at] = (hash & ~std::uint64_t{UINT32_MAX}) | (k + 1);
  }
}

std::uint32_t IdentifierIndex::probe(const Packed& id, std::size_t at) const {
  for (; hexSlots_[at].placePlusOne != 0; at = nextSlot(at)) {
    const HexSlot& slot = hexSlots_[at];
    if (slot.high == id.high && slot.low == id.low) return slot.placePlusOne - 1;
  }
  return kMissing;
}

std::uint32_t IdentifierIndex::findOther(std::string_view id) const {
  const std::uint64_t hash = keyedHash(id, key_);
  const std::uint64_t tag = hash & ~std::uint64_t{UINT32_MAX};
  for (std::size_t at = hash & otherMask_; otherSlots_[at] != 0; at = (at + 1) & otherMask_) {
    if ((otherSlots_[at] & ~std::uint64_t{UINT32_MAX}) != tag) continue;
    const auto k = static_cast<std::uint32_t>((otherSlots_[at] & UINT32_MAX) - 1);
    if (table_.items[k].key == id) return k;
  }
  return kMissing;
}

std::uint32_t IdentifierIndex::find(std::string_view id) const {
  if (!mayHold(id.size())) return kMissing;
  if (!indexed_) {
    const PlistEntry* at = table_.findEntry(id);
    return at != nullptr ? static_cast<std::uint32_t>(at - table_.items) : kMissing;
  }
  Packed packed;
  if (pack(id, packed)) return probe(packed, firstSlot(packed));
  return findOther(id);
}

void IdentifierIndex::findMany(std::span<const std::string_view> ids, std::uint32_t* found) const {
  if (!indexed_) {
    for (std::size_t k = 0; k < ids.size(); ++k) found[k] = find(ids[k]);
    return;
  }
  for (std::size_t start = 0; start < ids.size(); start += kBatch) {
    const std::size_t end = std::min(ids.size(), start + kBatch);
    std::array<std::size_t, kBatch> at;
    std::array<Packed, kBatch> packed;
    for (std::size_t k = start; k < end; ++k) {
      at[k - start] = SIZE_MAX;
      if (!pack(ids[k], packed[k - start])) continue;
      at[k - start] = firstSlot(packed[k - start]);
      prefetch(&hexSlots_[at[k - start]]);
    }
    for (std::size_t k = start; k < end; ++k) {
      found[k] = at[k - start] == SIZE_MAX ? find(ids[k]) : probe(packed[k - start], at[k - start]);
    }
  }
}

}  // namespace fcl
