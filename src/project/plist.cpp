/*
 * Builds, edits, copies, compares and prints property-list trees whose containers live in an
 * arena. A PlistValue is a tagged cell: strings and data refer to bytes it does not own, and
 * containers are pointers, so copying a value shares its container. Dictionaries hold unique keys
 * in keyLess order: makeDict sets that up, set() keeps it, and find() and plistEqual depend on it.
 * Functions that walk a whole tree keep a work list on the heap, so nesting depth does not use up
 * the call stack.
 */
#include "project/plist.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fcl {

namespace {

// The smallest block, 1 MiB. A quarter of the reserved total exceeds it once more than 4 MiB are
// reserved.
constexpr std::size_t kMinBlock = std::size_t{1} << 20;

// One comparison still to be made by plistEqual; both pointers refer into the trees being
// compared.
struct Pair {
  const PlistValue* a;
  const PlistValue* b;
};

}  // namespace

// Hands out memory by moving next_ forward through the current block. The padding rounds the
// address up to `align`: with an address 13 and align 8 it is (8 - 5) % 8 = 3, giving 16. The
// outer remainder turns a full `align` into 0 for an address that is already aligned.
void* Arena::allocate(std::size_t bytes, std::size_t align) {
  // Even an empty request uses up a byte, so no two calls return the same pointer.
  if (bytes == 0) bytes = 1;
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (next_ == nullptr || pad + bytes > left_) {
    // Blocks grow with the arena so a large document costs few allocations.
    std::size_t size = std::max({kMinBlock, bytes + align, reserved_ / 4});
    // The size includes `align` spare bytes, so the request fits whatever padding the new block
    // needs. Earlier blocks stay in blocks_, which keeps pointers into them good; the unused tail
    // of the last one is given up.
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
    next_ = blocks_.back().get();
    left_ = size;
    reserved_ += size;
    pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  }
  char* out = next_ + pad;
  next_ = out + bytes;
  left_ -= pad + bytes;
  return out;
}

// The copy has no terminating zero, so its length must travel with it. Empty input takes no
// storage and gives a view with a null pointer.
std::string_view Arena::copy(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* out = static_cast<char*>(allocate(bytes.size(), 1));
  std::memcpy(out, bytes.data(), bytes.size());
  return {out, bytes.size()};
}

// Keeps only the pointer and length, so the bytes must outlive the value and each copy of it.
// Arena::copy provides such bytes when the caller's own may go away.
PlistValue PlistValue::string(std::string_view bytes) {
  PlistValue v;
  v.kind = PlistKind::String;
  v.n.length = bytes.size();
  v.p.bytes = bytes.data();
  return v;
}

// Data is laid out exactly as a string is, which lets bytesView serve both kinds.
PlistValue PlistValue::data(std::string_view bytes) {
  PlistValue v = string(bytes);
  v.kind = PlistKind::Data;
  return v;
}

PlistValue PlistValue::signedInt(std::int64_t x) {
  PlistValue v;
  v.kind = PlistKind::Signed;
  v.n.i = x;
  return v;
}

PlistValue PlistValue::unsignedInt(std::uint64_t x) {
  PlistValue v;
  v.kind = PlistKind::Unsigned;
  v.n.u = x;
  return v;
}

PlistValue PlistValue::real(double x, bool single) {
  PlistValue v;
  v.kind = PlistKind::Real;
  v.singlePrecision = single;
  v.n.r = x;
  return v;
}

PlistValue PlistValue::boolean(bool x) {
  PlistValue v;
  v.kind = PlistKind::Bool;
  v.n.b = x;
  return v;
}

PlistValue PlistValue::date(PlistDate d) {
  PlistValue v;
  v.kind = PlistKind::Date;
  v.n.i = d.seconds;
  v.nanos = d.nanos;
  return v;
}

PlistValue PlistValue::uid(std::uint64_t x) {
  PlistValue v;
  v.kind = PlistKind::Uid;
  v.n.u = x;
  return v;
}

PlistValue PlistValue::dict(PlistDict* d) {
  PlistValue v;
  v.kind = PlistKind::Dict;
  v.p.dict = d;
  return v;
}

PlistValue PlistValue::array(PlistArray* a) {
  PlistValue v;
  v.kind = PlistKind::Array;
  v.p.array = a;
  return v;
}

