/*
 * Reads a binary property list into a tree of values. The trailer at the end of the input is
 * checked first, because it gives the widths, counts and table position that the later bounds
 * checks rest on. From the top object on, run resolves one reference at a time: a scalar is
 * finished at once, while a collection is pushed as a frame and built when its last reference is
 * done. A memo keeps each decoded object for later references, and a budget limits how many values
 * the tree may grow to. The first failure stores its text and ends the read.
 */
#include "plist/binary_reader.h"

#include "os/large_memory.h"
#include "os/utf8.h"
#include "plist/scalar_text.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace fcl {

namespace {

constexpr std::string_view kErrorPrefix = "plist: error parsing binary property list: ";
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
// Below this size readTrailer would step back past the start of the input, so run checks it before
// anything else.
constexpr std::size_t kMinimumSize = kHeaderSize + kTrailerSize;
// 11323 days of 86400 seconds: 31 years of 365 days and 8 leap days. Dates in the file count from
// 2001, the values built here from 1970.
constexpr std::int64_t kSecondsFrom1970To2001 = 978307200;

using Byte = unsigned char;

std::string hex(std::uint64_t v) {
  // The loop runs at least once, so zero gives "0" and not an empty string.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

std::string dec(std::uint64_t v) { return std::to_string(v); }

// Twice v in decimal, exact even where 2 * v does not fit in 64 bits.
std::string twiceDec(std::uint64_t v) {
  std::string digits = dec(v);
  int carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // Doubles from the last digit on, as on paper: for "75", 5 gives 10, so 0 and carry 1; 7 gives
    // 15, so 5 and carry 1; the final carry makes "150". The carry is never above 1, since 9 * 2 +
    // 1 = 19.
    int d = (*it - '0') * 2 + carry;
    *it = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  if (carry != 0) digits.insert(digits.begin(), '1');
  return digits;
}

// A big-endian number of `width` bytes; of a wider one, the low eight bytes.
std::uint64_t readBigEndian(const Byte* p, std::size_t width) {
  // The usual widths spelled out, so each compiles to a load and a byte swap.
  using U = std::uint64_t;
  switch (width) {
    case 1: return p[0];
    case 2: return U{p[0]} << 8 | U{p[1]};
    case 4: return U{p[0]} << 24 | U{p[1]} << 16 | U{p[2]} << 8 | U{p[3]};
    case 8:
      return U{p[0]} << 56 | U{p[1]} << 48 | U{p[2]} << 40 | U{p[3]} << 32 | U{p[4]} << 24 |
             U{p[5]} << 16 | U{p[6]} << 8 | U{p[7]};
    default: break;
  }
  if (width > 8) {
    p += width - 8;
    width = 8;
  }
  // Reached by widths such as 3, 5, 6 and 7, which offsets and references may have, and by wider
  // numbers cut above. The bytes 01 02 03 give 0x010203.
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < width; ++k) v = v << 8 | p[k];
  return v;
}

// The widths are bytes per entry of the offset table and per reference in a collection. Once
// readTrailer has succeeded neither is zero, at least one object exists, and the table fills the
// space up to the trailer exactly.
struct Trailer {
  std::size_t offsetWidth = 0;
  std::size_t refWidth = 0;
  std::uint64_t objectCount = 0;
  std::uint64_t topObject = 0;
  std::uint64_t tableOffset = 0;
};

// A dictionary or array being read: its references are resolved one at a time.
struct Frame {
  bool isDict;
  std::uint64_t index;         // object number, for the memo
  std::uint64_t offset;        // where its marker stands
  std::uint64_t refStart;      // first reference byte
  std::uint64_t count;         // elements, or entries of a dictionary
  std::uint64_t next = 0;      // references resolved so far (keys and values alike)
  std::size_t scratchStart;    // first element in `values` or entry in `entries`
  // Holds the key between two deliveries; it means something only while the matching value is
  // being read.
  std::string_view key;        // dictionary: the key whose value comes next
};

// Value means the output is filled in; Opened means a frame was pushed and the value comes later,
// from close; Failed means that `error` holds the reason.
enum class Step : std::uint8_t { Value, Opened, Failed };

// The memo reads zeroed memory as values that were never constructed, so all-zero must mean None
// and plain copying must be enough.
static_assert(std::is_trivially_copyable_v<PlistValue> && PlistKind::None == PlistKind{});

// The memo: one value per object, zero-filled (kind None: not yet decoded).
// Fresh pages from the system come zeroed, so no pass fills it.
class Memo {
 public:
  Memo() = default;
  // A copy would free the same block a second time in its destructor.
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;
  ~Memo() { freeLarge(values_, bytes_); }

