// Records put in the order of the addresses they hold: values read from a
// document lie in memory in the order they were read, so a walk in this
// order reads them almost in sequence where the order of their keys jumps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fcl {

// Sorts `records` by `addressOf(record)` (a std::uintptr_t), records with
// equal addresses kept in their order. A radix sort of the addresses less
// the lowest, eleven bits a pass: the addresses span little more than the
// document, so a few passes do, each a count and one move of every record,
// where a comparison sort takes some twenty compares a record.
template <class Record, class Allocator, class AddressOf>
void sortByAddress(std::vector<Record, Allocator>& records, AddressOf addressOf) {
  std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
  for (const Record& r : records) {
    const std::uintptr_t address = addressOf(r);
    lowest = std::min(lowest, address);
    highest = std::max(highest, address);
  }
  if (records.size() < 2) return;
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<Record, Allocator> other(records.size());
  std::vector<std::size_t> start(kBuckets);
  for (int shift = 0; shift < 64 && ((highest - lowest) >> shift) != 0; shift += kBits) {
    std::fill(start.begin(), start.end(), 0);
    auto bucket = [&](const Record& r) {
      return ((addressOf(r) - lowest) >> shift) & (kBuckets - 1);
    };
    for (const Record& r : records) ++start[bucket(r)];
    std::size_t sum = 0;
    for (std::size_t& s : start) sum += std::exchange(s, sum);
    for (const Record& r : records) other[start[bucket(r)]++] = r;
    records.swap(other);
  }
}

}  // namespace fcl
