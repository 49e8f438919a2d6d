// Writes a property list in the binary form, to make benchmark inputs: reads
// any form the tool reads, writes "bplist00" (header, objects, offset table,
// 32-byte trailer). Identical strings are stored once, as the usual writers do,
// so a project file's object identifiers cost one object each.
//
//   bplist_writer IN OUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plist/plist_reader.h"
#include "os/posix_system.h"

namespace {

using fcl::PlistKind;
using fcl::PlistValue;

// One numbered object of the output file. Its number is its index in Flattener::objects, and
// refStart and refCount mark its slice of the shared refs vector; both stay 0 for anything that is
// not a container.
struct Object {
  PlistValue value;        // strings: the bytes; containers: the container
  std::size_t refStart = 0;  // containers: first reference in `refs`
  std::size_t refCount = 0;  // dictionaries: keys then values, so twice the size
};

// Turns the value tree into a flat list of numbered objects. add gives a value its number and
// queues containers; run takes containers off the queue and numbers their children. The queue
// replaces recursion, so deep nesting does not use up the call stack.
struct Flattener {
  std::vector<Object> objects;
  std::vector<std::uint64_t> refs;
  // The keys are views, so the bytes they point at must outlive this map.
  std::unordered_map<std::string_view, std::uint64_t> strings;
  std::vector<std::uint64_t> pending;  // containers whose children are not numbered yet

  std::uint64_t add(const PlistValue& v) {
    if (v.kind == PlistKind::String) {
      // objects.size() is the number the string will get if it is new, because the push below
      // appends at exactly that index. A repeated string returns its earlier number and adds no
      // object.
      auto [it, inserted] = strings.try_emplace(v.bytesView(), objects.size());
      if (!inserted) return it->second;
    }
    objects.push_back({v});
    if (v.kind == PlistKind::Dict || v.kind == PlistKind::Array) pending.push_back(objects.size() - 1);
    return objects.size() - 1;
  }

