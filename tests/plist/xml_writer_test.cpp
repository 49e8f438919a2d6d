/*
 * Writes value trees with writeXmlPlist and compares the exact bytes, since the output has one
 * fixed form with no indentation, sorted keys and escaped text. Trees are built in an Arena,
 * mostly through TreeBuilder, and leave through a ByteSink, whose write returns an empty string
 * for success or a message that ends the writing. render collects a whole document and body takes
 * the frame off, so the tables need not repeat it. Other sinks keep just the two ends of a very
 * long document or fail on purpose. xmlPlistLength is held to the size of what render gives.
 */
#include "plist/xml_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "plist/plist_reader.h"
#include "support/corpus.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::TreeBuilder;

// The frame has two line feeds, after the declaration and after the document type; the root's
// content follows its start tag directly.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">";
constexpr std::string_view kTail = "</plist>";
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// Besides the text it keeps the size of each write in order, which the streaming test needs to see
// where the writer cut.
struct StringSink : ByteSink {
  std::string text;
  std::vector<std::size_t> pieces;
  std::string write(std::string_view bytes) override {
    text.append(bytes);
    pieces.push_back(bytes.size());
    return {};
  }
};

// EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failure
// the part already written is still returned.
std::string render(const PlistValue& root) {
  StringSink sink;
  EXPECT_EQ("", writeXmlPlist(sink, root));
  return sink.text;
}

// What stands between the root start and end tags.
std::string body(const PlistValue& root) {
  std::string doc = render(root);
  // The length is tested first: for a very short document doc.size() - kTail.size() would wrap
  // around and substr would throw.
  if (doc.size() < kHead.size() + kTail.size() || doc.substr(0, kHead.size()) != kHead ||
      doc.substr(doc.size() - kTail.size()) != kTail) {
    ADD_FAILURE() << "not framed as a property list: " << doc;
    return doc;
  }
  return doc.substr(kHead.size(), doc.size() - kHead.size() - kTail.size());
}

// Line feeds inside keys and strings leave as character references, so the second tree still shows
// only the two of the frame.
TEST(XmlWriter, FramesTheDocumentWithExactlyTwoLineFeeds) {
  Arena arena;
  TreeBuilder t{arena};
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
      "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
      "version=\"1.0\"><dict></dict></plist>",
      render(t.dict({})));
  std::string doc = render(t.dict({{"a\nb", t.array({t.str("line\nfeed\r\n"), t.str("\n")})}}));
  EXPECT_EQ(2, std::count(doc.begin(), doc.end(), '\n'));
  EXPECT_NE('\n', doc.back());
}

