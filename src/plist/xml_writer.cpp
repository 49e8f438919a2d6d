#include "plist/xml_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/utf8.h"
#include "plist/scalar_text.h"
#include "plist/shortest_decimal.h"

namespace fcl {

namespace {

constexpr std::string_view kPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">";
constexpr std::string_view kEpilogue = "</plist>";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What the escaper does with a byte met outside a multi-byte sequence.
enum ByteClass : std::uint8_t {
  kPlain,      // copied as it stands
  kReference,  // written as an entity or character reference
  kReplaced,   // a character outside the XML range: U+FFFD
  kMultiByte,  // starts a UTF-8 sequence, or is a stray byte: checked
};

constexpr std::array<std::uint8_t, 256> makeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = kReplaced;
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kMultiByte;
  for (unsigned char c : {'"', '\'', '&', '<', '>', '\t', '\n', '\r'}) classes[c] = kReference;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClasses = makeByteClasses();

std::string_view referenceFor(unsigned char c) {
  switch (c) {
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    default:
      return "&#xD;";
  }
}

// Length of the valid UTF-8 sequence at `s` (2 to 4; s[0] is 0x80 or above),
// or 0 when the first byte starts none. Kept out of line: it is rare in project
// files, and inlined it makes the length walk too large to be inlined itself.
[[gnu::noinline]] std::size_t sequenceLength(const unsigned char* s, std::size_t left) {
  char32_t ignored = 0;
  return decodeUtf8(s, s + left, ignored);
}

// U+FFFE and U+FFFF are valid UTF-8 but outside the XML character range.
bool isNonCharacter(const unsigned char* s, std::size_t length) {
  return length == 3 && s[0] == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF);
}

// The index of the first byte at or after `k` that is not kPlain, or `n`;
// four bytes a step while their classes (kPlain is 0) OR to nothing.
inline std::size_t plainRunEnd(const unsigned char* s, std::size_t n, std::size_t k) {
  while (k + 4 <= n && (kByteClasses[s[k]] | kByteClasses[s[k + 1]] | kByteClasses[s[k + 2]] |
                        kByteClasses[s[k + 3]]) == kPlain) {
    k += 4;
  }
  while (k < n && kByteClasses[s[k]] == kPlain) ++k;
  return k;
}

// The number of bytes putEscaped writes for `text`.
std::size_t escapedLength(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t length = n;
  std::size_t k = 0;
  for (;;) {
    k = plainRunEnd(s, n, k);
    if (k == n) return length;
    const std::uint8_t byteClass = kByteClasses[s[k]];
    if (byteClass == kMultiByte) {
      // A valid sequence keeps its length, a non-character too (U+FFFD is as
      // long); a stray byte becomes the three bytes of U+FFFD.
      const std::size_t sequence = sequenceLength(s + k, n - k);
      if (sequence != 0) {
        k += sequence;
        continue;
      }
      length += kReplacement.size() - 1;
    } else if (byteClass == kReference) {
      length += referenceFor(s[k]).size() - 1;
    } else {
      length += kReplacement.size() - 1;
    }
    ++k;
  }
}

using Output = PieceOutput;

// Stands in for Output where only the document's length is wanted.
struct Counter {
  std::uint64_t length = 0;
  void put(std::string_view bytes) { length += bytes.size(); }
  bool failed() const { return false; }
};

void putEscaped(Counter& out, std::string_view text) { out.length += escapedLength(text); }

void putEscaped(Output& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t runStart = 0;
  std::size_t k = 0;
  for (;;) {
    // Plain bytes and valid sequences join the current run and are copied in one go.
    k = plainRunEnd(s, n, k);
    if (k == n) break;
    std::uint8_t byteClass = kByteClasses[s[k]];
    std::size_t skip = 1;
    if (byteClass == kMultiByte) {
      std::size_t length = sequenceLength(s + k, n - k);
      if (length != 0 && !isNonCharacter(s + k, length)) {
        k += length;
        continue;
      }
      if (length != 0) skip = length;
    }
    out.put(text.substr(runStart, k - runStart));
    out.put(byteClass == kReference ? referenceFor(s[k]) : kReplacement);
    k += skip;
    runStart = k;
  }
  out.put(text.substr(runStart, n - runStart));
}

// "<name>text</name>", or "<name/>" for empty text.
template <class Out>
void putTextElement(Out& out, std::string_view open, std::string_view close,
                    std::string_view empty, std::string_view text) {
  if (text.empty()) {
    out.put(empty);
    return;
  }
  out.put(open);
  putEscaped(out, text);
  out.put(close);
}

void putBase64(Counter& out, std::string_view bytes) { out.length += (bytes.size() + 2) / 3 * 4; }

void putBase64(Output& out, std::string_view bytes) {
  constexpr std::string_view kAlphabet = kBase64Alphabet;
  constexpr std::size_t kChunk = 768;  // input bytes per 1024 output characters
  char text[kChunk / 3 * 4];
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    std::size_t end = std::min(bytes.size(), at + kChunk);
    std::size_t used = 0;
    std::size_t k = at;
    for (; k + 3 <= end; k += 3) {
      std::uint32_t triple = std::uint32_t{s[k]} << 16 | std::uint32_t{s[k + 1]} << 8 | s[k + 2];
      text[used++] = kAlphabet[triple >> 18];
      text[used++] = kAlphabet[triple >> 12 & 63];
      text[used++] = kAlphabet[triple >> 6 & 63];
      text[used++] = kAlphabet[triple & 63];
    }
    if (k < end) {
      std::uint32_t triple = std::uint32_t{s[k]} << 16;
      if (k + 1 < end) triple |= std::uint32_t{s[k + 1]} << 8;
      text[used++] = kAlphabet[triple >> 18];
      text[used++] = kAlphabet[triple >> 12 & 63];
      text[used++] = k + 1 < end ? kAlphabet[triple >> 6 & 63] : '=';
      text[used++] = '=';
    }
    out.put({text, used});
  }
}

