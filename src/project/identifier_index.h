// From an object's identifier to its place in the object table: one probe per
// lookup, lookups in batches whose slots are fetched together, and hashing
// under a secret key so that a file cannot make its identifiers share slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "os/large_memory.h"
#include "plist/plist.h"

namespace fcl {

// The secret of the index's hashing. Outside tests, a new one every run.
struct IndexKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;

  // A key no file can predict: from where the system put `somewhere` and the
  // stack (both moved at random on every start) and the clock.
  static IndexKey fresh(const void* somewhere);
};

// SipHash-1-3 of `bytes` under `key`: without the key, no set of inputs can
// be made to share a value.
std::uint64_t keyedHash(std::string_view bytes, const IndexKey& key);

// The hash that places `id` in an index under `key`: of the 96 bits it spells
// for an identifier of 24 upper-case hex digits, else keyedHash of its bytes.
// The slot is picked by its upper bits for the former, its lower for the latter.
std::uint64_t identifierHash(std::string_view id, const IndexKey& key);

class IdentifierIndex {
 public:
  static constexpr std::uint32_t kMissing = UINT32_MAX;

  // The index of the keys of `table`, which must outlive it unchanged. The
  // keys are entered in the order of `order` (places in the table, each
  // once), else in table order; the index is the same either way, but keys
  // taken in the order their bytes lie in memory are read fastest.
  IdentifierIndex(const PlistDict& table, const IndexKey& key,
                  std::span<const std::uint32_t> order = {});

  // The place of `id` among the entries of the table; kMissing when absent.
  std::uint32_t find(std::string_view id) const;
  // find() of each of `ids` into `found` (as many); faster than one by one.
  void findMany(std::span<const std::string_view> ids, std::uint32_t* found) const;
  // False when `size` lies outside the lengths of the table's keys, so that
  // no string of that length can be found; a cheap test before find().
  bool mayHold(std::size_t size) const { return size >= shortest_ && size <= longest_; }

 private:
  // 16 bytes: an identifier of 24 upper-case hex digits, packed, and its
  // entry's place plus one (0 when the slot is empty).
  struct HexSlot {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    std::uint32_t placePlusOne = 0;
  };
  struct Packed {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
  };
  friend std::uint64_t identifierHash(std::string_view id, const IndexKey& key);
  static bool pack(std::string_view id, Packed& packed);
  static std::uint64_t hexHash(const Packed& id, const IndexKey& key);
  static std::uint64_t hashOf(std::string_view id, const IndexKey& key);
  std::size_t firstSlot(const Packed& id) const;
  std::size_t nextSlot(std::size_t at) const { return at + 1 == hexSlots_.size() ? 0 : at + 1; }
  std::uint32_t probe(const Packed& id, std::size_t at) const;
  std::uint32_t findOther(std::string_view id) const;

  const PlistDict& table_;
  IndexKey key_;
  bool indexed_;
  std::size_t shortest_ = SIZE_MAX;
  std::size_t longest_ = 0;
  std::vector<HexSlot, LargeAllocator<HexSlot>> hexSlots_;
  // Other identifiers: the upper half of the key's hash and the place plus
  // one (0 when empty); a match is checked against the key itself.
  std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> otherSlots_;
  std::size_t otherMask_ = 0;
};

}  // namespace fcl