TEST(XmlWriter, WritesEveryKind) {
  struct Case {
    const char* name;
    PlistValue (*value)(const TreeBuilder&);
    const char* want;
  };
  // Empty strings and data close themselves, whereas empty dictionaries and arrays keep both tags.
  // None has no XML form: it gives nothing at the root, takes its key along in a dictionary and
  // leaves no gap in an array. A UID becomes a dictionary with the single key CF$UID, which the
  // reader turns back. The bytes FB FF 00 10 encode to +/8AEA==; their length 4 is passed because
  // the zero byte would otherwise end the text after two.
  const Case cases[] = {
      {"string", [](const TreeBuilder& t) { return t.str("abc"); }, "<string>abc</string>"},
      {"empty string", [](const TreeBuilder& t) { return t.str(""); }, "<string/>"},
      {"data", [](const TreeBuilder& t) { return t.data("Man"); }, "<data>TWFu</data>"},
      {"data one pad", [](const TreeBuilder& t) { return t.data("Ma"); }, "<data>TWE=</data>"},
      {"data two pads", [](const TreeBuilder& t) { return t.data("M"); }, "<data>TQ==</data>"},
      {"data high bytes",
       [](const TreeBuilder& t) { return t.data(std::string_view("\xFB\xFF\x00\x10", 4)); },
       "<data>+/8AEA==</data>"},
      {"empty data", [](const TreeBuilder& t) { return t.data(""); }, "<data/>"},
      {"empty dict", [](const TreeBuilder& t) { return t.dict({}); }, "<dict></dict>"},
      {"empty array", [](const TreeBuilder& t) { return t.array({}); }, "<array></array>"},
      {"array",
       [](const TreeBuilder& t) {
         return t.array({t.str("x"), t.array({})});
       },
       "<array><string>x</string><array></array></array>"},
      {"signed", [](const TreeBuilder&) { return PlistValue::signedInt(-5); },
       "<integer>-5</integer>"},
      {"signed minimum",
       [](const TreeBuilder&) {
         // The minimum has no positive counterpart in 64 bits, so negating it before printing the
         // digits would overflow.
         return PlistValue::signedInt(std::numeric_limits<std::int64_t>::min());
       },
       "<integer>-9223372036854775808</integer>"},
      {"unsigned zero", [](const TreeBuilder&) { return PlistValue::unsignedInt(0); },
       "<integer>0</integer>"},
      {"unsigned maximum",
       [](const TreeBuilder&) {
         return PlistValue::unsignedInt(std::numeric_limits<std::uint64_t>::max());
       },
       "<integer>18446744073709551615</integer>"},
      {"true", [](const TreeBuilder&) { return PlistValue::boolean(true); }, "<true/>"},
      {"false", [](const TreeBuilder&) { return PlistValue::boolean(false); }, "<false/>"},
      {"uid", [](const TreeBuilder&) { return PlistValue::uid(7); },
       "<dict><key>CF$UID</key><integer>7</integer></dict>"},
      {"none at the root", [](const TreeBuilder&) { return PlistValue{}; }, ""},
      {"none left out",
       [](const TreeBuilder& t) {
         return t.dict(
             {{"gone", PlistValue{}}, {"kept", t.array({PlistValue{}, t.str("x"), PlistValue{}})}});
       },
       "<dict><key>kept</key><array><string>x</string></array></dict>"},
      {"only none",
       [](const TreeBuilder& t) {
         return t.dict({{"gone", PlistValue{}}});
       },
       "<dict></dict>"},
      {"escaped key, empty key",
       [](const TreeBuilder& t) {
         return t.dict({{"a&b", t.str("")}, {"", t.dict({})}});
       },
       "<dict><key/><dict></dict><key>a&amp;b</key><string/></dict>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    EXPECT_EQ(c.want, body(c.value(TreeBuilder{arena})));
  }
}

TEST(XmlWriter, EscapesTextAndReplacesWhatIsNotXmlOrNotUtf8) {
  struct Case {
    std::string_view in;
    std::string want;
  };
  const std::string r(kFffd);
  // Where UTF-8 is broken, each byte that fits no valid sequence gives one replacement, so the
  // surrogate ED A0 80 gives three. EF BF BE is valid UTF-8 for U+FFFE, which XML does not allow,
  // and gives one for its three bytes. Tab, line feed and carriage return have references, the
  // other control characters tried below 0x20 are replaced, and 7F passes through. An ampersand is
  // escaped even where it seems to start a reference.
  const Case cases[] = {
      {"line\nfeed\ttab\"quote&amp", "line&#xA;feed&#x9;tab&#34;quote&amp;amp"},
      {"'<>\r", "&#39;&lt;&gt;&#xD;"},
      {"a\x01z", "a" + r + "z"},
      {std::string_view("\x00\x0B\x0C\x1F\x7F", 5), r + r + r + r + "\x7F"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", r + "|" + r + "|" + r},
      {"\xC0\x80", r + r},                       // overlong NUL
      {"\xE0\x80\xAF", r + r + r},               // overlong "/"
      {"\xED\xA0\x80", r + r + r},               // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
      {"x\xE2\x82", "x" + r + r},                // cut short at the end
      {"\xE2\x82y", r + r + "y"},                // cut short before ASCII
      {"\x80\xBF\xF8\xFF", r + r + r + r},       // stray and never-valid bytes
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
    Arena arena;
    TreeBuilder t{arena};
    // Each row is tried both as a string and as a key, since the same rules hold for the two.
    EXPECT_EQ("<string>" + c.want + "</string>", body(t.str(c.in)));
    EXPECT_EQ("<dict><key>" + c.want + "</key><true/></dict>",
              body(t.dict({{c.in, PlistValue::boolean(true)}})));
  }
}

TEST(XmlWriter, EscapesTheSameWhereverTheCharacterFallsInALongString) {
  // Long strings are scanned a word at a time; every position relative to a
  // word, and the bytes next to the special ones, must come out as one at a time.
  struct Case {
    std::string_view in;
    std::string want;
  };
  const std::string r(kFffd);
  // The plain characters border the special ones in ASCII: in hex, % is 25 and ( is 28, around &
  // 26 and ' 27, while ; 3B, = 3D and ? 3F surround the angle brackets 3C and 3E. A word-wide test
  // that is off by one would show up on them.
  const Case cases[] = {
      {"\"", "&#34;"}, {"'", "&#39;"}, {"&", "&amp;"}, {"<", "&lt;"},        {">", "&gt;"},
      {"=", "="},      {"%", "%"},     {"(", "("},     {";", ";"},           {"?", "?"},
      {"\t", "&#x9;"}, {"\n", "&#xA;"}, {"\r", "&#xD;"}, {"\x01", r},          {"\x1F", r},
      {" ", " "},      {"\x7F", "\x7F"}, {"\xFF", r},    {"\xC3\xA9", "\xC3\xA9"},
      {"\xEF\xBF\xBF", r}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    // The filler is 17 bytes in all, so a one-byte character makes 18. With words of eight bytes
    // counted from the head, places 0 to 15 cover each offset of two words, and 16 and 17 fall in
    // the rest after them.
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(::testing::PrintToString(std::string(c.in)) + " at " + std::to_string(at));
      const std::string in = std::string(at, 'a') + std::string(c.in) + std::string(17 - at, 'b');
      Arena arena;
      TreeBuilder t{arena};
      PlistValue root = t.dict({{in, t.str(in)}});
      const std::string want = std::string(at, 'a') + c.want + std::string(17 - at, 'b');
      EXPECT_EQ("<dict><key>" + want + "</key><string>" + want + "</string></dict>", body(root));
      EXPECT_EQ(render(root).size(), xmlPlistLength(root));
    }
  }
}

TEST(XmlWriter, LengthIsTheLengthOfTheRenderedDocument) {
  Arena arena;
  TreeBuilder t{arena};
  // Brings together what the length has to get right: characters that grow by different amounts,
  // base64 of 0 to 4 bytes with each padding, numbers of varied width, and none values, which must
  // add neither element nor key.
  const PlistValue kinds = t.dict({
      {"string", t.str("a\"b'c&d<e>f\tg\nh\ri\x01j\xFFk\xEF\xBF\xBEl\xC3\xA9")},
      {"empty", t.str("")},
      {"data", t.array({t.data(""), t.data("M"), t.data("Ma"), t.data("Man"), t.data("Many")})},
      {"numbers", t.array({PlistValue::signedInt(-5), PlistValue::unsignedInt(0),
                           PlistValue::unsignedInt(std::numeric_limits<std::uint64_t>::max()),
                           PlistValue::real(0.1, true), PlistValue::real(1e300),
                           PlistValue::real(std::nan("")), PlistValue::uid(7)})},
      {"other", t.array({PlistValue::boolean(true), PlistValue::boolean(false),
                         PlistValue::date({-62135596800, 5}), PlistValue{}, t.dict({}),
                         t.array({})})},
      {"gone", PlistValue{}},
      {"", t.dict({{"&", t.str("x")}})},
  });
  EXPECT_EQ(render(kinds).size(), xmlPlistLength(kinds));
  EXPECT_EQ(render(PlistValue{}).size(), xmlPlistLength(PlistValue{}));

  FCL_SKIP_WITHOUT_CORPUS();
  for (const auto& entry : std::filesystem::directory_iterator(FCL_CORPUS_DIR)) {
    if (entry.path().extension() != ".pbxproj") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // rfind with start 0 can match only at the first byte, so this is a prefix test that does not
    // search the file.
    if (bytes.rfind("<?xml", 0) == 0) continue;  // the text files are the varied ones
    Arena corpusArena;
    Result<PlistValue> root = readPropertyList(bytes, corpusArena);
    ASSERT_TRUE(root.ok()) << root.error;
    EXPECT_EQ(render(root.value).size(), xmlPlistLength(root.value));
  }
}

TEST(XmlWriter, RealRule) {
  struct Case {
    double value;
    const char* want;
  };
  // Digits are the fewest that read back as the same double, so 0.1f widened needs
  // 0.10000000149011612 while 0.1 stays 0.1. Decimal exponents from -4 to 5 are written out:
  // 123456.7 and 0.0001 stay plain, but 1234567.5 has exponent 6 and becomes 1.2345675e+06. The
  // exponent carries a sign and at least two digits, and negative zero keeps its minus.
  const Case cases[] = {
      {3, "3"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {100000, "100000"},
      {123456.7, "123456.7"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e6, "1e+06"},
      {1234567.5, "1.2345675e+06"},
      {-1e6, "-1e+06"},
      {1e-5, "1e-05"},
      {0.1, "0.1"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(std::string("<real>") + c.want + "</real>", body(PlistValue::real(c.value)));
  }
  // A single-precision value is written from its widened bits like any other.
  EXPECT_EQ("<real>0.10000000149011612</real>",
            body(PlistValue::real(static_cast<double>(0.1f), true)));
}

TEST(XmlWriter, DatesInUtcWholeSeconds) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* want;
  };
  // The nanoseconds run forward from the second, so leaving them out moves toward the past: second
  // -1 plus half a second prints as 23:59:59, not as 1970. Years have at least four digits, more
  // past 9999, and a minus in front when negative. Year 0 exists and is a leap year, 366 days
  // before year 1. The two ends of int64 demand calendar arithmetic that does not overflow on the
  // way.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {951868799, 999'999'999, "2000-02-29T23:59:59Z"},   // the fraction never rounds up
      {1714972089, 750'000'000, "2024-05-06T05:08:09Z"},  // read as 07:08:09.75+02:00
      {-1, 500'000'000, "1969-12-31T23:59:59Z"},          // half a second before 1970
      {253402300799, 0, "9999-12-31T23:59:59Z"},
      {253402300800, 0, "10000-01-01T00:00:00Z"},
      {-62135596800, 0, "0001-01-01T00:00:00Z"},
      {-62167219200, 0, "0000-01-01T00:00:00Z"},
      {-62198755200, 0, "-0001-01-01T00:00:00Z"},
      {std::numeric_limits<std::int64_t>::max(), 0, "292277026596-12-04T15:30:07Z"},
      {std::numeric_limits<std::int64_t>::min(), 0, "-292277022657-01-27T08:29:52Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(std::string("<date>") + c.want + "</date>",
              body(PlistValue::date({c.seconds, c.nanos})));
  }
}

