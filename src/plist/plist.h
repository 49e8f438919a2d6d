// The property-list tree. Values are small plain records; every byte they point
// at lives either in the document's source buffer (strings cut out of the input)
// or in an Arena. Nothing in the tree owns memory, so freeing a tree is freeing
// its arena: no destructor walks it, and no depth of nesting can exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/large_memory.h"

namespace fcl {

// Bump allocator for tree nodes and assembled strings. Memory is released only
// when the arena is destroyed.
class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;

  void* allocate(std::size_t bytes, std::size_t align);
  template <class T>
  T* allocateArray(std::size_t count) {
    return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
  }
  // Copies the bytes into the arena and returns a view of the copy.
  std::string_view copy(std::string_view bytes);
  std::size_t bytesReserved() const { return reserved_; }
  // Tells the arena it will likely hold about `bytes`: its next block is made
  // at least that large, so a large document starts on large pages.
  void expect(std::size_t bytes) { expected_ = bytes; }

 private:
  struct Block {
    void* data;
    std::size_t size;
  };
  void release();

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t reserved_ = 0;
  std::size_t expected_ = 0;
};

enum class PlistKind : std::uint8_t {
  None,  // "no value": an empty nested <plist/> in XML
  Dict,
  Array,
  String,
  Data,
  Signed,
  Unsigned,
  Real,
  Bool,
  Date,
  Uid,
};

// A point in time: seconds since 1970-01-01 00:00:00 UTC and the nanoseconds
// within that second (0 to 999 999 999; the seconds are floored).
struct PlistDate {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

struct PlistDict;
struct PlistArray;

struct PlistValue {
  PlistKind kind = PlistKind::None;
  bool singlePrecision = false;  // Real read from a 4-byte binary real
  std::uint32_t nanos = 0;       // Date
  union {
    std::uint64_t u;  // Unsigned, Uid; the bits of Signed
    std::int64_t i;   // Signed; Date seconds
    double r;         // Real
    std::size_t length;  // String, Data
    bool b;           // Bool
  } n{};
  union {
    const char* bytes;  // String, Data
    PlistDict* dict;
    PlistArray* array;
  } p{};

  static PlistValue string(std::string_view bytes);  // refers to the bytes, no copy
  static PlistValue data(std::string_view bytes);    // refers to the bytes, no copy
  static PlistValue signedInt(std::int64_t v);
  static PlistValue unsignedInt(std::uint64_t v);
  static PlistValue real(double v, bool single = false);
  static PlistValue boolean(bool v);
  static PlistValue date(PlistDate d);
  static PlistValue uid(std::uint64_t v);
  static PlistValue dict(PlistDict* d);
  static PlistValue array(PlistArray* a);

  bool isNone() const { return kind == PlistKind::None; }
  // The bytes of a String or Data value; empty for other kinds.
  std::string_view bytesView() const;
  PlistDict* asDict() const { return kind == PlistKind::Dict ? p.dict : nullptr; }
  PlistArray* asArray() const { return kind == PlistKind::Array ? p.array : nullptr; }
  // The string's bytes, or nullptr-like absence: `isString()` first.
  bool isString() const { return kind == PlistKind::String; }
  PlistDate dateValue() const { return {n.i, nanos}; }
};

struct PlistEntry {
  std::string_view key;
  PlistValue value;
};

// A dictionary: entries kept sorted by key (bytes compared as unsigned) and
// unique. Changed in place; growth reallocates inside the arena.
struct PlistDict {
  PlistEntry* items = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  // Large dictionaries made by makeDict also get the keyPrefix of every key,
  // in entry order: a lookup then searches this compact array and touches
  // entries and key bytes only at its end. nullptr when absent; set() drops
  // it when it inserts a key.
  const std::uint64_t* prefixes = nullptr;

  std::span<PlistEntry> entries() const { return {items, size}; }
  PlistValue* find(std::string_view key) const;
  // The entry with `key`, or nullptr.
  PlistEntry* findEntry(std::string_view key) const;
  // Inserts or replaces. The key's bytes must outlive the tree (copy them into
  // the arena first unless they already live there or in the source buffer).
  PlistValue& set(Arena& arena, std::string_view key, PlistValue value);
};

struct PlistArray {
  PlistValue* items = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  std::span<PlistValue> elements() const { return {items, size}; }
  void push(Arena& arena, PlistValue value);
};

// Builds a dictionary from pairs in reading order: sorted by key once, and of
// two equal keys the later pair kept. The pairs are reordered in the process.
PlistDict* makeDict(Arena& arena, std::span<PlistEntry> pairsInReadOrder);
PlistArray* makeArray(Arena& arena, std::span<const PlistValue> elements);
PlistValue emptyDict(Arena& arena);

// How deep dictionaries and arrays may nest in a document that is read. Real
// project files nest fewer than twenty levels; the limit is far beyond that,
// and keeps the readers' memory in proportion to their input however deep a
// hostile document claims to go.
inline constexpr std::size_t kMaxNestingDepth = 500'000;
// The error detail for a document nested deeper than kMaxNestingDepth.
inline constexpr const char* kNestingTooDeep = "nested more than 500000 levels deep";

// The bytewise unsigned ordering of keys.
inline bool keyLess(std::string_view a, std::string_view b) { return a < b; }

// The first eight bytes of a key as a number that orders like the key, shorter
// keys padded with zero bytes: a < b for keys whenever keyPrefix(a) < keyPrefix(b).
std::uint64_t keyPrefix(std::string_view key);

// Kind name as used in the type-mismatch error ("array", "string", "integer",
// "real", "boolean", "date", "data", "UID", "dictionary").
std::string_view kindName(PlistKind kind);

// Deep copy into the arena (containers copied, string bytes shared), walking
// with an explicit worklist. `budget` counts down the values created; the copy
// stops and returns false when it would go below zero.
bool clonePlist(Arena& arena, const PlistValue& from, PlistValue& to, std::uint64_t& budget);

// The indices of `size` dictionary entries in the order of the memory their
// values point at. A large dictionary (the object table) holds values read
// one after another from the source; taken in key order they lie scattered,
// and nearly every one costs a wait on main memory, while in this order the
// memory is read almost in sequence.
using PlistOrder = std::vector<std::uint32_t, LargeAllocator<std::uint32_t>>;
PlistOrder memoryOrder(const PlistEntry* entries, std::size_t size);

// Structural equality, compared without recursion.
bool plistEqual(const PlistValue& a, const PlistValue& b);

// Appends each byte as two lower-case hexadecimal digits.
void appendHexBytes(std::string& out, std::string_view bytes);

// A short readable rendering for test failure messages (not the saved form).
std::string describePlist(const PlistValue& v);

// Whatever bytes a tree points into: the source it was read from and its arena.
// Held in a unique_ptr so views into the source stay valid when moved.
struct PlistStorage {
  std::unique_ptr<FileBytes> source = std::make_unique<FileBytes>();
  Arena arena;
};

}  // namespace fcl
