/*
 * Serves large blocks as whole, aligned huge pages mapped from the system and small ones from the
 * heap, and grows FileBytes on top of them. No block records where it came from: fromHeap decides
 * by the byte count, at allocation and again at release. FileBytes therefore stores the exact
 * capacity it requested and passes that back to freeLarge.
 */
#include "os/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fcl {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Under AddressSanitizer every block comes from the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

bool fromHeap(std::size_t bytes) { return kHeapOnly || bytes < kLargeBlockMin; }

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void* allocateLarge(std::size_t bytes) {
  // malloc(0) may return null, which callers would take for exhausted memory.
  if (fromHeap(bytes)) return std::malloc(bytes == 0 ? 1 : bytes);
  // Whole huge pages, aligned to one: over-map by a page, then give back the
  // unaligned head and the tail.
  const std::size_t size = roundUp(bytes, kHugePage);
  // Rounding up wraps around for counts near the top of size_t and then yields a smaller size.
  if (size < bytes) return nullptr;
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  // An address 0.5 MB past a boundary gives a head of 1.5 MB and a tail of 0.5 MB. The outer
  // remainder makes an aligned address give 0, so the tail is never empty.
  const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
  if (head > 0) ::munmap(start, head);
  ::munmap(start + head + size, kHugePage - head);
  char* block = start + head;
#if defined(MADV_HUGEPAGE)
  (void)::madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void* allocateLargeZeroed(std::size_t bytes) {
  if (fromHeap(bytes)) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  return allocateLarge(bytes);
}

void freeLarge(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (fromHeap(bytes)) {
    std::free(block);
    return;
  }
  ::munmap(block, roundUp(bytes, kHugePage));
}

FileBytes& FileBytes::operator=(std::string_view bytes) {
  // Filling a separate object first keeps the old contents if memory runs out, and lets the
  // argument view this object's own bytes.
  FileBytes copy;
  if (!bytes.empty()) {
    if (!copy.reserve(bytes.size(), 0)) throw std::bad_alloc();
    std::memcpy(copy.data_, bytes.data(), bytes.size());
    copy.size_ = bytes.size();
  }
  return *this = std::move(copy);
}

bool FileBytes::reserve(std::size_t capacity, std::size_t keep) {
  if (capacity <= capacity_) return true;
  auto* grown = static_cast<char*>(allocateLarge(capacity));
  if (grown == nullptr) return false;
  if (keep > 0) std::memcpy(grown, data_, keep);
  // Needs the old capacity_, so it must run before the new one is stored.
  freeLarge(data_, capacity_);
  data_ = grown;
  capacity_ = capacity;
  return true;
}

}  // namespace fcl