TEST(XmlWriter, KeysInUnsignedByteOrderHoweverTheDictionaryWasBuilt) {
  Arena arena;
  TreeBuilder t{arena};
  // A prefix sorts before the longer key, and bytes compare as unsigned: empty, B, a, ab, then the
  // key that starts with C3. As a signed char C3 would be negative and come ahead of B.
  const char* want =
      "<dict><key/><string>0</string><key>B</key><string>1</string><key>a</key><string>2</string>"
      "<key>ab</key><string>3</string><key>\xC3\xA9</key><string>4</string></dict>";
  // makeDict sorts pairs given in any order...
  EXPECT_EQ(want, body(t.dict({{"\xC3\xA9", t.str("4")},
                               {"ab", t.str("3")},
                               {"B", t.str("1")},
                               {"", t.str("0")},
                               {"a", t.str("2")}})));
  // ...and set inserts in place.
  PlistValue built = t.dict({});
  // The first pair spells out its type, which fixes the element type for the braced ones after it.
  // The inserts land at the end, the front and in the middle.
  for (auto [k, v] : {std::pair{"a", "2"}, {"\xC3\xA9", "4"}, {"", "0"}, {"ab", "3"}, {"B", "1"}}) {
    built.asDict()->set(arena, k, t.str(v));
  }
  EXPECT_EQ(want, body(built));
}

