// Large buffers straight from the system. Where the system offers huge pages
// they back these buffers: the first touch of fresh memory costs a page fault
// per page, and with 2 MB pages a 50 MB document takes some 25 faults instead
// of some 13 000.
#pragma once

#include <cstddef>
#include <new>
#include <string_view>
#include <utility>

namespace fcl {

// Blocks of at least this size come from the system as whole pages; smaller
// ones from the ordinary heap.
inline constexpr std::size_t kLargeBlockMin = std::size_t{1} << 20;

// Memory of at least `bytes` bytes, contents undefined; nullptr when the
// system has none. Free it with freeLarge and the same `bytes`.
void* allocateLarge(std::size_t bytes);
// The same, zero-filled: pages from the system come zeroed, so this costs no
// pass over them.
void* allocateLargeZeroed(std::size_t bytes);
void freeLarge(void* block, std::size_t bytes);

// A standard allocator that takes large arrays from allocateLarge, so a
// vector that grows big lands on huge pages too.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    void* p = allocateLarge(count * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t count) noexcept { freeLarge(p, count * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

// The bytes of a whole file, owned; the contents are never zero-filled first.
// Assigning a string copies it.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept { swap(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    FileBytes gone(std::move(*this));
    swap(other);
    return *this;
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { freeLarge(data_, capacity_); }

  FileBytes& operator=(std::string_view bytes);

  // Room for `capacity` bytes with the first `keep` bytes kept; the size is
  // unchanged. False when the memory cannot be had.
  bool reserve(std::size_t capacity, std::size_t keep);
  void setSize(std::size_t size) { size_ = size; }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_ != nullptr ? data_ : "", size_}; }
  operator std::string_view() const { return view(); }

 private:
  void swap(FileBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace fcl