template <class Out, class Integer>
void putInteger(Out& out, Integer value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.put("<integer>");
  out.put({digits, static_cast<std::size_t>(result.ptr - digits)});
  out.put("</integer>");
}

}  // namespace

namespace {

// An open container: the next entry or element to write.
struct Frame {
  const PlistEntry* entries;   // a dictionary's, or nullptr for an array
  const PlistValue* elements;  // an array's
  std::size_t size;
  std::size_t next;
  const std::uint32_t* order = nullptr;  // entries taken in this order, when set
};

// Dictionaries from this size on are counted in the order of their values in
// memory rather than of their keys.
constexpr std::size_t kMemoryOrderMin = 1024;

// Large dictionaries are counted in memory order (memoryOrder): only a sum
// over the entries may take them so.
using Order = PlistOrder;

// Writes a scalar whole; for a container writes its start tag and pushes a frame
// (or writes both tags when it is empty).
template <class Out>
void putValue(Out& out, const PlistValue& v, std::vector<Frame>& open) {
  char text[48];
  switch (v.kind) {
    case PlistKind::None:
      break;
    case PlistKind::Dict:
      if (v.p.dict->size == 0) {
        out.put("<dict></dict>");
      } else {
        out.put("<dict>");
        open.push_back({v.p.dict->items, nullptr, v.p.dict->size, 0});
      }
      break;
    case PlistKind::Array:
      if (v.p.array->size == 0) {
        out.put("<array></array>");
      } else {
        out.put("<array>");
        open.push_back({nullptr, v.p.array->items, v.p.array->size, 0});
      }
      break;
    case PlistKind::String:
      putTextElement(out, "<string>", "</string>", "<string/>", v.bytesView());
      break;
    case PlistKind::Data:
      if (v.n.length == 0) {
        out.put("<data/>");
      } else {
        out.put("<data>");
        putBase64(out, v.bytesView());
        out.put("</data>");
      }
      break;
    case PlistKind::Signed:
      putInteger(out, v.n.i);
      break;
    case PlistKind::Unsigned:
      putInteger(out, v.n.u);
      break;
    case PlistKind::Real:
      out.put("<real>");
      out.put({text, formatReal(v.n.r, text)});
      out.put("</real>");
      break;
    case PlistKind::Bool:
      out.put(v.n.b ? "<true/>" : "<false/>");
      break;
    case PlistKind::Date:
      out.put("<date>");
      out.put({text, formatDate(v.n.i, text)});
      out.put("</date>");
      break;
    case PlistKind::Uid:
      out.put("<dict><key>CF$UID</key>");
      putInteger(out, v.n.u);
      out.put("</dict>");
      break;
  }
}

// The whole document into `out`, an Output or a Counter, walking the tree
// with a stack of open containers.
template <class Out>
void putDocument(Out& out, const PlistValue& root) {
  out.put(kPrologue);
  std::vector<Frame> open;
  std::vector<Order> orders;
  putValue(out, root, open);
  while (!open.empty() && !out.failed()) {
    // putValue may grow the stack, so the frame is not touched after it.
    Frame& top = open.back();
    if (top.next == top.size) {
      out.put(top.entries != nullptr ? "</dict>" : "</array>");
      if (top.order != nullptr) orders.pop_back();
      open.pop_back();
      continue;
    }
    if constexpr (std::is_same_v<Out, Counter>) {
      if (top.next == 0 && top.entries != nullptr && top.size >= kMemoryOrderMin &&
          top.size <= UINT32_MAX) {
        orders.push_back(memoryOrder(top.entries, top.size));
        top.order = orders.back().data();
      }
    }
    std::size_t k = top.order != nullptr ? top.order[top.next++] : top.next++;
    if (top.entries != nullptr) {
      const PlistEntry& entry = top.entries[k];
      if (entry.value.isNone()) continue;
      putTextElement(out, "<key>", "</key>", "<key/>", entry.key);
      putValue(out, entry.value, open);
    } else {
      putValue(out, top.elements[k], open);
    }
  }
  out.put(kEpilogue);
}

}  // namespace

std::string writeXmlPlist(ByteSink& sink, const PlistValue& root) {
  Output out(sink);
  putDocument(out, root);
  return out.finish();
}

std::uint64_t xmlPlistLength(const PlistValue& root) {
  Counter counter;
  putDocument(counter, root);
  return counter.length;
}

}  // namespace fcl