  // Call this once: a second call would lose the first block. The count must already be bounded,
  // as the product is not checked here.
  bool allocate(std::uint64_t count) {
    bytes_ = static_cast<std::size_t>(count) * sizeof(PlistValue);
    values_ = static_cast<PlistValue*>(allocateLargeZeroed(bytes_));
    return values_ != nullptr;
  }
  PlistValue& operator[](std::uint64_t index) { return values_[index]; }

 private:
  PlistValue* values_ = nullptr;
  std::size_t bytes_ = 0;
};

template <class T>
using ScratchVector = std::vector<T, LargeAllocator<T>>;

// The state of one read, used for a single run. All open collections share `values` and `entries`
// as stacks: the top frame of a kind owns the elements from its scratchStart to the end, so nested
// collections need no vectors of their own.
struct Reader {
  std::string_view in;
  const Byte* bytes;
  Arena& arena;
  Trailer t;
  // Values that may still be produced. Without a limit, thirty arrays that each refer twice to the
  // next would grow from a few hundred bytes to about 2^30 values.
  std::uint64_t budget;
  std::uint64_t budgetLimit;
  // Decoded objects by number. The scratch tables of a large document live
  // on large pages, like the arena.
  Memo memo;
  ScratchVector<bool> reading;   // by offset: a collection on the chain being read
  ScratchVector<Frame> frames;
  ScratchVector<PlistValue> values;
  ScratchVector<PlistEntry> entries;
  std::string error;

  Reader(std::string_view input, Arena& a)
      : in(input), bytes(reinterpret_cast<const Byte*>(input.data())), arena(a) {}

  // Returns Failed so that a Step function can end with `return fail(...)`; functions that return
  // bool write `return fail(...), false`.
  Step fail(std::string detail) {
    error = std::move(detail);
    return Step::Failed;
  }

  Step overBudget() {
    return fail("document expands to more than " + dec(budgetLimit) + " values");
  }

  bool takeBudget(std::uint64_t n) {
    // Compared before subtracting, since the unsigned budget would otherwise wrap round to a huge
    // one.
    if (budget < n) return false;
    budget -= n;
    return true;
  }

  // Checks that `size` bytes from `offset` lie before the offset table.
  bool fits(std::uint64_t offset, std::uint64_t size) const {
    // The sum offset + size is never formed, as it could wrap. With the table at 100, an offset of
    // 95 has room for 5 bytes but not for 6.
    return offset <= t.tableOffset && size <= t.tableOffset - offset;
  }

  Step outOfObjects(std::string_view what, std::uint64_t offset) {
    return fail(std::string(what) + "@0x" + hex(offset) + " extends beyond the offset table at 0x" +
                hex(t.tableOffset));
  }

