// A small writer of binary property lists for tests. Objects are laid out in
// the order they were added, right after the header; the offset table and the
// trailer follow. Tests that need a broken document patch the built bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fcl::testing {

// Trailer fields, as byte positions counted back from the end of the document.
inline constexpr std::size_t kTrailerOffsetWidth = 26;
inline constexpr std::size_t kTrailerRefWidth = 25;
inline constexpr std::size_t kTrailerObjectCount = 24;
inline constexpr std::size_t kTrailerTopObject = 16;
inline constexpr std::size_t kTrailerTableOffset = 8;

inline std::string bigEndian(std::uint64_t v, std::size_t width) {
  std::string out(width, '\0');
  for (std::size_t k = 0; k < width && k < 8; ++k) {
    out[width - 1 - k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

// Overwrites `width` bytes of a trailer field (or any position `back` bytes
// before the end) with v in big-endian order.
inline void patchFromEnd(std::string& doc, std::size_t back, std::uint64_t v, std::size_t width) {
  doc.replace(doc.size() - back, width, bigEndian(v, width));
}

struct BplistBuilder {
  struct Object {
    std::string head;                 // marker, count and inline bytes
    std::vector<std::uint64_t> refs;  // written after the head, refWidth bytes each
  };
  std::vector<Object> objects;
  std::string version = "00";
  std::size_t refWidth = 1;
  std::size_t offsetWidth = 4;
  std::vector<std::uint64_t> offsets;  // filled by build()
  std::uint64_t tableOffset = 0;       // filled by build()

  // A marker byte with its count; counts of 15 and more follow as an integer.
  static std::string marker(unsigned type, std::uint64_t count) {
    std::string out;
    if (count < 15) {
      out += static_cast<char>(type << 4 | count);
      return out;
    }
    out += static_cast<char>(type << 4 | 15);
    out += '\x13';
    out += bigEndian(count, 8);
    return out;
  }

  std::uint64_t add(std::string head, std::vector<std::uint64_t> refs = {}) {
    objects.push_back({std::move(head), std::move(refs)});
    return objects.size() - 1;
  }
  std::uint64_t boolean(bool v) { return add(v ? "\x09" : "\x08"); }
  // An integer of 1 << log2Width bytes holding the big-endian `bytes`.
  std::uint64_t integer(unsigned log2Width, std::string bytes) {
    return add(std::string(1, static_cast<char>(0x10 | log2Width)) + bytes);
  }
  std::uint64_t real(double v) { return add("\x23" + bigEndian(std::bit_cast<std::uint64_t>(v), 8)); }
  std::uint64_t real32(float v) { return add("\x22" + bigEndian(std::bit_cast<std::uint32_t>(v), 4)); }
  std::uint64_t date(double since2001) {
    return add("\x33" + bigEndian(std::bit_cast<std::uint64_t>(since2001), 8));
  }
  std::uint64_t data(std::string_view bytes) { return add(marker(4, bytes.size()) + std::string(bytes)); }
  std::uint64_t ascii(std::string_view s) { return add(marker(5, s.size()) + std::string(s)); }
  std::uint64_t utf16(std::u16string_view s) {
    std::string head = marker(6, s.size());
    for (char16_t u : s) head += bigEndian(u, 2);
    return add(head);
  }
  std::uint64_t uid(std::uint64_t v, std::size_t width) {
    return add(std::string(1, static_cast<char>(0x80 | (width - 1))) + bigEndian(v, width));
  }
  std::uint64_t array(std::vector<std::uint64_t> refs) {
    std::uint64_t n = refs.size();
    return add(marker(0xA, n), std::move(refs));
  }
  std::uint64_t dict(std::vector<std::uint64_t> keys, const std::vector<std::uint64_t>& values) {
    std::uint64_t n = keys.size();
    keys.insert(keys.end(), values.begin(), values.end());
    return add(marker(0xD, n), std::move(keys));
  }

  std::string build(std::uint64_t top) {
    std::string out = "bplist" + version;
    offsets.clear();
    for (const Object& o : objects) {
      offsets.push_back(out.size());
      out += o.head;
      for (std::uint64_t r : o.refs) out += bigEndian(r, refWidth);
    }
    tableOffset = out.size();
    for (std::uint64_t off : offsets) out += bigEndian(off, offsetWidth);
    out += std::string(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(refWidth);
    out += bigEndian(objects.size(), 8);
    out += bigEndian(top, 8);
    out += bigEndian(tableOffset, 8);
    return out;
  }
};

}  // namespace fcl::testing
