/*
 * Checks the memory helpers for large data: raw blocks, the allocator for vectors and the
 * FileBytes buffer. Sizes below and above kLargeBlockMin are used, so that both kinds of block and
 * the step from one to the other are covered.
 */
#include "os/large_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fcl {
namespace {

// Sizes on both sides of the line between heap blocks and whole pages.
constexpr std::size_t kSizes[] = {1, 4096, kLargeBlockMin - 1, kLargeBlockMin,
                                  (std::size_t{5} << 20) + 3};

TEST(LargeMemory, BlocksOfEverySizeAreUsableAndZeroedWhenAsked) {
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    auto* zeroed = static_cast<unsigned char*>(allocateLargeZeroed(size));
    ASSERT_NE(nullptr, zeroed);
    std::size_t nonZero = 0;
    for (std::size_t k = 0; k < size; ++k) nonZero += zeroed[k] != 0;
    EXPECT_EQ(0u, nonZero);
    // The fill dirties the whole block, so a later zeroed block that reuses this memory passes
    // only if it was cleared.
    std::memset(zeroed, 0xAB, size);
    freeLarge(zeroed, size);

    void* plain = allocateLarge(size);
    ASSERT_NE(nullptr, plain);
    std::memset(plain, 0xCD, size);
    freeLarge(plain, size);
  }
}

TEST(LargeMemory, VectorKeepsItsElementsAsItGrowsOntoWholePages) {
  std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> v;
  for (std::uint64_t k = 0; k < 600'000; ++k) v.push_back(k * 7);  // ends near 5 MB
  std::uint64_t wrong = 0;
  for (std::uint64_t k = 0; k < v.size(); ++k) wrong += v[k] != k * 7;
  EXPECT_EQ(0u, wrong);
}

TEST(LargeMemory, FileBytesCopiesGrowsAndMoves) {
  FileBytes bytes;
  EXPECT_EQ("", bytes.view());
  const std::string small = "small";
  bytes = small;
  EXPECT_EQ(small, bytes.view());

  // Growing from a heap block to whole pages keeps what is asked to be kept.
  ASSERT_TRUE(bytes.reserve(2 * kLargeBlockMin, small.size()));
  EXPECT_EQ(small, bytes.view());
  // Bytes written past the size don't count until setSize takes them in: the 5 of "small" and 100
  // more make 105.
  std::memset(bytes.data() + small.size(), 'x', 100);
  bytes.setSize(small.size() + 100);
  EXPECT_EQ(small + std::string(100, 'x'), bytes.view());

  FileBytes moved = std::move(bytes);
  EXPECT_EQ(small.size() + 100, moved.size());
  // The source of a move is left empty and can be assigned to again, as happens below.
  EXPECT_EQ(0u, bytes.size());
  const std::string large(3 * kLargeBlockMin, 'y');
  moved = large;
  EXPECT_EQ(large, moved.view());
  bytes = std::move(moved);
  EXPECT_EQ(large.size(), bytes.size());
}

}  // namespace
}  // namespace fcl