  void run(const PlistValue& root) {
    // The root is added first and so gets number 0, which the trailer in main relies on.
    add(root);
    while (!pending.empty()) {
      const std::uint64_t index = pending.back();
      pending.pop_back();
      // This must be a copy: add appends to objects, and a reallocation would leave a reference
      // into it dangling.
      const PlistValue container = objects[index].value;
      // add never touches refs and only queues nested containers, so all references of this
      // container land in one unbroken slice from here.
      const std::size_t start = refs.size();
      if (container.kind == PlistKind::Dict) {
        // Values are held back because the format wants all keys first. For a root dictionary {a:
        // 1, b: 2} the numbers are a=1, 1=2, b=3, 2=4, and refs receives 1, 3, 2, 4 with refCount
        // 4.
        std::vector<std::uint64_t> values;
        for (const fcl::PlistEntry& e : container.p.dict->entries()) {
          // An empty entry is dropped before its key is numbered, so keys and values stay paired
          // and refCount stays even.
          if (e.value.isNone()) continue;
          refs.push_back(add(PlistValue::string(e.key)));
          values.push_back(add(e.value));
        }
        refs.insert(refs.end(), values.begin(), values.end());
      } else {
        for (const PlistValue& e : container.p.array->elements()) {
          if (!e.isNone()) refs.push_back(add(e));
        }
      }
      objects[index].refStart = start;
      objects[index].refCount = refs.size() - start;
    }
  }
};

// Appends the low `width` bytes of v, highest byte first. Higher bytes are lost silently, so the
// caller must pick a width that holds v.
void putBig(std::string& out, std::uint64_t v, int width) {
  for (int k = width - 1; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Smallest of the widths 1, 2, 4 and 8 that holds max: 255 gives 1, 256 gives 2, 65536 gives 4.
// Three bytes are never chosen, since integer markers can only express powers of two.
int widthFor(std::uint64_t max) {
  if (max < (1u << 8)) return 1;
  if (max < (1u << 16)) return 2;
  if (max < (std::uint64_t{1} << 32)) return 4;
  return 8;
}

// v carries the raw 64 bits; for a negative number that is its two's complement form, which needs
// all 8 bytes to keep the sign.
void putInteger(std::string& out, std::uint64_t v, bool negative) {
  if (negative) {
    out += '\x13';
    putBig(out, v, 8);
  } else if (v >= (std::uint64_t{1} << 63)) {
    // Eight-byte integers are read as signed, so a value from 2^63 up is written as 16 bytes with
    // a zero upper half.
    out += '\x14';
    putBig(out, 0, 8);
    putBig(out, v, 8);
  } else {
    int width = widthFor(v);
    // The low bits of the marker hold the exponent of the width, not the width itself: 300 needs 2
    // bytes and becomes 11 01 2C.
    out += static_cast<char>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    putBig(out, v, width);
  }
}

// The type goes in the high four bits and the count in the low four. A low half of 15 announces
// that the count follows as an integer object: a string (type 5) of 20 bytes starts 5F 10 14, one
// of 3 bytes starts 53.
void putMarker(std::string& out, int type, std::size_t count) {
  if (count < 15) {
    out += static_cast<char>(type << 4 | static_cast<int>(count));
    return;
  }
  out += static_cast<char>(type << 4 | 0xF);
  putInteger(out, count, false);
}

void putDouble(std::string& out, double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  putBig(out, bits, 8);
}

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes U+FFFD.
std::vector<std::uint16_t> toUtf16(std::string_view s) {
  std::vector<std::uint16_t> units;
  for (std::size_t k = 0; k < s.size();) {
    auto b = [&](std::size_t j) { return static_cast<unsigned char>(s[k + j]); };
    std::uint32_t cp = 0xFFFD;
    std::size_t width = 1;
    // Checks the bound before reading, so a sequence cut off at the end of the string falls
    // through to U+FFFD with width 1.
    auto cont = [&](std::size_t j) { return k + j < s.size() && (b(j) & 0xC0) == 0x80; };
    if (b(0) < 0x80) {
      cp = b(0);
    } else if (b(0) >= 0xC2 && b(0) <= 0xDF && cont(1)) {
      cp = (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
      width = 2;
    } else if (b(0) >= 0xE0 && b(0) <= 0xEF && cont(1) && cont(2)) {
      cp = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
      width = 3;
    } else if (b(0) >= 0xF0 && b(0) <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      cp = (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
      width = 4;
    }
    // Code points above 16 bits become a surrogate pair: U+1F527 leaves 0xF527 after the
    // subtraction and gives D83D DD27.
    if (cp >= 0x10000) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
    k += width;
  }
  return units;
}

void putObject(std::string& out, const Object& o, const std::vector<std::uint64_t>& refs,
               int refWidth) {
  const PlistValue& v = o.value;
  switch (v.kind) {
    case PlistKind::None: out += '\0'; break;
    case PlistKind::Dict:
    case PlistKind::Array:
      // refCount covers keys and values, while the marker of a dictionary counts pairs, hence the
      // halving.
      putMarker(out, v.kind == PlistKind::Dict ? 0xD : 0xA,
                v.kind == PlistKind::Dict ? o.refCount / 2 : o.refCount);
      for (std::size_t k = 0; k < o.refCount; ++k) putBig(out, refs[o.refStart + k], refWidth);
      break;
    case PlistKind::String: {
      std::string_view s = v.bytesView();
      bool ascii = true;
      for (unsigned char c : s) ascii = ascii && c < 0x80;
      if (ascii) {
        putMarker(out, 0x5, s.size());
        out.append(s);
      } else {
        std::vector<std::uint16_t> units = toUtf16(s);
        // The count is in UTF-16 units, not bytes: "é" is two bytes of UTF-8 but one unit, written
        // 61 00 E9.
        putMarker(out, 0x6, units.size());
        for (std::uint16_t u : units) putBig(out, u, 2);
      }
      break;
    }
    case PlistKind::Data:
      putMarker(out, 0x4, v.n.length);
      out.append(v.bytesView());
      break;
    case PlistKind::Signed: putInteger(out, v.n.u, v.n.i < 0); break;
    case PlistKind::Unsigned: putInteger(out, v.n.u, false); break;
    case PlistKind::Real:
      if (v.singlePrecision) {
        float f = static_cast<float>(v.n.r);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        out += '\x22';
        putBig(out, bits, 4);
      } else {
        out += '\x23';
        putDouble(out, v.n.r);
      }
      break;
    case PlistKind::Bool: out += v.n.b ? '\x09' : '\x08'; break;
    case PlistKind::Date:
      out += '\x33';
      // Shifts whole seconds to the format's later epoch and adds the fraction: v.n.i = 978307201
      // with 500000000 nanos is stored as 1.5.
      putDouble(out, static_cast<double>(v.n.i - 978307200) + v.nanos / 1e9);
      break;
    case PlistKind::Uid: {
      int width = widthFor(v.n.u);
      // Unlike integers, a UID marker stores the width minus one, so 4 bytes give 83.
      out += static_cast<char>(0x80 | (width - 1));
      putBig(out, v.n.u, width);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bplist_writer IN OUT\n");
    return 2;
  }
  fcl::PosixFileSystem fs;
  fcl::Result<std::string> bytes = fs.readFile(argv[1]);
  if (!bytes.ok()) {
    std::fprintf(stderr, "%s\n", bytes.error.c_str());
    return 1;
  }
  fcl::Arena arena;
  fcl::Result<PlistValue> root = fcl::readPropertyList(bytes.value, arena);
  if (!root.ok()) {
    std::fprintf(stderr, "%s\n", root.error.c_str());
    return 1;
  }
  Flattener flat;
  flat.run(root.value);
  // The object count is one more than the highest number, so every reference fits this width.
  const int refWidth = widthFor(flat.objects.size());
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  offsets.reserve(flat.objects.size());
  for (const Object& o : flat.objects) {
    // Taken before the object is written, and counted from the start of the file: the first object
    // sits at 8, just after the header.
    offsets.push_back(out.size());
    putObject(out, o, flat.refs, refWidth);
  }
  const std::uint64_t tableOffset = out.size();
  // The table starts after every object, so a width that holds its position holds each offset too.
  const int offsetWidth = widthFor(tableOffset);
  for (std::uint64_t offset : offsets) putBig(out, offset, offsetWidth);
  // The trailer must be exactly 32 bytes: these 6, two width bytes, then three 8-byte numbers,
  // namely the object count, the root's number and the table's position.
  out.append(6, '\0');
  out += static_cast<char>(offsetWidth);
  out += static_cast<char>(refWidth);
  putBig(out, flat.objects.size(), 8);
  putBig(out, 0, 8);
  putBig(out, tableOffset, 8);
  std::ofstream(argv[2], std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  std::printf("%s: %zu bytes, %zu objects\n", argv[2], out.size(), flat.objects.size());
  return 0;
}