// An empty string and a value of another kind both give an empty view, so a caller that must tell
// them apart has to test the kind first.
std::string_view PlistValue::bytesView() const {
  if (kind != PlistKind::String && kind != PlistKind::Data) return {};
  if (n.length == 0) return {};
  return {p.bytes, n.length};
}

// Binary search, correct only while the entries are in keyLess order. The pointer leads into the
// entry array, so a later set() that inserts a key can leave it showing another entry or an
// outgrown array.
PlistValue* PlistDict::find(std::string_view key) const {
  PlistEntry* end = items + size;
  PlistEntry* it = std::lower_bound(
      items, end, key, [](const PlistEntry& e, std::string_view k) { return keyLess(e.key, k); });
  if (it != end && it->key == key) return &it->value;
  return nullptr;
}

// Replaces the value of a present key, or inserts at the position that keeps the order: "b" into
// "a", "c" gives at = 1 and shifts "c" to 2. The key's bytes are not copied, so they must live as
// long as the dictionary. The returned reference holds until the next insertion.
PlistValue& PlistDict::set(Arena& arena, std::string_view key, PlistValue value) {
  PlistEntry* end = items + size;
  PlistEntry* it = std::lower_bound(
      items, end, key, [](const PlistEntry& e, std::string_view k) { return keyLess(e.key, k); });
  if (it != end && it->key == key) {
    it->value = value;
    return it->value;
  }
  // Kept as an index because growing replaces the array that `it` points into.
  std::size_t at = static_cast<std::size_t>(it - items);
  if (size == capacity) {
    std::size_t grown = capacity < 4 ? 8 : capacity * 2;
    PlistEntry* moved = arena.allocateArray<PlistEntry>(grown);
    // An empty dictionary may have no array at all, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (size > 0) std::memcpy(static_cast<void*>(moved), items, size * sizeof(PlistEntry));
    items = moved;
    capacity = grown;
  }
  // The two ranges overlap, which memmove allows and memcpy does not.
  std::memmove(static_cast<void*>(items + at + 1), items + at, (size - at) * sizeof(PlistEntry));
  items[at] = PlistEntry{key, value};
  ++size;
  return items[at].value;
}

// Appends, moving to a larger array when full: a capacity below 4 becomes 8, and 5 becomes 10.
// Pointers to elements taken before such a move no longer lead into the array.
void PlistArray::push(Arena& arena, PlistValue value) {
  if (size == capacity) {
    std::size_t grown = capacity < 4 ? 8 : capacity * 2;
    PlistValue* moved = arena.allocateArray<PlistValue>(grown);
    if (size > 0) std::memcpy(static_cast<void*>(moved), items, size * sizeof(PlistValue));
    items = moved;
    capacity = grown;
  }
  items[size++] = value;
}

// Builds a dictionary from pairs in reading order, where the last of several equal keys wins: a=1,
// b=2, a=3 sorts to a=1, a=3, b=2 and is stored as a=3, b=2. The caller's span may be left
// reordered, since sorting happens in place.
PlistDict* makeDict(Arena& arena, std::span<PlistEntry> pairs) {
  // Stable sort keeps reading order among equal keys, so the last of a run of
  // equal keys is the one that was read last.
  bool sorted = true;
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    // Equal neighbours also count as unsorted, so a true `sorted` means strictly ascending keys.
    if (!keyLess(pairs[k - 1].key, pairs[k].key)) {
      sorted = false;
      break;
    }
  }
  if (!sorted && pairs.size() <= 16) {
    // Insertion sort: stable too, and no buffer to allocate for each of the many
    // small dictionaries of a project file.
    for (std::size_t k = 1; k < pairs.size(); ++k) {
      PlistEntry e = pairs[k];
      std::size_t j = k;
      // Stops at an equal key instead of passing it, which is what keeps the sort stable.
      for (; j > 0 && keyLess(e.key, pairs[j - 1].key); --j) pairs[j] = pairs[j - 1];
      pairs[j] = e;
    }
  } else if (!sorted) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const PlistEntry& a, const PlistEntry& b) {
      return keyLess(a.key, b.key);
    });
  }
  auto* dict = arena.allocateArray<PlistDict>(1);
  *dict = PlistDict{};
  if (pairs.empty()) return dict;
  dict->items = arena.allocateArray<PlistEntry>(pairs.size());
  std::size_t out = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k + 1 < pairs.size() && pairs[k + 1].key == pairs[k].key) continue;
    dict->items[out++] = pairs[k];
  }
  dict->size = out;
  // Places freed by dropped duplicates count as spare capacity, so later insertions can use them
  // before the array has to grow.
  dict->capacity = pairs.size();
  return dict;
}