// Records the length and the two ends of a document without keeping it whole.
struct EndsSink : ByteSink {
  std::uint64_t length = 0;
  std::string head;
  std::string tail;
  std::string write(std::string_view bytes) override {
    length += bytes.size();
    // head takes only what still fits, while tail grows by the whole piece and is then cut at the
    // front: 64 kept bytes and a piece of 4096 make 4160, of which the first 4096 go.
    if (head.size() < 256) head.append(bytes.substr(0, 256 - head.size()));
    tail.append(bytes);
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    return {};
  }
};

TEST(XmlWriter, DeepNestingIsWrittenWithoutRecursion) {
  constexpr int kDepth = 1'000'000;
  Arena arena;
  PlistValue v = PlistValue::string("leaf");
  // Wraps v from the inside out, an array on even steps and a dictionary on odd ones, so the
  // innermost container is an array and the outermost a dictionary. Each round relies on makeArray
  // or makeDict having stored its item in the arena, since v is overwritten and entry goes out of
  // scope.
  for (int k = 0; k < kDepth; ++k) {
    if (k % 2 == 0) {
      v = PlistValue::array(makeArray(arena, {&v, 1}));
    } else {
      PlistEntry entry{"k", v};
      v = PlistValue::dict(makeDict(arena, {&entry, 1}));
    }
  }
  EndsSink sink;
  ASSERT_EQ("", writeXmlPlist(sink, v));
  const std::uint64_t levels = kDepth / 2;
  // A dictionary level is 25 bytes and an array level 15, so 500000 of each come to 20000000
  // bytes, plus 21 for the leaf, plus the frame.
  EXPECT_EQ(kHead.size() +
                levels * (std::string_view("<dict><key>k</key></dict>").size() +
                          std::string_view("<array></array>").size()) +
                std::string_view("<string>leaf</string>").size() + kTail.size(),
            sink.length);
  std::string opening(kHead);
  while (opening.size() < 256) opening += "<dict><key>k</key><array>";
  EXPECT_EQ(opening.substr(0, 256), sink.head);
  // Built from the back: 8 bytes for the root end tag and 15 for each pair give 68 after four
  // rounds, of which the last 64 are compared.
  std::string closing = "</plist>";
  while (closing.size() < 64) closing = "</array></dict>" + closing;
  EXPECT_EQ(closing.substr(closing.size() - 64), sink.tail);
}

