/*
 * Builds, searches, copies, compares and prints property-list values whose containers live in an
 * arena. A block-based arena hands out memory that is given back only as a whole, so containers
 * that grow or are replaced simply leave their old storage behind. Dictionaries are flat arrays
 * kept in ascending byte order of their keys without duplicates; building establishes that order,
 * insertion preserves it, and lookup and equality depend on it. Large dictionaries also carry a
 * parallel array of eight-byte key prefixes that speeds up lookup and is dropped on the first
 * insertion of a new key. Walks over whole trees keep their pending work in a vector, so nesting
 * depth costs heap memory and not call stack.
 */
#include "plist/plist.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "os/prefetch.h"
#include "plist/address_order.h"

namespace fcl {

namespace {

// Blocks double with the arena, so a large document costs few blocks; from
// kLargeBlockMin on they come from the system as whole (huge) pages, touched
// only as they fill. A small document stays in a small first block.
constexpr std::size_t kMinBlock = std::size_t{64} << 10;

// Dictionaries of more than this many pairs are sorted by key prefix.
constexpr std::size_t kInsertionSortMax = 16;
// Dictionaries of at most this many entries are searched from the start.
constexpr std::size_t kLinearFindMax = 12;
// Dictionaries of at least this many entries get a prefix index.
constexpr std::size_t kPrefixIndexMin = 128;

// Two values that plistEqual still has to compare; both pointers lead into the trees being
// compared, which must not change meanwhile.
struct Pair {
  const PlistValue* a;
  const PlistValue* b;
};

// Loads eight bytes so that the first one is the most significant, which makes comparing two
// results as integers the same as comparing the bytes in order. The caller must have eight
// readable bytes at p; memcpy lets p be unaligned.
std::uint64_t bigEndian64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// keyLess, eight bytes at a time and without a library call per comparison:
// comparisons dominate sorting and searching a large object table otherwise.
bool keyBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t k = 0;
  // The bound keeps each load inside both keys. With 11 common bytes one load covers bytes 0 to 7
  // and the loop below takes bytes 8 to 10.
  for (; k + 8 <= common; k += 8) {
    const std::uint64_t x = bigEndian64(a.data() + k);
    const std::uint64_t y = bigEndian64(b.data() + k);
    if (x != y) return x < y;
  }
  for (; k < common; ++k) {
    // Compared as unsigned, because a plain char may be signed and would then put bytes from 0x80
    // up, such as those of UTF-8 text, before ASCII and disagree with the eight-byte comparison
    // above.
    if (a[k] != b[k]) return static_cast<unsigned char>(a[k]) < static_cast<unsigned char>(b[k]);
  }
  // All common bytes are equal, so the shorter key comes first: "ab" is before "abc". Equal keys
  // give false, as a strict ordering for sorting needs.
  return a.size() < b.size();
}

// The first entry in [first, first + count) whose key is not before `key`.
const PlistEntry* lowerBound(const PlistEntry* first, std::size_t count, std::string_view key) {
  // Everything before first is before the key, and everything from first + count on is not. With
  // count 0 nothing is read, so an empty dictionary may pass a null pointer.
  while (count > 0) {
    const std::size_t half = count / 2;
    if (keyBefore(first[half].key, key)) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

// The first of `count` (at least one) ascending prefixes that is not below
// `prefix`. The halving is written without a branch on the data; each step
// fetches both places the next one may look at, so the cache misses of a
// large index overlap instead of each waiting for the one before (clang
// turns std::lower_bound into exactly that wait).
const std::uint64_t* lowerBoundPrefix(const std::uint64_t* first, std::size_t count,
                                      std::uint64_t prefix) {
  // The answer is within first to first + count, the end included. Looking for 30 in 10, 20, 30,
  // 40, 50: half 2 sees 30 and stays, count 3; half 1 sees 20 and moves there, count 2; half 1
  // sees 30 and stays, count 1. The last line then steps from 20 to 30.
  while (count > 1) {
    const std::size_t half = count / 2;
    // count - half is what remains after this step whichever way it goes, so next is the half of
    // the following round.
    const std::size_t next = (count - half) / 2;
    prefetch(first + next);
    prefetch(first + half + next);
    first = first[half] < prefix ? first + half : first;
    count -= half;
  }
  return first + (*first < prefix ? 1 : 0);
}

// Stands for one pair while makeDict sorts, so that the sort moves these small records and leaves
// the pairs where they are.
struct SortKey {
  std::uint64_t prefix;
  std::size_t index;  // position in reading order
};

}  // namespace

// Packs the first eight key bytes into an integer that sorts as they do; short keys are filled up
// with zero bytes, so "ab" gives 0x6162000000000000. A smaller prefix proves that its key comes
// first, but equal prefixes prove nothing: "ab" and "ab" followed by a zero byte share one, so the
// full keys must then be compared.
std::uint64_t keyPrefix(std::string_view key) {
  if (key.size() >= 8) return bigEndian64(key.data());
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    v = (v << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
  }
  return v;
}

Arena::~Arena() { release(); }

// The blocks stay where they are, so pointers into them remain valid and now depend on the new
// arena. The other arena is left with no block and can allocate again from a fresh one.
Arena::Arena(Arena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      next_(std::exchange(other.next_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      reserved_(std::exchange(other.reserved_, 0)),
      expected_(std::exchange(other.expected_, 0)) {
  other.blocks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    // The blocks held so far go back first, which ends the life of everything allocated from this
    // arena before the assignment.
    release();
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    left_ = std::exchange(other.left_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
    expected_ = std::exchange(other.expected_, 0);
  }
  return *this;
}

// Leaves next_ and left_ as they were, still describing a freed block. Move assignment overwrites
// both straight afterwards; a new caller that keeps using the arena has to reset them too.
void Arena::release() {
  for (const Block& b : blocks_) freeLarge(b.data, b.size);
  blocks_.clear();
}

void* Arena::allocate(std::size_t bytes, std::size_t align) {
  // A request for nothing still takes a byte, so each allocation has an address of its own.
  if (bytes == 0) bytes = 1;
  // Bytes to skip up to the next multiple of align: an address ending in decimal 13 with align 8
  // gives (8 - 5) % 8 = 3. The outer remainder turns a full align into 0 when the address already
  // fits.
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (next_ == nullptr || pad + bytes > left_) {
    // Taking at least the sum of all earlier blocks is what doubles the arena: 64 KiB, 64 KiB, 128
    // KiB, 256 KiB and so on. Adding align leaves room for the worst padding, so the request fits
    // the new block without another check. Whatever was left of the previous block is not used
    // again.
    std::size_t size = std::max({kMinBlock, bytes + align, reserved_, expected_});
    // The expected size counts for one block only; later ones follow the doubling.
    expected_ = 0;
    void* block = allocateLarge(size);
    if (block == nullptr) throw std::bad_alloc();
    blocks_.push_back({block, size});
    next_ = static_cast<char*>(block);
    left_ = size;
    reserved_ += size;
    pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  }
  char* out = next_ + pad;
  next_ = out + bytes;
  left_ -= pad + bytes;
  return out;
}

std::string_view Arena::copy(std::string_view bytes) {
  // An empty view takes no arena memory and comes back without a pointer; memcpy is thus not
  // reached with a null source.
  if (bytes.empty()) return {};
  char* out = static_cast<char*>(allocate(bytes.size(), 1));
  std::memcpy(out, bytes.data(), bytes.size());
  return {out, bytes.size()};
}

// Keeps only a pointer and a length. The bytes must outlive the value, so text from a temporary
// buffer has to go through Arena::copy first.
PlistValue PlistValue::string(std::string_view bytes) {
  PlistValue v;
  v.kind = PlistKind::String;
  v.n.length = bytes.size();
  v.p.bytes = bytes.data();
  return v;
}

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

// Other kinds yield an empty view rather than reading fields that hold something else for them. An
// empty string also yields one without a pointer, whatever pointer it was made from.
std::string_view PlistValue::bytesView() const {
  if (kind != PlistKind::String && kind != PlistKind::Data) return {};
  if (n.length == 0) return {};
  return {p.bytes, n.length};
}

PlistEntry* PlistDict::findEntry(std::string_view key) const {
  if (size <= kLinearFindMax) {
    // A small dictionary is scanned: lengths rule out most keys without
    // touching their bytes, which lie elsewhere and cost a memory access each.
    for (std::size_t k = 0; k < size; ++k) {
      if (items[k].key.size() == key.size() && items[k].key == key) return &items[k];
    }
    return nullptr;
  }
  // From here on the search relies on the entries being in ascending key order.
  const PlistEntry* it;
  if (prefixes != nullptr) {
    // Keys that share the prefix stand together; usually there is one.
    const std::uint64_t prefix = keyPrefix(key);
    // prefixes runs parallel to items: position k in one belongs to position k in the other, so an
    // offset found here can be used on the entries below.
    const std::uint64_t* end = prefixes + size;
    const std::uint64_t* first = lowerBoundPrefix(prefixes, size, prefix);
    // Past the keys with this prefix: a few steps forward, then a search
    // where many keys share it (a crafted document), so that stays logarithmic.
    const std::uint64_t* last = first;
    for (int step = 0; step < 4 && last != end && *last == prefix; ++step) ++last;
    if (last != end && *last == prefix) {
      const auto rest = static_cast<std::size_t>(end - last);
      // prefix + 1 finds the first larger prefix, which ends the run. For a prefix of all one bits
      // the sum would wrap to 0, but no larger prefix exists then and the run reaches the end.
      last = prefix == UINT64_MAX ? end : lowerBoundPrefix(last, rest, prefix + 1);
    }
    // Only the run with the same prefix is searched by full key. If no key has the prefix, the run
    // is empty and the result is its start.
    it = lowerBound(items + (first - prefixes), static_cast<std::size_t>(last - first), key);
  } else {
    it = lowerBound(items, size, key);
  }
  // The search gives the place where the key would stand, which may hold another key or lie past
  // the end, so equality decides.
  if (it != items + size && it->key == key) return &items[it - items];
  return nullptr;
}

PlistValue* PlistDict::find(std::string_view key) const {
  PlistEntry* entry = findEntry(key);
  return entry != nullptr ? &entry->value : nullptr;
}

// Replaces the value of an existing key or inserts a new one in order. The key is stored as a
// view, so its bytes must live as long as the dictionary. The returned reference is good until the
// next insertion, which may shift or move the entries. Each insertion shifts the entries behind
// it, so building a large dictionary is cheaper through makeDict.
PlistValue& PlistDict::set(Arena& arena, std::string_view key, PlistValue value) {
  // The offset is applied to items to get a pointer that allows writing, since lowerBound returns
  // a const one.
  PlistEntry* it = items + (lowerBound(items, size, key) - items);
  if (it != items + size && it->key == key) {
    it->value = value;
    return it->value;
  }
  // A new key shifts positions, so the index would no longer match the entries; without it
  // findEntry searches the full keys. Replacing a value above keeps the index, because no key
  // moves.
  prefixes = nullptr;
  std::size_t at = static_cast<std::size_t>(it - items);
  if (size == capacity) {
    // Capacities 0 to 3 grow to 8, then 8 to 16 and so on, which keeps the copying per added entry
    // constant on average. The old storage stays in the arena until that is released.
    std::size_t grown = capacity < 4 ? 8 : capacity * 2;
    PlistEntry* moved = arena.allocateArray<PlistEntry>(grown);
    if (size > 0) std::memcpy(static_cast<void*>(moved), items, size * sizeof(PlistEntry));
    items = moved;
    capacity = grown;
  }
  // Opens a gap at the insertion point. The ranges overlap, which memmove allows and memcpy does
  // not. Entries are moved as raw bytes here and elsewhere, so PlistEntry has to stay trivially
  // copyable.
  std::memmove(static_cast<void*>(items + at + 1), items + at, (size - at) * sizeof(PlistEntry));
  items[at] = PlistEntry{key, value};
  ++size;
  return items[at].value;
}

// Appends with the same growth as PlistDict::set. Growing moves the elements, so pointers obtained
// earlier refer to the old storage and no longer see changes.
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

// Turns pairs in reading order into a sorted dictionary in which the last of several equal keys
// wins. For b=1, a=2, b=3 the sorted order is a=2, b=1, b=3; b=1 is skipped because an equal key
// follows, leaving size 2 and capacity 3. Up to kInsertionSortMax pairs are sorted in place, so
// the caller's span may come back reordered; keys keep pointing at the caller's bytes.
PlistDict* makeDict(Arena& arena, std::span<PlistEntry> pairs) {
  auto* dict = arena.allocateArray<PlistDict>(1);
  *dict = PlistDict{};
  const std::size_t n = pairs.size();
  if (n == 0) return dict;
  auto* items = arena.allocateArray<PlistEntry>(n);
  std::size_t out = 0;
  if (n <= kInsertionSortMax) {
    // Stable, so of equal keys the one read last stays last, and that one is kept.
    for (std::size_t k = 1; k < n; ++k) {
      // A pair already in place costs one comparison, so sorted input passes through without any
      // move.
      if (!keyBefore(pairs[k].key, pairs[k - 1].key)) continue;
      const PlistEntry moving = pairs[k];
      std::size_t at = k;
      for (; at > 0 && keyBefore(moving.key, pairs[at - 1].key); --at) pairs[at] = pairs[at - 1];
      pairs[at] = moving;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 1 < n && pairs[k + 1].key == pairs[k].key) continue;
      items[out++] = pairs[k];
    }
  } else {
    // Sorting compact prefixes rather than chasing every key at each
    // comparison; full keys are compared only where prefixes tie.
    std::vector<SortKey, LargeAllocator<SortKey>> order(n);
    bool ascending = true;
    for (std::size_t k = 0; k < n; ++k) {
      order[k] = {keyPrefix(pairs[k].key), k};
      // Equal prefixes count as not ascending, because the full keys may be out of order or
      // duplicates. If every prefix is larger than the one before, the keys are sorted and
      // distinct, and the sort can be left out.
      if (k > 0 && order[k - 1].prefix >= order[k].prefix) ascending = false;
    }
    if (!ascending) {
      std::sort(order.begin(), order.end(), [&pairs](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (keyBefore(pairs[a.index].key, pairs[b.index].key)) return true;
        if (keyBefore(pairs[b.index].key, pairs[a.index].key)) return false;
        // std::sort does not keep equal elements in order; comparing positions puts the pair read
        // last at the end of its group, where the loop below keeps it.
        return a.index < b.index;
      });
    }
    std::uint64_t* prefixes =
        n >= kPrefixIndexMin ? arena.allocateArray<std::uint64_t>(n) : nullptr;
    for (std::size_t k = 0; k < n; ++k) {
      const PlistEntry& pair = pairs[order[k].index];
      // Comparing the prefixes first avoids touching the key bytes for most neighbours.
      if (k + 1 < n && order[k + 1].prefix == order[k].prefix &&
          pairs[order[k + 1].index].key == pair.key) {
        continue;
      }
      // Written at out, not k, so that prefixes and entries stay parallel when duplicates are
      // dropped.
      if (prefixes != nullptr) prefixes[out] = order[k].prefix;
      items[out++] = pair;
    }
    dict->prefixes = prefixes;
  }
  dict->items = items;
  dict->size = out;
  dict->capacity = n;
  return dict;
}

// Copies the elements themselves but not what they point to: nested containers and text stay
// shared with the source.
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

// Makes a new dictionary on each call, so filling one through PlistDict::set does not affect
// another.
PlistValue emptyDict(Arena& arena) { return PlistValue::dict(makeDict(arena, {})); }

std::string_view kindName(PlistKind kind) {
  // Signed and unsigned integers share a name, so the text cannot tell them apart. Without a
  // default label compilers can warn when a new kind is not handled.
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
  return "unknown";
}

// Copies a tree so that its containers are independent of the source; keys, strings and data still
// point at the source's bytes, which must live on. The budget falls by one per value: an array
// holding the same three-element array twice costs 1 + 2 + 3 + 3 = 9, since each reference gets
// its own copy. On false the budget is partly used and `to` may still refer to containers of the
// source, so the result has to be dropped.
bool clonePlist(Arena& arena, const PlistValue& from, PlistValue& to, std::uint64_t& budget) {
  // Each work item copies one container's element list into freshly allocated
  // storage; children that are containers are queued in turn.
  std::vector<PlistValue*> work;
  if (budget == 0) return false;
  --budget;
  to = from;
  // The queued pointers lead to `to` or into storage allocated at its final size, so they stay
  // valid while further containers are copied.
  if (to.kind == PlistKind::Dict || to.kind == PlistKind::Array) work.push_back(&to);
  while (!work.empty()) {
    PlistValue* v = work.back();
    work.pop_back();
    if (v->kind == PlistKind::Dict) {
      const PlistDict* src = v->p.dict;
      // Charged before allocating, so a container that exceeds the budget takes no memory.
      if (src->size > budget) return false;
      budget -= src->size;
      auto* d = arena.allocateArray<PlistDict>(1);
      *d = PlistDict{};
      if (src->size > 0) {
        d->items = arena.allocateArray<PlistEntry>(src->size);
        // Copying entries in order keeps them sorted. The prefix index is not carried over, so
        // lookups in a large copy search by full key.
        std::memcpy(static_cast<void*>(d->items), src->items, src->size * sizeof(PlistEntry));
      }
      d->size = d->capacity = src->size;
      v->p.dict = d;
      for (PlistEntry& e : d->entries()) {
        if (e.value.kind == PlistKind::Dict || e.value.kind == PlistKind::Array) {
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

// Gives the positions of the entries in the order in which their contents lie in memory, so a
// caller can visit them with fewer cache misses: order[k] is the entry to visit as number k.
// Values without outside storage, such as integers, count with the address of their key.
PlistOrder memoryOrder(const PlistEntry* entries, std::size_t size) {
  std::vector<std::pair<std::uintptr_t, std::uint32_t>,
              LargeAllocator<std::pair<std::uintptr_t, std::uint32_t>>>
      at(size);
  for (std::size_t k = 0; k < size; ++k) {
    const PlistValue& v = entries[k].value;
    const bool pointer = v.kind == PlistKind::Dict || v.kind == PlistKind::Array ||
                         v.kind == PlistKind::String || v.kind == PlistKind::Data;
    at[k] = {pointer ? reinterpret_cast<std::uintptr_t>(v.p.bytes)
                     : reinterpret_cast<std::uintptr_t>(entries[k].key.data()),
             static_cast<std::uint32_t>(k)};
  }
  PlistOrder order(size);
  // Entries already laid out in ascending order need no sorting.
  if (std::is_sorted(at.begin(), at.end())) {
    for (std::size_t k = 0; k < size; ++k) order[k] = at[k].second;
    return order;
  }
  sortByAddress(at, [](const std::pair<std::uintptr_t, std::uint32_t>& p) { return p.first; });
  for (std::size_t k = 0; k < size; ++k) order[k] = at[k].second;
  return order;
}

// Compares kinds strictly, so a signed 5 differs from an unsigned 5. The order in which pending
// pairs are taken does not affect the result, as one difference anywhere settles it.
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
        // Entries are matched by position, which works because both dictionaries are sorted and
        // free of duplicates; the order in which keys were added therefore does not matter.
        for (std::size_t k = 0; k < dx.size; ++k) {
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

// Appends two lowercase digits per byte, high half first: 0x3f becomes "3f". The unsigned loop
// variable keeps the shift from giving a negative index for bytes from 0x80 up.
void appendHexBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// Renders a tree as one line of text in which each value ends with a space: a dictionary with the
// signed integer 1 under a prints as {"a"=int:1 } and a trailing space.
std::string describePlist(const PlistValue& root) {
  // Explicit stack of (value, closing text) so deep trees print without recursion.
  std::string out;
  // Either a value to print, with its key if hasKey is set, or, when close is not null, only the
  // text that ends a container. hasKey is separate because an empty key is still printed.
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
        // The stack returns the latest item first, so the closing text goes in before the children
        // and comes out after them and all they contain. The children go in last to first to be
        // printed in order.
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
      case PlistKind::Data:
        out += '<';
        appendHexBytes(out, v.bytesView());
        out += "> ";
        break;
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
