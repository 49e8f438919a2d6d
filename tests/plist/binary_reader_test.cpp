/*
 * Checks the binary property list reader on documents put together byte by byte with
 * BplistBuilder. The builder numbers objects from 0 in the order they are added, collections refer
 * to those numbers, and build(n) makes object n the top one. Good documents are compared with
 * trees built by hand; bad ones are made with raw objects or by patching a finished document, and
 * must give one exact message. The last tests cover sharing, exponential expansion and very deep
 * nesting.
 */
#include "plist/binary_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/binary_plist_builder.h"

namespace fcl {
namespace {

using testing::BplistBuilder;
using testing::patchFromEnd;
using namespace std::string_literals;

// Errors are compared whole, so the tables below give only the part that follows this prefix.
constexpr std::string_view kPrefix = "plist: error parsing binary property list: ";

// Returns "" when the document reads well. Only the error leaves this function, because the arena
// the value was read into ends with it.
std::string readError(const std::string& doc) {
  Arena arena;
  Result<PlistValue> r = readBinaryPlist(doc, arena);
  return r.error;
}

// The value must be a dictionary, since the result of asDict() is used directly. A missing key
// gives a default PlistValue.
PlistValue entry(const PlistValue& dict, std::string_view key) {
  const PlistValue* v = dict.asDict()->find(key);
  return v != nullptr ? *v : PlistValue{};
}

TEST(BinaryReader, EveryKindComesBackAsBuilt) {
  BplistBuilder b;
  std::vector<std::uint64_t> keys, values;
  // Adds the key object and records both numbers at the same index, which is how b.dict pairs
  // them. The value object already exists by then, as the argument is evaluated before the call.
  auto put = [&](const char* key, std::uint64_t value) {
    keys.push_back(b.ascii(key));
    values.push_back(value);
  };
  put("ascii", b.ascii("plain \xc3\xa9"));  // bytes are kept as they stand
  // Four UTF-16 units, the last two a surrogate pair, must become 2 + 3 + 4 = 9 bytes of UTF-8.
  put("utf16", b.utf16(u"\u00e9\u20ac\U0001F600"));
  // The unpaired surrogate is expected as U+FFFD, the bytes EF BF BD. The literal is split so that
  // "b" is not taken as one more hexadecimal digit.
  put("lone surrogate", b.utf16(u"a\xD800" "b"));
  // The count does not fit the low half of the marker byte, so it follows as an integer object.
  put("long", b.ascii("a string longer than fifteen bytes"));
  put("empty", b.ascii(""));
  put("data", b.data(std::string("\x00\xff", 2)));
  // The first argument is the power of two of the width: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
  // Integers of 1, 2 and 4 bytes are unsigned, so 0xff is 255 and not -1.
  put("u1", b.integer(0, "\xff"));
  put("u2", b.integer(1, "\x01\x00"s));
  put("u4", b.integer(2, std::string("\x80\x00\x00\x00", 4)));
  put("u8", b.integer(3, std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8)));
  // Eight-byte integers are signed: this one is -5, while 0x7fff... above stays positive.
  put("s8", b.integer(3, std::string("\xff\xff\xff\xff\xff\xff\xff\xfb", 8)));
  // A high half of all ones makes the 16-byte number negative, here -2.
  put("s16", b.integer(4, std::string(8, '\xff') + std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8)));
  // The high half is 1, not 0, yet the expected value is UINT64_MAX - 1: the reader keeps just the
  // low 64 bits of such a number.
  put("u16", b.integer(4, std::string(7, '\0') + "\x01" + std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8)));
  put("real", b.real(-2.5));
  put("float", b.real32(0.25f));
  put("true", b.boolean(true));
  put("false", b.boolean(false));
  put("date", b.date(-1.25));
  put("uid1", b.uid(7, 1));
  put("uid16", b.uid(0x0102030405060708, 16));
  std::vector<std::uint64_t> many;
  // Twenty elements, so that a collection, too, needs its count in a separate integer.
  for (int k = 0; k < 20; ++k) many.push_back(b.boolean(k % 2 == 0));
  put("array", b.array(many));
  std::uint64_t top = b.dict(keys, values);
  std::string doc = b.build(top);

  Arena arena;
  Result<PlistValue> r = readBinaryPlist(doc, arena);
  ASSERT_EQ("", r.error);

  // The expected tree has its own arena and shares nothing with the one that was read, so
  // plistEqual must compare contents.
  Arena want;
  std::vector<PlistValue> bools;
  for (int k = 0; k < 20; ++k) bools.push_back(PlistValue::boolean(k % 2 == 0));
  std::vector<PlistEntry> pairs{
      {"ascii", PlistValue::string("plain \xc3\xa9")},
      {"utf16", PlistValue::string("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")},
      {"lone surrogate", PlistValue::string("a\xef\xbf\xbd" "b")},
      {"long", PlistValue::string("a string longer than fifteen bytes")},
      {"empty", PlistValue::string("")},
      {"data", PlistValue::data(std::string_view("\x00\xff", 2))},
      {"u1", PlistValue::unsignedInt(255)},
      {"u2", PlistValue::unsignedInt(256)},
      {"u4", PlistValue::unsignedInt(0x80000000u)},
      {"u8", PlistValue::unsignedInt(INT64_MAX)},
      {"s8", PlistValue::signedInt(-5)},
      {"s16", PlistValue::signedInt(-2)},
      {"u16", PlistValue::unsignedInt(UINT64_MAX - 1)},
      {"real", PlistValue::real(-2.5)},
      {"float", PlistValue::real(0.25, true)},
      {"true", PlistValue::boolean(true)},
      {"false", PlistValue::boolean(false)},
      {"date", PlistValue::date({978307200 - 2, 750'000'000})},
      {"uid1", PlistValue::uid(7)},
      {"uid16", PlistValue::uid(0x0102030405060708)},
      {"array", PlistValue::array(makeArray(want, bools))},
  };
  PlistValue expected = PlistValue::dict(makeDict(want, pairs));
  EXPECT_TRUE(plistEqual(expected, r.value)) << describePlist(r.value);
}