// Copies the elements one level deep: a container among them is shared with the source. Capacity
// equals size, so the first push() moves the elements.
PlistArray* makeArray(Arena& arena, std::span<const PlistValue> elements) {
  auto* array = arena.allocateArray<PlistArray>(1);
  *array = PlistArray{};
  if (elements.empty()) return array;
  array->items = arena.allocateArray<PlistValue>(elements.size());
  std::memcpy(static_cast<void*>(array->items), elements.data(),
              elements.size() * sizeof(PlistValue));
  array->size = elements.size();
  array->capacity = elements.size();
  return array;
}

PlistValue emptyDict(Arena& arena) { return PlistValue::dict(makeDict(arena, {})); }

std::string_view kindName(PlistKind kind) {
  switch (kind) {
    case PlistKind::None: return "none";
    case PlistKind::Dict: return "dictionary";
    case PlistKind::Array: return "array";
    case PlistKind::String: return "string";
    case PlistKind::Data: return "data";
    case PlistKind::Signed:
    case PlistKind::Unsigned: return "integer";
    case PlistKind::Real: return "real";
    case PlistKind::Bool: return "boolean";
    case PlistKind::Date: return "date";
    case PlistKind::Uid: return "UID";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new kind is not handled above.
  return "unknown";
}

// Copies every container but leaves string, data and key bytes shared with the source. `budget` is
// charged one per value, so an array of three strings costs 4; a container reached by two paths is
// copied and charged twice. On false, `to` may be half done and still point at source containers,
// and the budget spent is not given back.
bool clonePlist(Arena& arena, const PlistValue& from, PlistValue& to, std::uint64_t& budget) {
  // Each work item copies one container's element list into freshly allocated
  // storage; children that are containers are queued in turn.
  std::vector<PlistValue*> work;
  if (budget == 0) return false;
  --budget;
  to = from;
  if (to.kind == PlistKind::Dict || to.kind == PlistKind::Array) work.push_back(&to);
  while (!work.empty()) {
    PlistValue* v = work.back();
    work.pop_back();
    if (v->kind == PlistKind::Dict) {
      const PlistDict* src = v->p.dict;
      // Tested before subtracting, so the unsigned budget cannot wrap, and before allocating, so
      // an oversized container costs no memory.
      if (src->size > budget) return false;
      budget -= src->size;
      auto* d = arena.allocateArray<PlistDict>(1);
      *d = PlistDict{};
      if (src->size > 0) {
        d->items = arena.allocateArray<PlistEntry>(src->size);
        std::memcpy(static_cast<void*>(d->items), src->items, src->size * sizeof(PlistEntry));
      }
      d->size = d->capacity = src->size;
      v->p.dict = d;
      for (PlistEntry& e : d->entries()) {
        if (e.value.kind == PlistKind::Dict || e.value.kind == PlistKind::Array) {
          // Points into the new array, which does not grow during the clone, so the pointer holds
          // until it is popped.
          work.push_back(&e.value);
        }
      }
    } else {
      const PlistArray* src = v->p.array;
      if (src->size > budget) return false;
      budget -= src->size;
      PlistArray* a = makeArray(arena, src->elements());
      v->p.array = a;
      for (PlistValue& e : a->elements()) {
        if (e.kind == PlistKind::Dict || e.kind == PlistKind::Array) work.push_back(&e);
      }
    }
  }
  return true;
}

// Compares pairs from a work list and stops at the first difference. Array order counts;
// dictionary insertion order does not, because the keys are sorted.
bool plistEqual(const PlistValue& a, const PlistValue& b) {
  std::vector<Pair> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind != y->kind) return false;
    switch (x->kind) {
      case PlistKind::None: break;
      case PlistKind::Dict: {
        const PlistDict& dx = *x->p.dict;
        const PlistDict& dy = *y->p.dict;
        if (dx.size != dy.size) return false;
        for (std::size_t k = 0; k < dx.size; ++k) {
          // With both sides sorted and of equal size, equal dictionaries have the same key at each
          // index, so no search is needed.
          if (dx.items[k].key != dy.items[k].key) return false;
          work.push_back({&dx.items[k].value, &dy.items[k].value});
        }
        break;
      }
      case PlistKind::Array: {
        const PlistArray& ax = *x->p.array;
        const PlistArray& ay = *y->p.array;
        if (ax.size != ay.size) return false;
        for (std::size_t k = 0; k < ax.size; ++k) work.push_back({&ax.items[k], &ay.items[k]});
        break;
      }
      case PlistKind::String:
      case PlistKind::Data:
        if (x->bytesView() != y->bytesView()) return false;
        break;
      case PlistKind::Signed:
      case PlistKind::Unsigned:
      case PlistKind::Uid:
        // The kinds are already known to match, so a Signed 5 and an Unsigned 5 never get this far
        // and count as different.
        if (x->n.u != y->n.u) return false;
        break;
      case PlistKind::Real:
        // Bitwise, so NaN equals NaN and -0 differs from 0.
        if (std::memcmp(&x->n.r, &y->n.r, sizeof(double)) != 0 ||
            x->singlePrecision != y->singlePrecision) {
          return false;
        }
        break;
      case PlistKind::Bool:
        if (x->n.b != y->n.b) return false;
        break;
      case PlistKind::Date:
        if (x->dateValue() != y->dateValue()) return false;
        break;
    }
  }
  return true;
}