TEST(XmlWriter, StreamsInFullBufferPieces) {
  // Long strings with escapes and multi-byte characters straddle the piece
  // boundaries; the document must come out the same as built by hand.
  Arena arena;
  TreeBuilder t{arena};
  std::string text;
  std::string escaped;
  // Each round adds 5 bytes of input and 8 of output, so 15000 bytes leave as 24000, nearly six
  // pieces of 4096.
  for (int k = 0; k < 3000; ++k) {
    text += "ab\xC3\xA9<";
    escaped += "ab\xC3\xA9&lt;";
  }
  PlistValue root = t.array({t.str(text), t.data(std::string(5000, '\0')), t.str(text)});
  StringSink sink;
  ASSERT_EQ("", writeXmlPlist(sink, root));
  std::string base64;
  // 5000 zero bytes are 1666 groups of three, each written AAAA, and two bytes over, which give
  // AAA=.
  for (int k = 0; k < 5000 / 3; ++k) base64 += "AAAA";
  base64 += "AAA=";
  const std::string want = std::string(kHead) + "<array><string>" + escaped + "</string><data>" +
                           base64 + "</data><string>" + escaped + "</string></array>" +
                           std::string(kTail);
  // The form with four iterators stops at the shorter end. Comparing with == and printing one
  // offset keeps a failure from dumping two documents of over 50000 bytes.
  auto differ = std::mismatch(want.begin(), want.end(), sink.text.begin(), sink.text.end());
  EXPECT_TRUE(want == sink.text) << "first difference at byte " << (differ.first - want.begin());
  // Has to be an ASSERT, as back() below needs a piece to exist.
  ASSERT_GT(sink.pieces.size(), 2u);
  // Every piece but the last is exactly full; the last may be short but not empty.
  for (std::size_t k = 0; k + 1 < sink.pieces.size(); ++k) EXPECT_EQ(4096u, sink.pieces[k]);
  EXPECT_GT(sink.pieces.back(), 0u);
  EXPECT_LE(sink.pieces.back(), 4096u);
}

