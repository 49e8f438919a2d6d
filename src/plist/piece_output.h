// Where writers send their bytes, and the fixed buffer that cuts a document
// into pieces on its way there, so it never exists whole in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fcl {

// Where a writer's bytes go.
struct ByteSink {
  virtual ~ByteSink() = default;
  // Takes the next piece of the document; "" or the failure's text.
  virtual std::string write(std::string_view bytes) = 0;
};

// The size of a writer's buffer: every piece but the last is this long.
inline constexpr std::size_t kPieceSize = 4096;

// A document's bytes on their way to the sink: a fixed buffer handed over
// whenever it is full, so every piece but the last is kPieceSize bytes.
// After the sink's first failure nothing more reaches it.
class PieceOutput {
 public:
  explicit PieceOutput(ByteSink& sink) : sink_(sink) {}
  // Only counts the bytes, for a document's length; the sink gets nothing.
  struct CountOnly {};
  explicit PieceOutput(CountOnly) : sink_(nullSink_), counting_(true) {}
  PieceOutput(const PieceOutput&) = delete;
  PieceOutput& operator=(const PieceOutput&) = delete;

  void put(std::string_view bytes) {
    if (counting_) {
      counted_ += bytes.size();
      return;
    }
    // Non-empty and fits (an empty view may carry no pointer at all).
    if (bytes.size() - 1 < kPieceSize - used_ - 1) {
      copyShort(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    if (!bytes.empty()) putFilling(bytes);
  }

  void put(char c) {
    if (counting_) {
      ++counted_;
      return;
    }
    if (used_ + 1 < kPieceSize) {
      buffer_[used_++] = c;
      return;
    }
    putFilling({&c, 1});
  }

  bool failed() const { return !error_.empty(); }
  // The number of bytes put so far, when only counting.
  std::uint64_t counted() const { return counted_; }

  // Hands over what is left; "" or the sink's first failure.
  std::string finish() {
    flush();
    return error_;
  }

 private:
  struct NullSink final : ByteSink {
    std::string write(std::string_view) override { return {}; }
  };

  // Copies n > 0 bytes. Most pieces a writer puts are a few bytes long: two
  // copies of a fixed size that overlap in the middle take a few
  // instructions, where a call to memcpy costs more than the copy.
  static void copyShort(char* to, const char* from, std::size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      char head[8], tail[8];
      std::memcpy(head, from, 8);
      std::memcpy(tail, from + n - 8, 8);
      std::memcpy(to, head, 8);
      std::memcpy(to + n - 8, tail, 8);
    } else if (n >= 4) {
      char head[4], tail[4];
      std::memcpy(head, from, 4);
      std::memcpy(tail, from + n - 4, 4);
      std::memcpy(to, head, 4);
      std::memcpy(to + n - 4, tail, 4);
    } else {
      to[0] = from[0];
      to[n - 1] = from[n - 1];
      to[n / 2] = from[n / 2];
    }
  }

  [[gnu::noinline]] void putFilling(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t take = std::min(bytes.size(), kPieceSize - used_);
      std::memcpy(buffer_ + used_, bytes.data(), take);
      used_ += take;
      bytes.remove_prefix(take);
      if (used_ == kPieceSize) flush();
    }
  }

  void flush() {
    if (used_ > 0 && error_.empty()) error_ = sink_.write({buffer_, used_});
    used_ = 0;
  }

  NullSink nullSink_;
  ByteSink& sink_;
  bool counting_ = false;
  std::uint64_t counted_ = 0;
  std::size_t used_ = 0;
  char buffer_[kPieceSize];
  std::string error_;
};

}  // namespace fcl