std::string describePlist(const PlistValue& root) {
  // Explicit stack of (value, closing text) so deep trees print without recursion.
  std::string out;
  // Either a value to print, with its key if it sits in a dictionary, or closing text with a null
  // `v`. `hasKey` is separate because an empty key is still a key.
  struct Item {
    const PlistValue* v;
    std::string_view key;
    bool hasKey;
    const char* close;
  };
  std::vector<Item> work{{&root, {}, false, nullptr}};
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    // Must come before `v` is used, which is null for closing text.
    if (it.close != nullptr) {
      out += it.close;
      continue;
    }
    if (it.hasKey) {
      out += '"';
      out.append(it.key);
      out += "\"=";
    }
    const PlistValue& v = *it.v;
    switch (v.kind) {
      case PlistKind::None: out += "none "; break;
      case PlistKind::Dict: {
        out += "{";
        // The closing text goes on the stack first and the children after it in reverse, so they
        // pop in order and the bracket comes last: an array of signed 1 and 2 prints "(int:1 int:2
        // ) ".
        work.push_back({nullptr, {}, false, "} "});
        auto entries = v.p.dict->entries();
        for (std::size_t k = entries.size(); k-- > 0;) {
          work.push_back({&entries[k].value, entries[k].key, true, nullptr});
        }
        break;
      }
      case PlistKind::Array: {
        out += "(";
        work.push_back({nullptr, {}, false, ") "});
        auto elements = v.p.array->elements();
        for (std::size_t k = elements.size(); k-- > 0;) {
          work.push_back({&elements[k], {}, false, nullptr});
        }
        break;
      }
      case PlistKind::String:
        out += '"';
        out.append(v.bytesView());
        out += "\" ";
        break;
      case PlistKind::Data: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += '<';
        // Read as unsigned because a plain char may be negative, and its shifted value would then
        // index before kHex. The byte 0xAF gives "af".
        for (unsigned char c : v.bytesView()) {
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
        out += "> ";
        break;
      }
      case PlistKind::Signed: out += "int:" + std::to_string(v.n.i) + " "; break;
      case PlistKind::Unsigned: out += "uint:" + std::to_string(v.n.u) + " "; break;
      case PlistKind::Real:
        out += (v.singlePrecision ? "float:" : "real:") + std::to_string(v.n.r) + " ";
        break;
      case PlistKind::Bool: out += v.n.b ? "true " : "false "; break;
      case PlistKind::Date:
        out += "date:" + std::to_string(v.n.i) + "." + std::to_string(v.nanos) + " ";
        break;
      case PlistKind::Uid: out += "uid:" + std::to_string(v.n.u) + " "; break;
    }
  }
  return out;
}

}  // namespace fcl