  // The order matters: each check relies on those before it, and the rest of the reader relies on
  // all of them. The input must hold at least kTrailerSize bytes.
  bool readTrailer(std::string& detail) {
    const std::uint64_t size = in.size();
    const Byte* trailer = bytes + size - kTrailerSize;
    t.offsetWidth = trailer[6];
    t.refWidth = trailer[7];
    t.objectCount = readBigEndian(trailer + 8, 8);
    t.topObject = readBigEndian(trailer + 16, 8);
    t.tableOffset = readBigEndian(trailer + 24, 8);
    const std::uint64_t trailerOffset = size - kTrailerSize;

    if (t.tableOffset >= trailerOffset) {
      detail = "offset table beyond beginning of trailer (0x" + hex(t.tableOffset) +
               ", trailer@0x" + hex(trailerOffset) + ")";
      return false;
    }
    // At least one object byte must stand between the header and the table.
    if (t.tableOffset < kHeaderSize + 1) {
      detail = "offset table begins inside header (0x" + hex(t.tableOffset) + ")";
      return false;
    }
    const std::uint64_t room = trailerOffset - t.tableOffset;
    // The division comes first so that the product below cannot overflow. With 5 objects of width
    // 2, a room of 10 passes, 11 leaves a byte over and is refused as garbage, and 9 is too short.
    // A width of zero skips the division and then fails as garbage, because the room is never zero
    // here.
    if (t.offsetWidth == 0 || t.objectCount <= room / t.offsetWidth) {
      if (t.objectCount * t.offsetWidth < room) {
        detail = "garbage between offset table and trailer";
        return false;
      }
    } else {
      detail = "offset table isn't long enough to address every object";
      return false;
    }
    // One-byte references allow at most 255 objects. Widths of 8 and more skip the test, as a
    // shift by 64 bits would be undefined. A width of zero fails here as soon as there is one
    // object.
    if (t.refWidth < 8 && (std::uint64_t{1} << (8 * t.refWidth)) <= t.objectCount) {
      detail = "more objects (" + dec(t.objectCount) + ") than object ref size (" +
               dec(t.refWidth) + " bytes) can support";
      return false;
    }
    if (t.offsetWidth < 8 && (std::uint64_t{1} << (8 * t.offsetWidth)) <= t.tableOffset) {
      detail = "offset size isn't big enough to address entire file";
      return false;
    }
    // This also refuses a document with no objects, since even object 0 is then out of range.
    if (t.topObject >= t.objectCount) {
      detail = "top object #" + dec(t.topObject) + " is out of range (only " +
               dec(t.objectCount) + " exist)";
      return false;
    }
    return true;
  }

  // The count of a data block, string or collection at `offset` and where its
  // contents start. A low nibble of 15 means an integer object holds the count.
  bool readCount(std::uint64_t offset, std::uint64_t& count, std::uint64_t& start) {
    // For the bytes 5F 10 1E the nibble is 15, the integer marker 10 announces one byte, and 1E
    // gives a count of 30 with the contents at offset + 3. On success `start` is never beyond the
    // offset table, so callers may subtract it from tableOffset; comparing the count with that
    // room is left to them.
    const unsigned low = bytes[offset] & 15u;
    if (low != 15) {
      count = low;
      start = offset + 1;
      return true;
    }
    const std::uint64_t at = offset + 1;
    if (!fits(at, 1)) return outOfObjects("integer", at), false;
    const Byte marker = bytes[at];
    if (marker >> 4 != 1) return unexpectedAtom(marker, at), false;
    if ((marker & 15) > 4) return fail("illegal integer size"), false;
    const std::size_t width = std::size_t{1} << (marker & 15);
    if (!fits(at, 1 + width)) return outOfObjects("integer", at), false;
    count = readBigEndian(bytes + at + 1, width);
    start = at + 1 + width;
    return true;
  }

  Step unexpectedAtom(Byte marker, std::uint64_t offset) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string two{kDigits[marker >> 4], kDigits[marker & 15]};
    return fail("unexpected atom 0x" + two + " at offset 0x" + hex(offset));
  }