TEST(BinaryReader, VersionsWidthsAndScalarTop) {
  struct Case {
    const char* name;
    // Changes the builder's settings before any object is added.
    std::function<void(BplistBuilder&)> setUp;
  };
  const Case cases[] = {
      {"version 01", [](BplistBuilder& b) { b.version = "01"; }},
      {"8-byte references", [](BplistBuilder& b) { b.refWidth = 8; }},
      {"16-byte references", [](BplistBuilder& b) { b.refWidth = 16; }},
      {"3-byte references and offsets", [](BplistBuilder& b) { b.refWidth = b.offsetWidth = 3; }},
      {"1-byte offsets", [](BplistBuilder& b) { b.offsetWidth = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BplistBuilder b;
    c.setUp(b);
    // A braced list is evaluated from left to right, so the string is object 0, the boolean object
    // 1 and the array object 2.
    std::uint64_t top = b.array({b.ascii("x"), b.boolean(true)});
    std::string doc = b.build(top);
    Arena arena;
    Result<PlistValue> r = readBinaryPlist(doc, arena);
    ASSERT_EQ("", r.error);
    EXPECT_EQ("(\"x\" true ) ", describePlist(r.value));
  }

  BplistBuilder b;
  // The top object need not be a collection.
  std::string doc = b.build(b.ascii("only a string"));
  Arena arena;
  Result<PlistValue> r = readBinaryPlist(doc, arena);
  ASSERT_EQ("", r.error);
  EXPECT_EQ("only a string", r.value.bytesView());
}

// A document of two objects: the array ("x") at 0x8, the string at 0xa; the
// offset table at 0xc with 1-byte entries, the trailer at 0xe.
std::string smallDocument() {
  BplistBuilder b;
  b.offsetWidth = 1;
  // Written as a raw marker so that the array comes first and can refer to object 1, which is
  // added only afterwards.
  b.add(BplistBuilder::marker(0xA, 1), {1});
  b.ascii("x");
  return b.build(0);
}

// The fraction of a second is cut to whole nanoseconds, so an instant just
// before a second never lands in the next one.
TEST(BinaryReader, DateFractionsAreCutNotRounded) {
  struct Case {
    double since2001;
    PlistDate want;
  };
  // The whole second is found by rounding down, also before 2001: -1.25 becomes second -2 plus
  // 0.75, that is 978307198 and 750'000'000. For 0.99999999997 the fraction is 999'999'999.97 ns;
  // rounding it would give a full second.
  const Case cases[] = {
      {0.99999999997, {978307200, 999'999'999}},
      {-1e-10, {978307199, 999'999'999}},
      {-1.25, {978307198, 750'000'000}},
      {86400.5, {978393600, 500'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since2001);
    BplistBuilder b;
    std::string doc = b.build(b.date(c.since2001));
    Arena arena;
    Result<PlistValue> r = readBinaryPlist(doc, arena);
    ASSERT_EQ("", r.error);
    ASSERT_EQ(PlistKind::Date, r.value.kind);
    EXPECT_EQ(c.want.seconds, r.value.dateValue().seconds);
    EXPECT_EQ(c.want.nanos, r.value.dateValue().nanos);
  }
}

TEST(BinaryReader, HeaderAndTrailerChecksInOrder) {
  using testing::kTrailerObjectCount;
  using testing::kTrailerOffsetWidth;
  using testing::kTrailerRefWidth;
  using testing::kTrailerTableOffset;
  using testing::kTrailerTopObject;
  struct Case {
    const char* want;
    std::function<void(std::string&)> change;
  };
  // Sizes here follow from smallDocument(): 39 bytes are one fewer than the 8-byte header and
  // 32-byte trailer need. The table starts at 0xc and the trailer at 0xe, so two 1-byte entries
  // fit exactly. One object ends the table at 0xd and leaves a gap, while three end it at 0xf,
  // inside the trailer.
  const Case cases[] = {
      {"not enough data", [](std::string& d) { d = d.substr(0, 39); }},
      {"incomprehensible magic", [](std::string& d) { d[5] = 'X'; }},
      {"unexpected version 2", [](std::string& d) { d[7] = '2'; }},
      {"unexpected version 10", [](std::string& d) { d[6] = '1'; }},
      {"invalid version digits \"0a\"", [](std::string& d) { d[7] = 'a'; }},
      {"offset table beyond beginning of trailer (0xe, trailer@0xe)",
       [](std::string& d) { patchFromEnd(d, kTrailerTableOffset, 0xe, 8); }},
      {"offset table beyond beginning of trailer (0xffffffffffffffff, trailer@0xe)",
       [](std::string& d) { patchFromEnd(d, kTrailerTableOffset, UINT64_MAX, 8); }},
      {"offset table begins inside header (0x8)",
       [](std::string& d) { patchFromEnd(d, kTrailerTableOffset, 8, 8); }},
      {"garbage between offset table and trailer",
       [](std::string& d) { patchFromEnd(d, kTrailerObjectCount, 1, 8); }},
      {"garbage between offset table and trailer",
       [](std::string& d) { patchFromEnd(d, kTrailerOffsetWidth, 0, 1); }},
      {"offset table isn't long enough to address every object",
       [](std::string& d) { patchFromEnd(d, kTrailerObjectCount, 3, 8); }},
      // 2^63 entries of 2 bytes wrap to 0 in 64-bit arithmetic.
      {"offset table isn't long enough to address every object",
       [](std::string& d) {
         // Taken as 0, the wrapped product would end the table at 0xc, before the trailer, and
         // give the "garbage" message instead.
         patchFromEnd(d, kTrailerOffsetWidth, 2, 1);
         patchFromEnd(d, kTrailerObjectCount, std::uint64_t{1} << 63, 8);
       }},
      {"more objects (2) than object ref size (0 bytes) can support",
       [](std::string& d) { patchFromEnd(d, kTrailerRefWidth, 0, 1); }},
      {"top object #2 is out of range (only 2 exist)",
       [](std::string& d) { patchFromEnd(d, kTrailerTopObject, 2, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string doc = smallDocument();
    // Each case starts from a fresh document known to read well, so the error can come only from
    // the change.
    ASSERT_EQ("", readError(doc));
    c.change(doc);
    EXPECT_EQ(std::string(kPrefix) + c.want, readError(doc));
  }
}

TEST(BinaryReader, WidthChecksNeedEnoughObjectsOrAFarTable) {
  BplistBuilder many;
  // One byte can number objects 0 to 255, but the reader already refuses a count of 256 at that
  // width.
  for (int k = 0; k < 256; ++k) many.boolean(true);
  EXPECT_EQ(std::string(kPrefix) + "more objects (256) than object ref size (1 bytes) can support",
            readError(many.build(0)));
  // The same builder is built again with only the width changed, so the width alone decides
  // between error and success.
  many.refWidth = 2;
  EXPECT_EQ("", readError(many.build(0)));

  BplistBuilder far;
  far.offsetWidth = 1;
  // The only object starts at 0x8, which fits a 1-byte entry. The string pushes the table beyond
  // 0xff, and that is enough for the refusal.
  far.ascii(std::string(300, 'a'));
  EXPECT_EQ(std::string(kPrefix) + "offset size isn't big enough to address entire file",
            readError(far.build(0)));
}

TEST(BinaryReader, ObjectErrors) {
  struct Case {
    const char* want;
    std::string object;  // the top object, alone at 0x8 unless it refers to others
    std::vector<std::uint64_t> refs;
  };
  // Just the marker and its count of 1000, with no characters after it, hence "max is 0".
  const std::string longCount = BplistBuilder::marker(5, 1000).substr(0, 10);
  // The object is the last thing before the offset table, so its length sets the limits in the
  // messages: "\x43\x00\x00" promises 3 bytes and has 2. UTF-16 counts are in units of 2 bytes, so
  // "\x61\x00" needs 2 and has 1. A count of 2^63 units is 2^64 bytes, one more than 64 bits hold,
  // and must be reported unwrapped. "\xd1" needs two references, a key and a value, but has one.
  const Case cases[] = {
      {"unexpected atom 0x00 at offset 0x8", "\x00"s, {}},
      {"unexpected atom 0x0f at offset 0x8", "\x0f"s, {}},
      {"unexpected atom 0x70 at offset 0x8", "\x70"s, {}},
      {"unexpected atom 0xc1 at offset 0x8", "\xc1\x00"s, {0}},
      {"unexpected atom 0x23 at offset 0x9", "\x4f\x23"s, {}},  // a count must be an integer
      {"illegal integer size", "\x15"s, {}},
      {"illegal integer size", "\x82\x00\x00\x00"s, {}},  // a 3-byte UID
      {"illegal integer size", "\x5f\x15"s, {}},
      {"illegal float size", "\x21\x00\x00"s, {}},
      {"illegal float size", "\x24"s, {}},
      {"integer@0x8 extends beyond the offset table at 0xb", "\x13\x00\x00"s, {}},
      {"date@0x8 extends beyond the offset table at 0x9", "\x33"s, {}},
      {"date@0x8 is out of range", "\x33\x7f\xf8\x00\x00\x00\x00\x00\x00"s, {}},  // NaN
      {"data@0x8 too long (3 bytes, max is 2)", "\x43\x00\x00"s, {}},
      {"ascii string@0x8 too long (1000 bytes, max is 0)", longCount, {}},
      {"utf16 string@0x8 too long (2 bytes, max is 1)", "\x61\x00"s, {}},
      {"utf16 string@0x8 too long (18446744073709551616 bytes, max is 0)",
       "\x6f\x13\x80\x00\x00\x00\x00\x00\x00\x00"s, {}},
      {"list@0x8 length (2) puts its end beyond the offset table at 0xa", "\xa2"s, {0}},
      {"list@0x8 length (1) puts its end beyond the offset table at 0xa", "\xd1"s, {0}},
      {"invalid object#5 (max 1)", "\xa1"s, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    BplistBuilder b;
    b.add(c.object, c.refs);
    EXPECT_EQ(std::string(kPrefix) + c.want, readError(b.build(0)));
  }
}

TEST(BinaryReader, KeyIndexOffsetsAndSelfReference) {
  BplistBuilder keys;  // dictionary at 0x8 with entries "a" -> 1 and 1 -> "a"
  // The references list all keys first and then all values: keys 1 and 2, values 2 and 1. The
  // index in the message counts from 0.
  keys.add("\xd2", {1, 2, 2, 1});
  keys.ascii("a");
  keys.integer(0, "\x01");
  EXPECT_EQ(std::string(kPrefix) + "dictionary@0x8 contains non-string key at index 1",
            readError(keys.build(0)));

  BplistBuilder beyond;
  // Object 1 does not exist yet; a reference is only a number, resolved when the document is read.
  beyond.array({1});
  beyond.boolean(true);
  std::string doc = beyond.build(0);
  // Entry 1 of the table points at the table itself (0xb).
  doc[beyond.tableOffset + 7] = static_cast<char>(beyond.tableOffset);
  EXPECT_EQ(std::string(kPrefix) +
                "object#1 starts beyond beginning of object table (0xb, table@0xb)",
            readError(doc));

  // Array at 0x8 holds the array at 0xa, which holds the one at 0x8 again.
  BplistBuilder cycle;
  // The message gives the whole path by offset, from the first visit to the repeated one.
  cycle.add("\xa1", {1});
  cycle.add("\xa1", {0});
  EXPECT_EQ(std::string(kPrefix) +
                "self-referential collection@0x8 (0x8 > 0xa > 0x8) cannot be deserialized",
            readError(cycle.build(0)));

  // Two table entries for one dictionary that contains itself: met again by offset.
  BplistBuilder alias;
  alias.add("\xd1", {2, 1});
  // An object without bytes still gets a table entry. That entry is then pointed at 0x8, so number
  // 1 is the dictionary under a second number, and a check by object number alone would miss the
  // first repetition.
  alias.add("");
  alias.ascii("k");
  std::string aliased = alias.build(0);
  aliased[alias.tableOffset + 7] = '\x08';
  EXPECT_EQ(std::string(kPrefix) +
                "self-referential collection@0x8 (0x8 > 0x8) cannot be deserialized",
            readError(aliased));
}

TEST(BinaryReader, SharedObjectsBecomeIndependentValues) {
  BplistBuilder b;
  std::uint64_t k = b.ascii("k");
  std::uint64_t shared = b.dict({k}, {b.ascii("v")});
  // The shared dictionary appears twice, and "k" serves both as its key and as an array element.
  std::uint64_t top = b.array({shared, shared, k});
  std::string doc = b.build(top);
  Arena arena;
  Result<PlistValue> r = readBinaryPlist(doc, arena);
  ASSERT_EQ("", r.error);
  PlistArray& items = *r.value.asArray();
  ASSERT_EQ(3u, items.size);
  EXPECT_TRUE(plistEqual(items.items[0], items.items[1]));
  // Changing the first copy must leave the second alone, so the reader has to build a separate
  // dictionary for each reference.
  items.items[0].asDict()->set(arena, "k", PlistValue::string("changed"));
  EXPECT_EQ("v", entry(items.items[1], "k").bytesView());
  EXPECT_EQ("k", items.items[2].bytesView());
}

TEST(BinaryReader, ExpansionBombStopsAtTheValueBudget) {
  // Each array holds the previous one twice: 2^65 values from under 300 bytes.
  BplistBuilder b;
  b.array({});
  // Level k holds twice the values of level k - 1 and itself: 1, 3, 7 and so on, up to 2^65 - 1 at
  // level 64.
  for (std::uint64_t k = 1; k <= 64; ++k) b.array({k - 1, k - 1});
  std::string doc = b.build(64);
  // The limit grows with the input, so a large honest document is not refused for its size, while
  // repeated sharing soon passes it.
  const std::uint64_t limit = kBinaryValueBudgetBase + kBinaryValuesPerInputByte * doc.size();
  Arena arena;
  Result<PlistValue> r = readBinaryPlist(doc, arena);
  EXPECT_EQ(std::string(kPrefix) + "document expands to more than " + std::to_string(limit) +
                " values",
            r.error);
  // What was built before the stop stays within the budget's worth of values.
  EXPECT_LT(arena.bytesReserved(), limit * 4 * sizeof(PlistValue));
}

TEST(BinaryReader, DeepNestingNeedsNoRecursion) {
  constexpr std::uint64_t kDepth = 200'000;
  BplistBuilder b;
  // With the leaf there are 200,001 objects, more than 2-byte references can number.
  b.refWidth = 4;
  b.ascii("leaf");
  // Array k holds object k - 1, which makes the last one the outermost.
  for (std::uint64_t k = 1; k <= kDepth; ++k) b.array({k - 1});
  std::string doc = b.build(kDepth);
  Arena arena;
  Result<PlistValue> r = readBinaryPlist(doc, arena);
  ASSERT_EQ("", r.error);
  const PlistValue* v = &r.value;
  std::uint64_t depth = 0;
  // Walks down in a loop, since the test must not recurse either. It ends at the leaf, for which
  // asArray() is null.
  while (v->asArray() != nullptr && v->asArray()->size == 1) {
    v = &v->asArray()->items[0];
    ++depth;
  }
  EXPECT_EQ(kDepth, depth);
  EXPECT_EQ("leaf", v->bytesView());
}

}  // namespace
}  // namespace fcl
