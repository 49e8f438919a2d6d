/*
 * Runs readXmlPlist over short documents in strings and over a folder of project files, and checks
 * which of three outcomes comes back. Input that reads has isXml true, an empty error and a value;
 * input that does not count as XML has isXml false and an empty error; a fault found after a plist
 * element has opened the document gives isXml true, an error text and a none value. Three of the
 * tests run tables, with a new Arena for each row. Strings in a value may point into the input, so
 * the input has to outlive it.
 */
#include "plist/xml_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/corpus.h"

namespace fcl {
namespace {

using namespace std::string_literals;

constexpr std::string_view kPrefix = "plist: error parsing XML property list: ";

// Binary mode hands the reader the bytes as stored, carriage returns included. A path that cannot
// be opened yields an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reading stops once the top value is complete: the row with a bogus reference and a broken end
// tag after its string passes, since those bytes are not looked at.
TEST(XmlReader, DocumentsBecomeTrees) {
  // A nested plist adds no level of its own. Its first child stands where it stood and later
  // children go on in the parent, so in a dictionary they are read as further keys and values. An
  // empty one counts as a none value.
  struct Case {
    const char* name;
    std::string xml;
    const char* want;  // describePlist of the value
  };
  // The minus sign picks the integer kind: 0 reads as uint:0 but -0 as int:0, and a UID of -1
  // wraps to 2^64 - 1. A real too small for a double becomes zero with its sign kept, so 1e-400 is
  // no error. Dates are a whole second rounded down plus a forward fraction: 23:59:59.25 on the
  // last day of 1969 is second -1 plus 0.25, printed -1.250000000. Offsets are removed to reach
  // UTC, so 12:00 at -05:30 is 17:30, and fraction digits past the ninth are dropped.
  const Case cases[] = {
      {"declaration and doctype",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
       "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"
       "<dict>\n\t<key>a</key>\n\t<string>x</string>\n</dict>\n</plist>\n",
       "{\"a\"=\"x\" } "},
      {"internal subset holding ] and > in literals and comments",
       "<!DOCTYPE plist [ <!ENTITY e \"]>\"> <!-- ] > ' --> <?pi ]?> ]><plist><true/></plist>",
       "true "},
      {"comments, instructions and text before the first tag",
       "\xef\xbb\xbf some text\n<!-- a comment --><?tool run?>\r\n<plist><false/></plist>", "false "},
      {"encoding in lower case, version only",
       "<?xml version='1.0' encoding='utf-8'?><string>s</string>", "\"s\" "},
      {"namespace prefixes and attributes", "<p:plist xmlns:p=\"u\" a='1'><p:string b=\"&lt;\">v</p:string></p:plist>",
       "\"v\" "},
      {"a top value that is not plist", "<dict/>", "{} "},
      {"nothing after the value is read", "<plist><string>a</string><<&bogus; </nope", "\"a\" "},
      {"nothing after a top dict is read", "<dict></dict>\x01<", "{} "},
      {"empty top plist", "<plist>\n</plist> trailing <", "none "},
      {"self-closing top plist", "<plist/>", "none "},
      {"nested plist stands for its first element, the rest joins the dict",
       "<dict><key>a</key><plist><string>x</string><key>b</key><string>y</string></plist>"
       "<key>c</key><string>z</string></dict>",
       "{\"a\"=\"x\" \"b\"=\"y\" \"c\"=\"z\" } "},
      {"nested plist in an array",
       "<array><plist><string>x</string><string>y</string></plist><string>z</string></array>",
       "(\"x\" \"y\" \"z\" ) "},
      {"empty nested plist replaces an earlier entry",
       "<dict><key>a</key><string>x</string><key>a</key><plist/><key>b</key><plist></plist></dict>",
       "{\"a\"=none \"b\"=none } "},
      {"empty nested plist in an array", "<array><plist/><true/></array>", "(none true ) "},
      {"string content as XML delivers it",
       "<string> a&lt;&amp;&gt;&apos;&quot;&#x41;&#66;&#xe9;<![CDATA[<&\r\n]]>\r\nb\rc<x>skip<y/>"
       "</x><!-- c -->d </string>",
       "\" a<&>'\"AB\xc3\xa9<&\n\nb\ncd \" "},
      {"empty strings and keys", "<dict><key/><string></string></dict>", "{\"\"=\"\" } "},
      {"key after key replaces it; later duplicate wins",
       "<dict><key>a</key><key>b</key><string>1</string><key>b</key><string>2</string></dict>",
       "{\"b\"=\"2\" } "},
      {"UID from an integer", "<dict><key>CF$UID</key><integer>7</integer></dict>", "uid:7 "},
      {"UID from a negative integer", "<dict><key>CF$UID</key><integer>-1</integer></dict>",
       "uid:18446744073709551615 "},
      {"no UID from a string", "<dict><key>CF$UID</key><string>7</string></dict>",
       "{\"CF$UID\"=\"7\" } "},
      {"no UID with a second key",
       "<dict><key>CF$UID</key><integer>7</integer><key>x</key><true/></dict>",
       "{\"CF$UID\"=uint:7 \"x\"=true } "},
      {"integers",
       "<array><integer>0</integer><integer>10</integer><integer>-10</integer>"
       "<integer>0x1f</integer><integer>0X1F</integer><integer>-0x10</integer><integer>-0</integer>"
       "<integer>18446744073709551615</integer><integer>-9223372036854775808</integer>"
       "<integer>0xffffffffffffffff</integer><integer>-0x8000000000000000</integer></array>",
       "(uint:0 uint:10 int:-10 uint:31 uint:31 int:-16 int:0 uint:18446744073709551615 "
       "int:-9223372036854775808 uint:18446744073709551615 int:-9223372036854775808 ) "},
      {"reals",
       "<array><real>1.5</real><real>-2e3</real><real>+0.25</real><real>.5E-1</real>"
       "<real>-INF</real><real>7</real><real>1e-400</real><real>-1e-400</real></array>",
       "(real:1.500000 real:-2000.000000 real:0.250000 real:0.050000 real:-inf real:7.000000 "
       "real:0.000000 real:-0.000000 ) "},
      {"booleans skip their content", "<array><true>x<y/></true><false> </false></array>",
       "(true false ) "},
      {"dates",
       "<array><date>2001-01-01T00:00:00Z</date><date>1970-01-01T01:00:00+01:00</date>"
       "<date>1969-12-31T23:59:59.25Z</date><date>2000-02-29t12:00:00.123456789123-05:30</date>"
       "</array>",
       "(date:978307200.0 date:0.0 date:-1.250000000 date:951845400.123456789 ) "},
      {"data with spaces", "<array><data>\n\tAAEC /w==\r\n</data><data/><data>YQ==</data></array>",
       "(<000102ff> <> <61> ) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    XmlReadResult r = readXmlPlist(c.xml, arena);
    EXPECT_TRUE(r.isXml);
    EXPECT_EQ("", r.error);
    EXPECT_EQ(c.want, describePlist(r.value));
  }
}

// A string that needs no decoding is a view of the caller's bytes, while one with a reference has
// to be rebuilt elsewhere.
TEST(XmlReader, StringsWithoutReferencesPointIntoTheInput) {
  const std::string xml = "<array><string>plain</string><string>a&amp;b</string></array>";
  Arena arena;
  XmlReadResult r = readXmlPlist(xml, arena);
  ASSERT_EQ("", r.error);
  std::string_view plain = r.value.asArray()->items[0].bytesView();
  std::string_view decoded = r.value.asArray()->items[1].bytesView();
  // 15 is the 7 bytes of the array start tag plus the 8 of the string start tag.
  EXPECT_EQ(xml.data() + 15, plain.data());
  EXPECT_EQ("a&b", decoded);
  EXPECT_FALSE(decoded.data() >= xml.data() && decoded.data() < xml.data() + xml.size());
}

// Keys arrive from k39 down to k0, so the reader has to sort them, and k5 then comes again with a
// string in place of its integer: 41 pairs leave 40 entries.
TEST(XmlReader, LaterOfRepeatedKeysWinsInLargeDictionaries) {
  std::string xml = "<dict>";
  for (int k = 39; k >= 0; --k) {
    xml += "<key>k" + std::to_string(k) + "</key><integer>" + std::to_string(k) + "</integer>";
  }
  xml += "<key>k5</key><string>last</string></dict>";
  Arena arena;
  XmlReadResult r = readXmlPlist(xml, arena);
  ASSERT_EQ("", r.error);
  const PlistDict& d = *r.value.asDict();
  EXPECT_EQ(40u, d.size);
  EXPECT_EQ("last", d.find("k5")->bytesView());
  EXPECT_EQ(39u, d.find("k39")->n.u);
  // Strictly less between neighbours proves both the order and that no key is left twice. The
  // order is that of text, so k10 stands before k2.
  for (std::size_t k = 1; k < d.size; ++k) EXPECT_LT(d.items[k - 1].key, d.items[k].key);
}

// Trouble met before the end of the first start tag, or a first element that is no plist value,
// means the input is not XML, and no error text is given. An unknown element or a bad byte further
// in is an error instead, as the next test shows.
TEST(XmlReader, DocumentsThatAreNotXml) {
  // One row holds zero bytes, hence std::string and the s suffix on that row; as a plain C string
  // it would be cut to three bytes.
  const std::string cases[] = {
      "",
      "no tags at all",
      "// !$*UTF8*$!\n{ a = \"<group>\"; }",
      "<?xml version=\"1.1\"?><plist/>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist/>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist/>",
      "<?xml version=\"1.0\" junk?><plist/>",
      "&nbsp; <plist/>",
      "& <plist/>",
      "&#0; <plist/>",
      "\x01<plist/>",
      "\xff\xfe<\x00p\x00"s,
      "\xc3\x28 <plist/>",
      "\xed\xa0\x80 <plist/>",  // an encoded surrogate
      "\xef\xbf\xbe <plist/>",  // U+FFFE
      "a ]]> b <plist/>",
      "<!-- a -- b --> <plist/>",
      "<!ELEMENT x ANY> <plist/>",
      "<!DOCTYPE plist <plist/>",
      "</plist><plist/>",
      "<key>a</key>",
      "<ns:group/>",
      "<plist attr></plist>",
      "<plist a=\"<\"></plist>",
      "<plist",
      "< plist/>",
      "<?>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    Arena arena;
    XmlReadResult r = readXmlPlist(xml, arena);
    EXPECT_FALSE(r.isXml);
    EXPECT_EQ("", r.error);
  }
}

TEST(XmlReader, ErrorsOnceTheFirstElementIsAPlistElement) {
  struct Case {
    std::string xml;
    const char* want;  // the detail
  };
  // Number text is taken whole, so a space on either side makes it invalid. Range limits are tried
  // one step past the edge: 18446744073709551616 is 2^64. Base64 positions count from 0 within the
  // content and name the first byte that breaks it: AA=A stops at 2, the pad, rather than at the A
  // after it, and AAE stops at 3, its end. Lines in syntax errors count from 1.
  const Case cases[] = {
      {"<plist><integer></integer></plist>", "invalid empty <integer/>"},
      {"<integer/>", "invalid empty <integer/>"},
      {"<integer>+1</integer>", "invalid integer \"+1\""},
      {"<integer> 1</integer>", "invalid integer \" 1\""},
      {"<integer>1 </integer>", "invalid integer \"1 \""},
      {"<integer>0x</integer>", "invalid integer \"0x\""},
      {"<integer>-</integer>", "invalid integer \"-\""},
      {"<integer>--1</integer>", "invalid integer \"--1\""},
      {"<integer>1.0</integer>", "invalid integer \"1.0\""},
      {"<integer>18446744073709551616</integer>", "integer \"18446744073709551616\" out of range"},
      {"<integer>-9223372036854775809</integer>", "integer \"-9223372036854775809\" out of range"},
      {"<integer>0x10000000000000000</integer>", "integer \"0x10000000000000000\" out of range"},
      {"<real>1.5x</real>", "invalid real \"1.5x\""},
      {"<real> 1</real>", "invalid real \" 1\""},
      {"<real>0x10</real>", "invalid real \"0x10\""},
      {"<real></real>", "invalid real \"\""},
      {"<real>1e999</real>", "real \"1e999\" out of range"},
      {"<real>-1e999</real>", "real \"-1e999\" out of range"},
      {"<date>2001-02-29T00:00:00Z</date>",
       "invalid date \"2001-02-29T00:00:00Z\" (expected RFC 3339, e.g. 2001-01-01T00:00:00Z)"},
      {"<date>2001-01-01T00:00:00</date>",
       "invalid date \"2001-01-01T00:00:00\" (expected RFC 3339, e.g. 2001-01-01T00:00:00Z)"},
      {"<date>2001-01-01 00:00:00Z</date>",
       "invalid date \"2001-01-01 00:00:00Z\" (expected RFC 3339, e.g. 2001-01-01T00:00:00Z)"},
      {"<data>AAE</data>", "invalid base64 data at byte 3"},
      {"<data>A=AA</data>", "invalid base64 data at byte 1"},
      {"<data>AA=A</data>", "invalid base64 data at byte 2"},
      {"<data>A===</data>", "invalid base64 data at byte 1"},
      {"<data>AA==AA==</data>", "invalid base64 data at byte 2"},
      {"<data>AA*A</data>", "invalid base64 data at byte 2"},
      {"<dict><string>x</string></dict>", "missing key in dictionary"},
      {"<dict><plist/></dict>", "missing key in dictionary"},
      {"<dict><key>a</key></dict>", "missing value in dictionary"},
      {"<dict><key>a</key><plist><string>x</string><key>b</key></plist></dict>",
       "missing value in dictionary"},
      {"<array><foo/></array>", "encountered unknown element foo"},
      {"<array><key>k</key></array>", "encountered unknown element key"},
      {"<plist><ns:foo/></plist>", "encountered unknown element foo"},
      {"<dict><key>a</key><plist><key>b</key></plist></dict>", "encountered unknown element key"},
      {"// text\n{ a = \"<string>\"; }", "XML syntax error on line 2: unexpected EOF"},
      {"<plist><string>a&foo;</string></plist>",
       "XML syntax error on line 1: invalid entity reference (only &lt; &gt; &amp; &apos; &quot; "
       "and character references are known)"},
      {"<plist>\n<array>\n</dict>", "XML syntax error on line 3: element <array> closed by </dict>"},
      {"<plist><string>\x01</string></plist>", "XML syntax error on line 1: illegal character code U+0001"},
      {"<plist><string>\xef\xbf\xbf</string></plist>",
       "XML syntax error on line 1: illegal character code U+FFFF"},
      {"<plist><string>\xc0\xaf</string></plist>", "XML syntax error on line 1: invalid UTF-8"},
      {"<array>&#xD800;</array>", "XML syntax error on line 1: invalid character reference"},
      {"<array>]]></array>", "XML syntax error on line 1: unescaped ]]> not in a CDATA section"},
      {"<array><!DOCTYPE x></array>", "XML syntax error on line 1: unexpected document type declaration"},
      {"<array><string a=b/></array>", "XML syntax error on line 1: unquoted attribute value"},
      {"<array><![CDATA[x</array>", "XML syntax error on line 1: unexpected EOF in CDATA section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    Arena arena;
    XmlReadResult r = readXmlPlist(c.xml, arena);
    EXPECT_TRUE(r.isXml);
    EXPECT_EQ(std::string(kPrefix) + c.want, r.error);
    // An error must not come with a half-built tree.
    EXPECT_TRUE(r.value.isNone());
  }
}

TEST(XmlReader, CorpusTextFilesAreNotXmlAndTheXmlOneReads) {
  FCL_SKIP_WITHOUT_CORPUS();
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(FCL_CORPUS_DIR)) {
    if (item.path().extension() != ".pbxproj") continue;
    ++files;
    SCOPED_TRACE(item.path().filename().string());
    const std::string bytes = readFile(item.path());
    Arena arena;
    XmlReadResult r = readXmlPlist(bytes, arena);
    if (item.path().filename() != "xcodeproj-sharedschemes-xml.pbxproj") {
      EXPECT_FALSE(r.isXml);
      continue;
    }
    // ASSERT leaves the whole test, so the pointers below are followed only after each has been
    // checked for null.
    ASSERT_TRUE(r.isXml);
    ASSERT_EQ("", r.error);
    ASSERT_NE(nullptr, r.value.asDict());
    const PlistValue* objects = r.value.asDict()->find("objects");
    ASSERT_NE(nullptr, objects);
    ASSERT_NE(nullptr, objects->asDict());
    EXPECT_GT(objects->asDict()->size, 10u);
    const PlistValue* version = r.value.asDict()->find("objectVersion");
    ASSERT_NE(nullptr, version);
    EXPECT_EQ("46", version->bytesView());
  }
  // The exact count keeps an empty or partly filled folder from passing unseen; it has to change
  // along with the set of files.
  EXPECT_EQ(27, files);
}

// A reader that called itself for each open element could run out of stack here. One document just
// reaches the limit and the other goes a single level past it.
TEST(XmlReader, DeepNestingNeedsNoRecursionAndStopsAtTheLimit) {
  // Every open element counts: <plist> and <string> take two of the levels.
  constexpr std::size_t kDepth = kMaxNestingDepth - 2;
  std::string xml = "<plist>";
  for (std::size_t k = 0; k < kDepth; ++k) xml += "<array>";
  xml += "<string>leaf</string>";
  for (std::size_t k = 0; k < kDepth; ++k) xml += "</array>";
  Arena arena;
  XmlReadResult r = readXmlPlist(xml, arena);  // no </plist>: nothing after the value is read
  ASSERT_EQ("", r.error);
  const PlistValue* v = &r.value;
  std::size_t depth = 0;
  // Walks down while an array has exactly one item. At the leaf asArray gives null, which ends the
  // loop, so depth counts the arrays.
  while (v->asArray() != nullptr && v->asArray()->size == 1) {
    v = &v->asArray()->items[0];
    ++depth;
  }
  EXPECT_EQ(kDepth, depth);
  EXPECT_EQ("leaf", v->bytesView());

  // substr(7) drops the 7 bytes of the old plist start tag, and the new opening puts one more
  // array under it, so 500000 levels become 500001. The input is a temporary that is gone after
  // this line, so only the error is read from r.
  r = readXmlPlist("<plist><array>" + xml.substr(7), arena);
  EXPECT_EQ(
      "plist: error parsing XML property list: XML syntax error on line 1: nested more than "
      "500000 levels deep",
      r.error);
}

}  // namespace
}  // namespace fcl