  // Two passes over the units: the first adds up the UTF-8 size so that the arena gives one block
  // of exactly that length, the second writes. Both must treat each unit alike, or the text would
  // not fill the block.
  PlistValue utf16ToUtf8(const Byte* p, std::uint64_t units) {
    auto unit = [&](std::uint64_t k) {
      return static_cast<char32_t>(p[2 * k] << 8 | p[2 * k + 1]);
    };
    auto isHigh = [](char32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto isLow = [](char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::size_t size = 0;
    for (std::uint64_t k = 0; k < units; ++k) {
      const char32_t u = unit(k);
      if (isHigh(u) && k + 1 < units && isLow(unit(k + 1))) {
        size += 4;
        ++k;
      } else {
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;  // an unpaired surrogate becomes U+FFFD
      }
    }
    if (size == 0) return PlistValue::string({});
    char* out = arena.allocateArray<char>(size);
    char* o = out;
    for (std::uint64_t k = 0; k < units; ++k) {
      char32_t c = unit(k);
      if (isHigh(c) && k + 1 < units && isLow(unit(k + 1))) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of k
        // passes over the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
        ++k;
      } else if (isHigh(c) || isLow(c)) {
        c = 0xFFFD;
      }
      o += encodeUtf8(o, c);
    }
    return PlistValue::string({out, size});
  }

  Step readDate(std::uint64_t offset, PlistValue& out) {
    if (!fits(offset, 9)) return outOfObjects("date", offset);
    const double since2001 = std::bit_cast<double>(readBigEndian(bytes + offset + 1, 8));
    // The bound keeps the conversion to 64-bit seconds defined; the years
    // 0001 to 9999 are the instants the other forms can write.
    const double whole = std::floor(since2001);
    // NaN and the infinities fail the comparison too, and get a second count so far in the past
    // that the year check refuses it.
    const std::int64_t seconds =
        std::fabs(since2001) < 4.0e18 ? static_cast<std::int64_t>(whole) + kSecondsFrom1970To2001
                                      : std::int64_t{-1} << 62;
    if (!hasFourDigitYear(seconds)) return fail("date@0x" + hex(offset) + " is out of range");
    // The fraction is cut, never rounded, to whole nanoseconds: an instant
    // just before a second stays in it (the product can round up to 1e9).
    auto nanos = static_cast<std::int64_t>((since2001 - whole) * 1e9);
    if (nanos > 999'999'999) nanos = 999'999'999;
    out = PlistValue::date({seconds, static_cast<std::uint32_t>(nanos)});
    return Step::Value;
  }

  // Resolves one reference: a finished value, or a collection opened on the stack.
  Step resolve(std::uint64_t index, PlistValue& out) {
    // The reference comes straight from the file and must be checked before it indexes the memo or
    // the offset table.
    if (index >= t.objectCount) {
      return fail("invalid object#" + dec(index) + " (max " + dec(t.objectCount) + ")");
    }
    const PlistValue& known = memo[index];
    if (known.kind == PlistKind::Dict || known.kind == PlistKind::Array) {
      // Each reference gets a tree of its own, so a change through one shows in no other.
      if (!clonePlist(arena, known, out, budget)) return overBudget();
      return Step::Value;
    }
    // A scalar has no children to change, so a plain copy of the decoded value does. It still
    // costs one unit, because each reference adds a value to the tree.
    if (known.kind != PlistKind::None) {
      if (!takeBudget(1)) return overBudget();
      out = known;
      return Step::Value;
    }
    const std::uint64_t offset =
        readBigEndian(bytes + t.tableOffset + index * t.offsetWidth, t.offsetWidth);
    // Keeps the marker read below inside the object area; readCount and fits then check what
    // follows the marker.
    if (offset >= t.tableOffset) {
      return fail("object#" + dec(index) + " starts beyond beginning of object table (0x" +
                  hex(offset) + ", table@0x" + hex(t.tableOffset) + ")");
    }
    if (!takeBudget(1)) return overBudget();
    const Byte marker = bytes[offset];
    const unsigned low = marker & 15u;
    std::uint64_t count = 0;
    std::uint64_t start = 0;
    switch (marker >> 4) {
      case 0x0:
        if (marker != 0x08 && marker != 0x09) return unexpectedAtom(marker, offset);
        out = PlistValue::boolean(marker == 0x09);
        break;
      case 0x1: {
        if (low > 4) return fail("illegal integer size");
        const std::size_t width = std::size_t{1} << low;
        if (!fits(offset, 1 + width)) return outOfObjects("integer", offset);
        const Byte* p = bytes + offset + 1;
        const std::uint64_t value = readBigEndian(p, width);
        // Integers of 1, 2 and 4 bytes are unsigned: FF is 255. Eight bytes are signed when the
        // top bit is set, so eight times FF is -1. Sixteen bytes are negative only when the upper
        // eight are all FF; with eight 00 and then eight FF the value is the largest unsigned one.
        const bool isSigned = (width == 8 && (p[0] & 0x80) != 0) ||
                              (width == 16 && readBigEndian(p, 8) == UINT64_MAX);
        out = isSigned ? PlistValue::signedInt(static_cast<std::int64_t>(value))
                       : PlistValue::unsignedInt(value);
        break;
      }
      case 0x2: {
        if (low != 2 && low != 3) return fail("illegal float size");
        const std::size_t width = std::size_t{1} << low;
        if (!fits(offset, 1 + width)) return outOfObjects("real", offset);
        const std::uint64_t bits = readBigEndian(bytes + offset + 1, width);
        out = width == 4 ? PlistValue::real(std::bit_cast<float>(static_cast<std::uint32_t>(bits)),
                                            true)
                         : PlistValue::real(std::bit_cast<double>(bits));
        break;
      }
      case 0x3: {
        Step s = readDate(offset, out);
        if (s != Step::Value) return s;
        break;
      }
      case 0x4:
      case 0x5:
        if (!readCount(offset, count, start)) return Step::Failed;
        // Compared with the room left and not added to `start`, as a count from the file can be
        // near 2^64.
        if (count > t.tableOffset - start) {
          return fail(std::string(marker >> 4 == 4 ? "data" : "ascii string") + "@0x" +
                      hex(offset) + " too long (" + dec(count) + " bytes, max is " +
                      dec(t.tableOffset - start) + ")");
        }
        {
          // A view of the input, without an arena copy such as UTF-16 text needs, so the input has
          // to stay in place as long as the tree is used.
          std::string_view content = in.substr(start, count);
          out = marker >> 4 == 4 ? PlistValue::data(content) : PlistValue::string(content);
        }
        break;
      case 0x6:
        if (!readCount(offset, count, start)) return Step::Failed;
        // Halves the room instead of doubling the count, which could overflow; twiceDec exists for
        // the same reason, in the message.
        if (count > (t.tableOffset - start) / 2) {
          return fail("utf16 string@0x" + hex(offset) + " too long (" + twiceDec(count) +
                      " bytes, max is " + dec(t.tableOffset - start) + ")");
        }
        out = utf16ToUtf8(bytes + start, count);
        break;
      case 0x8: {
        // Unlike integers, the nibble holds the width less one: 0x80 has one byte, 0x83 has four.
        const std::size_t width = low + 1u;
        if (width != 1 && width != 2 && width != 4 && width != 8 && width != 16) {
          return fail("illegal integer size");
        }
        if (!fits(offset, 1 + width)) return outOfObjects("UID", offset);
        out = PlistValue::uid(readBigEndian(bytes + offset + 1, width));
        break;
      }
      case 0xA:
      case 0xD:
        // Returns before the memo is written below: a collection has no value yet, and close
        // stores it.
        return open(index, offset, marker >> 4 == 0xD);
      default:
        return unexpectedAtom(marker, offset);
    }
    // Only finished scalars get here; the next reference to this object takes the copy above
    // without decoding again.
    memo[index] = out;
    return Step::Value;
  }

  Step open(std::uint64_t index, std::uint64_t offset, bool isDict) {
    // Meeting an offset that is still open means the collection contains itself and would never
    // end. Marks go by offset, so two object numbers for the same bytes count as one collection.
    // The message lists the open frames from the outermost in.
    if (reading[offset]) {
      std::string chain;
      for (const Frame& f : frames) chain += "0x" + hex(f.offset) + " > ";
      return fail("self-referential collection@0x" + hex(offset) + " (" + chain + "0x" +
                  hex(offset) + ") cannot be deserialized");
    }
    std::uint64_t count = 0;
    std::uint64_t start = 0;
    if (!readCount(offset, count, start)) return Step::Failed;
    // A dictionary entry takes two references, one for its key and one for its value.
    const std::uint64_t refBytesPerItem = t.refWidth * (isDict ? 2u : 1u);
    if (count > (t.tableOffset - start) / refBytesPerItem) {
      return fail("list@0x" + hex(offset) + " length (" + dec(count) +
                  ") puts its end beyond the offset table at 0x" + hex(t.tableOffset));
    }
    if (frames.size() >= kMaxNestingDepth) return fail(kNestingTooDeep);
    reading[offset] = true;
    // scratchStart is the present height of the stack this kind uses; all that is pushed above it
    // before close belongs to this frame.
    frames.push_back(Frame{isDict, index, offset, start, count, 0,
                           isDict ? entries.size() : values.size(), {}});
    return Step::Opened;
  }

  // Hands a finished value to the collection on top of the stack.
  bool deliver(const PlistValue& value) {
    // Expects `next` to be already past the reference that gave this value, hence the - 1 below.
    // Even positions are keys and odd ones values, so a collection used as a key is refused here
    // once it has been closed.
    Frame& f = frames.back();
    if (!f.isDict) {
      values.push_back(value);
      return true;
    }
    const std::uint64_t entry = (f.next - 1) / 2;
    if ((f.next - 1) % 2 == 0) {
      if (value.kind != PlistKind::String) {
        fail("dictionary@0x" + hex(f.offset) + " contains non-string key at index " + dec(entry));
        return false;
      }
      f.key = value.bytesView();
    } else {
      entries.push_back({f.key, value});
    }
    return true;
  }

  PlistValue close() {
    // A copy, since pop_back ends the life of the frame that a reference would point to.
    const Frame f = frames.back();
    frames.pop_back();
    // The mark covers only the time a collection is open; another reference to it later is
    // sharing, not a cycle.
    reading[f.offset] = false;
    PlistValue v;
    if (f.isDict) {
      std::span<PlistEntry> pairs(entries.data() + f.scratchStart, entries.size() - f.scratchStart);
      v = PlistValue::dict(makeDict(arena, pairs));
      // Drops this frame's entries only after makeDict has used them, and leaves those of the
      // enclosing dictionaries beneath.
      entries.resize(f.scratchStart);
    } else {
      std::span<const PlistValue> elements(values.data() + f.scratchStart,
                                           values.size() - f.scratchStart);
      v = PlistValue::array(makeArray(arena, elements));
      values.resize(f.scratchStart);
    }
    // The first reference gets this value itself; later ones find it in the memo and get a clone.
    memo[f.index] = v;
    return v;
  }

  bool run(PlistValue& root) {
    if (in.size() < kMinimumSize) return fail("not enough data"), false;
    if (in.substr(0, 6) != "bplist") return fail("incomprehensible magic"), false;
    const Byte v1 = bytes[6];
    const Byte v2 = bytes[7];
    if (v1 < '0' || v1 > '9' || v2 < '0' || v2 > '9') {
      return fail("invalid version digits \"" + std::string(in.substr(6, 2)) + "\""), false;
    }
    const int version = (v1 - '0') * 10 + (v2 - '0');
    // Versions 00 and 01 pass.
    if (version > 1) return fail("unexpected version " + std::to_string(version)), false;
    std::string detail;
    if (!readTrailer(detail)) return fail(detail), false;

    // The limit grows with the input, so a large document is not refused for its size alone.
    budgetLimit = kBinaryValueBudgetBase + kBinaryValuesPerInputByte * in.size();
    budget = budgetLimit;
    // The trailer checks bound both sizes by the bytes really present.
    if (!memo.allocate(t.objectCount)) return fail("out of memory"), false;
    reading.assign(t.tableOffset, false);

    // When the top object is a scalar no frame is pushed, the loop below is skipped and `root` is
    // already complete.
    Step s = resolve(t.topObject, root);
    if (s == Step::Failed) return false;
    while (!frames.empty()) {
      Frame& f = frames.back();
      const std::uint64_t total = f.isDict ? 2 * f.count : f.count;
      // True at once for an empty collection. The finished value goes to the frame beneath or,
      // when none is left, becomes the root.
      if (f.next == total) {
        PlistValue done = close();
        if (frames.empty()) {
          root = done;
          return true;
        }
        if (!deliver(done)) return false;
        continue;
      }
      std::uint64_t slot = f.next;
      // The file lists all keys of a dictionary and then all values, but they are read in pairs:
      // with 3 entries the slots go 0, 3, 1, 4, 2, 5.
      if (f.isDict) slot = slot % 2 == 0 ? slot / 2 : f.count + slot / 2;
      const std::uint64_t ref = readBigEndian(bytes + f.refStart + slot * t.refWidth, t.refWidth);
      // Advanced before resolve, which may push a frame and so move this one in memory, and
      // because deliver counts from the advanced position.
      ++f.next;
      PlistValue value;
      s = resolve(ref, value);  // may push a frame: `f` is not used after this
      if (s == Step::Failed) return false;
      // After Opened nothing is delivered yet: the next turn works on the new frame, and its value
      // arrives here through close.
      if (s == Step::Value && !deliver(value)) return false;
    }
    return true;
  }
};

}  // namespace

Result<PlistValue> readBinaryPlist(std::string_view bytes, Arena& arena) {
  Reader reader(bytes, arena);
  PlistValue root;
  // The prefix is added in this one place, so the texts inside Reader go without it. A failed read
  // gives an empty value, never a partial tree.
  if (!reader.run(root)) return {{}, std::string(kErrorPrefix) + reader.error};
  return {root, ""};
}

}  // namespace fcl