TEST(XmlWriter, StopsAtTheFirstSinkFailure) {
  // The first write succeeds and later ones fail with their own number, so #2 in the result shows
  // that the first failure came back, and calls shows that no write followed it.
  struct FailingSink : ByteSink {
    int calls = 0;
    std::string write(std::string_view) override {
      ++calls;
      return calls >= 2 ? "no space left on device #" + std::to_string(calls) : "";
    }
  };
  Arena arena;
  TreeBuilder t{arena};
  // The first string alone is longer than two pieces of 4096, so the failing second write comes
  // with most of the tree still to go.
  PlistValue root = t.array({t.str(std::string(20000, 'x')), t.str(std::string(20000, 'y'))});
  FailingSink sink;
  EXPECT_EQ("no space left on device #2", writeXmlPlist(sink, root));
  EXPECT_EQ(2, sink.calls);

  // A failure on the last, partly filled piece counts as well.
  FailingSink small;
  // 5000 characters and the frame make more than one piece and less than two, so the second write
  // is the closing one.
  EXPECT_EQ("no space left on device #2", writeXmlPlist(small, t.str(std::string(5000, 'z'))));
  EXPECT_EQ(2, small.calls);
}

TEST(XmlWriter, SmallProjectMatchesTheExpectedFile) {
  Arena arena;
  TreeBuilder t{arena};
  // Both build configurations share these settings except for one preprocessor entry, passed in as
  // config.
  auto settings = [&](const char* config) {
    return t.dict({
        {"CLANG_ENABLE_MODULES", t.str("YES")},
        {"FRAMEWORK_SEARCH_PATHS", t.str("/Users/dev/app/build/ios/Release-iphoneos/**")},
        {"GCC_PREPROCESSOR_DEFINITIONS", t.array({t.str("CC_TARGET_OS_IPHONE"), t.str(config)})},
        {"LD_RUNPATH_SEARCH_PATHS", t.str("@executable_path/Frameworks @loader_path/Frameworks")},
        {"PRODUCT_NAME", t.str("$(TARGET_NAME)")},
    });
  };
  // The entries are not listed in key order: isa stands first and rootObject before objects. The
  // match with the file therefore depends on the sorting as well.
  PlistValue root = t.dict({
      {"archiveVersion", t.str("1")},
      {"classes", t.dict({})},
      {"objectVersion", t.str("46")},
      {"rootObject", t.str("29B97313FDCFA39411CA2CEA")},
      {"objects",
       t.dict({
           {"1D60589B0D05DD56006BFB54",
            t.dict({{"isa", t.str("PBXNativeTarget")},
                    {"buildConfigurationList", t.str("C01FCF4E08A954540054247B")},
                    {"buildPhases", t.array({t.str("1D60588D0D05DD3D006BFB54"),
                                             t.str("4F5B2A1C1C3B0F7E00ABCDEF")})},
                    {"dependencies", t.array({})},
                    {"name", t.str("hello_world-mobile")},
                    {"productType", t.str("com.apple.product-type.application")}})},
           {"1D60588D0D05DD3D006BFB54",
            t.dict({{"isa", t.str("PBXSourcesBuildPhase")},
                    {"buildActionMask", t.str("2147483647")},
                    {"files", t.array({t.str("BF1A2B3C4D5E6F7081920304")})},
                    {"runOnlyForDeploymentPostprocessing", t.str("0")}})},
           {"4F5B2A1C1C3B0F7E00ABCDEF",
            t.dict({{"isa", t.str("PBXShellScriptBuildPhase")},
                    {"name", t.str("Copy \"res\" & <scripts>")},
                    {"shellPath", t.str("/bin/sh")},
                    {"shellScript", t.str("cp -R \"$SRCROOT/res\" .\n\techo 'done'\n")}})},
           {"BF1A2B3C4D5E6F7081920304",
            t.dict({{"isa", t.str("PBXBuildFile")},
                    {"fileRef", t.str("AF1A2B3C4D5E6F7081920304")},
                    {"settings", t.dict({{"COMPILER_FLAGS", t.str("-fobjc-arc")}})}})},
           {"AF1A2B3C4D5E6F7081920304",
            t.dict({{"isa", t.str("PBXFileReference")},
                    {"fileEncoding", t.str("4")},
                    {"lastKnownFileType", t.str("sourcecode.cpp.objcpp")},
                    {"path", t.str("ios/AppController.mm")},
                    {"sourceTree", t.str("<group>")}})},
           {"C01FCF4E08A954540054247B",
            t.dict({{"isa", t.str("XCConfigurationList")},
                    {"buildConfigurations", t.array({t.str("C01FCF4F08A954540054247B"),
                                                     t.str("C01FCF5008A954540054247B")})},
                    {"defaultConfigurationIsVisible", t.str("0")},
                    {"defaultConfigurationName", t.str("Release")}})},
           {"C01FCF4F08A954540054247B", t.dict({{"isa", t.str("XCBuildConfiguration")},
                                                {"buildSettings", settings("COCOS2D_DEBUG=1")},
                                                {"name", t.str("Debug")}})},
           {"C01FCF5008A954540054247B", t.dict({{"isa", t.str("XCBuildConfiguration")},
                                                {"buildSettings", settings("NDEBUG")},
                                                {"name", t.str("Release")}})},
           {"29B97313FDCFA39411CA2CEA",
            t.dict({{"isa", t.str("PBXProject")},
                    {"attributes", t.dict({{"LastUpgradeCheck", t.str("1010")},
                                           {"ORGANIZATIONNAME", t.str("")}})},
                    {"buildConfigurationList", t.str("C01FCF4E08A954540054247B")},
                    {"knownRegions", t.array({t.str("en"), t.str("Base")})},
                    {"targets", t.array({t.str("1D60589B0D05DD56006BFB54")})}})},
       })},
  });
  std::ifstream file(FCL_SOURCE_DIR "/tests/data/small_project_expected.xml", std::ios::binary);
  // Stops here when the file cannot be opened, instead of comparing the document with an empty
  // string.
  ASSERT_TRUE(file) << "missing tests/data/small_project_expected.xml";
  std::ostringstream expected;
  expected << file.rdbuf();
  // The comparison is byte for byte, so the expected file must end right after the root end tag,
  // without a line feed, and its line ends must not be converted.
  EXPECT_EQ(expected.str(), render(root));
}

}  // namespace
}  // namespace fcl
