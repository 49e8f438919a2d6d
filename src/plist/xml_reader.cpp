/*
 * Turns the bytes of an XML property list into a tree of values in one pass. A scanner cuts the
 * input into tags and character data and checks the markup on the way; a parser pulls those tokens
 * one at a time and keeps a stack of frames for the values being built. Element depth ties the two
 * together: a frame closes on the end tag whose depth equals its own. Finished pairs and elements
 * wait in two scratch vectors until their container closes and is built in the arena. Text that
 * needs no decoding remains a view into the input, which must therefore outlive the result.
 */
#include "plist/xml_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "os/utf8.h"
#include "plist/scalar_text.h"

namespace fcl {

namespace {

constexpr std::string_view kErrorPrefix = "plist: error parsing XML property list: ";

// ---- Characters -----------------------------------------------------------

using Byte = unsigned char;

// The Char production of XML 1.0 (surrogates never reach here: they are not UTF-8).
bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// ASCII bytes that may stand anywhere in a document as themselves.
constexpr bool plainAscii(int c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n'; }

// Bytes that stop the fast loop over character data.
constexpr std::array<bool, 256> kTextStop = [] {
  std::array<bool, 256> t{};
  // Carriage return is not plain, so it stops the loop and gets marked for normalising. ']' stops
  // it so that scanText can look for "]]>", and bytes from 0x80 up stop it because they need a
  // UTF-8 check.
  for (int c = 0; c < 256; ++c) t[c] = !plainAscii(c) || c == '<' || c == '&' || c == ']';
  return t;
}();

constexpr bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Entries from 128 up stay false in this table and in kNameChar: such bytes begin a multi-byte
// character, which readName decodes and tests by code point instead.
constexpr std::array<bool, 256> kNameStart = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = isAsciiLetter(c) || c == '_' || c == ':';
  return t;
}();

constexpr std::array<bool, 256> kNameChar = [] {
  std::array<bool, 256> t = kNameStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['-'] = t['.'] = true;
  return t;
}();

bool isNameStartAbove127(char32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// Characters that may continue a name but not begin one are added to the start set here, just as
// kNameChar adds digits, '-' and '.' to kNameStart.
bool isNameCharAbove127(char32_t c) {
  return isNameStartAbove127(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

constexpr bool isSpace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The part of a qualified name after its prefix ("ns:dict" -> "dict"); a name
// with no colon, or with more than one, or with one at either end, is its own.
std::string_view localName(std::string_view name) {
  std::size_t colon = std::string_view::npos;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (name[k] != ':') continue;
    // A second colon makes the whole name its own local part: "a:b:dict" is returned unchanged and
    // so does not match "dict".
    if (colon != std::string_view::npos) return name;
    colon = k;
  }
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k] >= 'A' && a[k] <= 'Z' ? static_cast<char>(a[k] + 32) : a[k];
    char y = b[k] >= 'A' && b[k] <= 'Z' ? static_cast<char>(b[k] + 32) : b[k];
    if (x != y) return false;
  }
  return true;
}

// ---- References -------------------------------------------------------------

// Reads the entity or character reference at p ('&'). Returns the length up to
// and including ';' with the referenced character in cp, or 0 with a detail.
std::size_t readReference(const Byte* p, const Byte* end, char32_t& cp, std::string& detail) {
  const Byte* q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    unsigned base = 10;
    if (q < end && *q == 'x') {
      base = 16;
      ++q;
    }
    std::uint32_t value = 0;
    const Byte* digits = q;
    while (q < end) {
      unsigned d;
      if (*q >= '0' && *q <= '9') {
        d = *q - '0';
      } else if (base == 16 && (*q | 0x20) >= 'a' && (*q | 0x20) <= 'f') {
        d = (*q | 0x20) - 'a' + 10;
      } else {
        break;
      }
      // Accumulation stops once the value passes 0x10FFFF, so a long run of digits cannot wrap
      // round to a legal character. The largest value reached is 0x10FFFF * 16 + 15, which fits in
      // 32 bits and is refused by isXmlChar below. For "&#x41;" the value ends as 0x41 and the
      // returned length is 6.
      if (value <= 0x10FFFF) value = value * base + d;
      ++q;
    }
    // One test covers a reference with no digits, one cut off by the end of input, one without ';'
    // and one naming a character XML does not allow, such as "&#0;".
    if (q == digits || q >= end || *q != ';' || !isXmlChar(value)) {
      detail = "invalid character reference";
      return 0;
    }
    cp = value;
    return static_cast<std::size_t>(q + 1 - p);
  }
  // The name is read for at most 8 characters. The longest known names have 4, so the bound loses
  // nothing and keeps a stray '&' before a long word cheap.
  const Byte* name = q;
  while (q < end && q - name < 8 && kNameChar[*q]) ++q;
  std::string_view n(reinterpret_cast<const char*>(name), static_cast<std::size_t>(q - name));
  if (q < end && *q == ';') {
    if (n == "lt") cp = '<';
    else if (n == "gt") cp = '>';
    else if (n == "amp") cp = '&';
    else if (n == "apos") cp = '\'';
    else if (n == "quot") cp = '"';
    else n = {};
    if (!n.empty()) return static_cast<std::size_t>(q + 1 - p);
  }
  detail = "invalid entity reference (only &lt; &gt; &amp; &apos; &quot; and character "
           "references are known)";
  return 0;
}

// Appends character data as XML delivers it: references resolved and CR LF or a
// lone CR turned into LF. A CDATA section only has its line ends normalised. The
// text was checked by the scanner, so every reference in it is valid.
void appendDecoded(std::string& out, std::string_view raw, bool cdata) {
  const Byte* p = reinterpret_cast<const Byte*>(raw.data());
  const Byte* end = p + raw.size();
  std::string detail;
  while (p < end) {
    // Inside CDATA '&' is an ordinary character, so just a carriage return ends a run there.
    // Copying whole runs avoids appending byte by byte.
    const Byte* run = p;
    while (p < end && *p != '\r' && (cdata || *p != '&')) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    if (*p == '\r') {
      out += '\n';
      // CR LF counts as one line end, so both bytes are consumed for the single '\n' written:
      // "a\r\nb\rc" becomes "a\nb\nc".
      p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
      continue;
    }
    char32_t cp = 0;
    // The returned length is added without a test for 0, which would loop forever. This relies on
    // scanText having already accepted the same reference in the same bytes.
    p += readReference(p, end, cp, detail);
    appendUtf8(out, cp);
  }
}

// ---- Scanner ----------------------------------------------------------------

enum class Token : std::uint8_t { Start, End, Text, Eof, Error };

// Splits the input into start tags, end tags and character data, checking the
// XML 1.0 well-formedness rules on the way (matching tags, legal characters,
// known references). Comments, processing instructions and the document type
// declaration are passed over.
struct Scanner {
  std::string_view in;
  std::size_t pos = 0;
  // The views point into `in`, so opening an element copies no name. Empty-element tags are not
  // pushed here.
  std::vector<std::string_view> open;  // names of the open elements, outermost first
  bool sawStartTag = false;
  bool pendingEnd = false;  // the last start tag was an empty-element tag

  // The current token. `depth` is the element's own depth for Start and End
  // (1 for the outermost) and the depth of the enclosing element for Text.
  std::string_view name;
  std::string_view text;
  bool cdata = false;
  // Cleared by scanText when it meets a reference or a carriage return, and by scanCData for a
  // carriage return. The parser may then use `text` directly when it is true.
  bool plain = true;  // text needs no decoding
  std::size_t depth = 0;

  std::string detail;
  std::size_t errorAt = 0;

  const Byte* at(std::size_t k) const { return reinterpret_cast<const Byte*>(in.data()) + k; }
  const Byte* end() const { return at(in.size()); }
  std::size_t offsetOf(const Byte* p) const { return static_cast<std::size_t>(p - at(0)); }
  // Compares at `pos`, not at a caller's local pointer, so code that walks with its own pointer
  // has to store it in `pos` first.
  bool startsWith(std::string_view s) const { return in.substr(pos, s.size()) == s; }

  // Records the place and reason of a failure for Parser::syntaxError. `failed` does the same for
  // the bool helpers, whose false result the token methods turn into Token::Error.
  Token fail(const Byte* p, std::string message) {
    errorAt = offsetOf(p);
    detail = std::move(message);
    return Token::Error;
  }
  bool failed(const Byte* p, std::string message) {
    fail(p, std::move(message));
    return false;
  }

  // Checks the character at p, which is not plain ASCII, and steps over it.
  bool checkChar(const Byte*& p) {
    char32_t cp = 0;
    std::size_t len = decodeUtf8(p, end(), cp);
    if (len == 0) return failed(p, "invalid UTF-8");
    // Reached by characters that are well-formed UTF-8 but not allowed in XML, such as U+0001 or
    // U+FFFE. DEL (0x7F) also comes through here, since it is not in the plain set, and is
    // accepted.
    if (!isXmlChar(cp)) return failed(p, "illegal character code U+" + hexCode(cp));
    p += len;
    return true;
  }

  static std::string hexCode(char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Four digits are written up to U+FFFF and six above it: 1 gives "0001", and 0x110000 would
    // start at shift 20.
    for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
    return out;
  }

  // Reads a Name at p; returns it (empty when p does not start one).
  std::string_view readName(const Byte*& p) {
    const Byte* start = p;
    while (p < end()) {
      const bool first = p == start;
      // ASCII is answered from the tables and the inner loop runs through the rest of an ASCII
      // stretch. The outer loop goes round again for a non-ASCII character, so the two kinds may
      // alternate within one name.
      if (*p < 0x80) {
        if (!(first ? kNameStart[*p] : kNameChar[*p])) break;
        ++p;
        while (p < end() && kNameChar[*p]) ++p;
        continue;
      }
      char32_t cp = 0;
      std::size_t len = decodeUtf8(p, end(), cp);
      // Invalid UTF-8 merely ends the name here; the caller then finds a byte it did not expect
      // and reports the failure itself.
      if (len == 0 || !(first ? isNameStartAbove127(cp) : isNameCharAbove127(cp))) break;
      p += len;
    }
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)};
  }

  bool skipSpace(const Byte*& p) {
    const Byte* start = p;
    while (p < end() && isSpace(*p)) ++p;
    return p != start;
  }

  // Steps over legal characters up to the terminator; p ends on it.
  bool skipTo(const Byte*& p, std::string_view terminator, const char* eofDetail) {
    const Byte first = static_cast<Byte>(terminator[0]);
    for (;;) {
      while (p < end() && plainAscii(*p) && *p != first) ++p;
      if (p >= end()) return failed(p, eofDetail);
      // A first byte without the rest of the terminator is ordinary content: in "a]b]]>" the first
      // ']' fails this test and is stepped over below as plain ASCII. The terminators in use all
      // begin with a plain ASCII byte, which the loop above depends on.
      if (*p == first && std::string_view(reinterpret_cast<const char*>(p),
                                          static_cast<std::size_t>(end() - p))
                                 .starts_with(terminator)) {
        return true;
      }
      if (plainAscii(*p) || *p == '\r') {
        ++p;
      } else if (!checkChar(p)) {
        return false;
      }
    }
  }

  // Returns the next token and leaves `pos` just after it. Comments, processing instructions and
  // the document type declaration go round the loop without a token, so text interrupted by a
  // comment arrives as two Text tokens with the same depth.
  Token next() {
    // An empty-element tag such as <true/> was reported as Start; its End follows here without
    // reading any input. `name` and `depth` still hold what that Start set, so the pair matches.
    if (pendingEnd) {
      pendingEnd = false;
      return Token::End;
    }
    for (;;) {
      if (pos >= in.size()) return Token::Eof;
      if (in[pos] != '<') return scanText();
      // A '<' at the very end of the input gives '\0', which leads to scanStartTag and its
      // "expected element name" error.
      const char second = pos + 1 < in.size() ? in[pos + 1] : '\0';
      if (second == '/') return scanEndTag();
      if (second == '?') {
        if (!skipProcessingInstruction()) return Token::Error;
      } else if (second != '!') {
        return scanStartTag();
      } else if (startsWith("<!--")) {
        if (!skipComment()) return Token::Error;
      } else if (startsWith("<![CDATA[")) {
        return scanCData();
      } else if (startsWith("<!DOCTYPE")) {
        if (sawStartTag) return fail(at(pos), "unexpected document type declaration");
        if (!skipDoctype()) return Token::Error;
      } else {
        return fail(at(pos), "unknown markup declaration");
      }
    }
  }

  Token scanText() {
    const Byte* p = at(pos);
    const Byte* start = p;
    bool isPlain = true;
    std::string refDetail;
    for (;;) {
      while (p < end() && !kTextStop[*p]) ++p;
      if (p >= end() || *p == '<') break;
      if (*p == '&') {
        char32_t cp = 0;
        std::size_t len = readReference(p, end(), cp, refDetail);
        if (len == 0) return fail(p, refDetail);
        p += len;
        isPlain = false;
      } else if (*p == '\r') {
        ++p;
        isPlain = false;
      } else if (*p == ']') {
        // "]]>" is illegal in ordinary character data, while a lone ']' or "]]" is not. The length
        // is tested first so that the look-ahead stays inside the input.
        if (end() - p >= 3 && p[1] == ']' && p[2] == '>') {
          return fail(p, "unescaped ]]> not in a CDATA section");
        }
        ++p;
      } else if (!checkChar(p)) {
        return Token::Error;
      }
    }
    // The token is the raw input, references included; decoding is left to the parser, which skips
    // it for text it does not keep, such as white space between dictionary entries.
    text = in.substr(pos, static_cast<std::size_t>(p - start));
    cdata = false;
    plain = isPlain;
    depth = open.size();
    pos = offsetOf(p);
    return Token::Text;
  }

  Token scanCData() {
    // 9 is the length of "<![CDATA[", which next() has already matched; skipDoctype steps over the
    // 9 bytes of "<!DOCTYPE" in the same way.
    const Byte* p = at(pos + 9);
    const Byte* start = p;
    if (!skipTo(p, "]]>", "unexpected EOF in CDATA section")) return Token::Error;
    text = in.substr(offsetOf(start), static_cast<std::size_t>(p - start));
    cdata = true;
    plain = text.find('\r') == std::string_view::npos;
    depth = open.size();
    pos = offsetOf(p) + 3;
    return Token::Text;
  }

  bool skipComment() {
    const Byte* p = at(pos + 4);
    if (!skipTo(p, "--", "unexpected EOF in comment")) return false;
    // The first "--" has to be the end of the comment, so "<!-- a -- b -->" fails here instead of
    // being searched further.
    if (p + 2 >= end() || p[2] != '>') return failed(p, "\"--\" not allowed in comments");
    pos = offsetOf(p) + 3;
    return true;
  }

  bool skipProcessingInstruction() {
    const Byte* p = at(pos + 2);
    std::string_view target = readName(p);
    if (target.empty()) return failed(p, "expected target name after <?");
    const Byte* content = p;
    // The content may be missing altogether, as in "<?name?>"; otherwise white space has to
    // separate it from the target. `content` is set after that space and marks where
    // checkDeclaration begins reading.
    if (!(end() - p >= 2 && p[0] == '?' && p[1] == '>')) {
      if (!skipSpace(p)) return failed(p, "expected space after processing instruction target");
      content = p;
      if (!skipTo(p, "?>", "unexpected EOF in processing instruction")) return false;
    }
    if (target == "xml") {
      std::string_view decl(reinterpret_cast<const char*>(content),
                            static_cast<std::size_t>(p - content));
      if (!checkDeclaration(decl, content)) return false;
    }
    pos = offsetOf(p) + 2;
    return true;
  }

  // The pseudo-attributes of <?xml ...?>: version must be 1.0, encoding UTF-8.
  bool checkDeclaration(std::string_view decl, const Byte* where) {
    // Walks name = "value" pairs, with white space allowed around '='. Names other than version
    // and encoding, such as standalone, are accepted with whatever value they have. An empty
    // declaration returns true at once.
    std::size_t k = 0;
    auto space = [&] {
      while (k < decl.size() && isSpace(static_cast<Byte>(decl[k]))) ++k;
    };
    for (;;) {
      space();
      if (k == decl.size()) return true;
      std::size_t nameStart = k;
      while (k < decl.size() && isAsciiLetter(decl[k])) ++k;
      std::string_view attr = decl.substr(nameStart, k - nameStart);
      space();
      if (attr.empty() || k == decl.size() || decl[k] != '=') {
        return failed(where, "malformed XML declaration");
      }
      ++k;
      space();
      if (k == decl.size() || (decl[k] != '"' && decl[k] != '\'')) {
        return failed(where, "malformed XML declaration");
      }
      // Searching for the same quote character that opened the value lets it hold the other kind.
      std::size_t close = decl.find(decl[k], k + 1);
      if (close == std::string_view::npos) return failed(where, "malformed XML declaration");
      std::string_view value = decl.substr(k + 1, close - k - 1);
      k = close + 1;
      if (attr == "version" && value != "1.0") {
        return failed(where, "unsupported XML version \"" + std::string(value) + "\"");
      }
      if (attr == "encoding" && !equalsIgnoringAsciiCase(value, "utf-8")) {
        return failed(where, "unsupported encoding \"" + std::string(value) + "\"");
      }
    }
  }

  // Skips a quoted literal at p (on the quote), checking its characters.
  bool skipLiteral(const Byte*& p) {
    // skipTo takes a string view, so the quote becomes a zero-terminated string of length one. A
    // literal opened with one quote may hold the other, and also '>' or ']', without ending the
    // declaration.
    const char quote[2] = {static_cast<char>(*p), 0};
    ++p;
    if (!skipTo(p, quote, "unexpected EOF in document type declaration")) return false;
    ++p;
    return true;
  }

  bool skipDoctype() {
    const Byte* p = at(pos + 9);
    if (!skipSpace(p) || readName(p).empty()) return failed(p, "malformed document type declaration");
    for (;;) {
      if (p >= end()) return failed(p, "unexpected EOF in document type declaration");
      if (*p == '>') break;
      if (*p == '"' || *p == '\'') {
        if (!skipLiteral(p)) return false;
      } else if (*p == '[') {
        // The pointer is moved past '[' before the call and comes back past the matching ']',
        // after which the loop goes on looking for '>'.
        if (!skipInternalSubset(++p)) return false;
      } else if (*p == '<') {
        return failed(p, "malformed document type declaration");
      } else if (plainAscii(*p) || *p == '\r') {
        ++p;
      } else if (!checkChar(p)) {
        return false;
      }
    }
    pos = offsetOf(p) + 1;
    return true;
  }

  // The markup declarations between '[' and ']' are passed over; only literals,
  // comments and processing instructions need care, since they may hold ']'.
  bool skipInternalSubset(const Byte*& p) {
    for (;;) {
      if (p >= end()) return failed(p, "unexpected EOF in document type declaration");
      if (*p == ']') {
        ++p;
        return true;
      }
      if (*p == '"' || *p == '\'') {
        if (!skipLiteral(p)) return false;
        continue;
      }
      // startsWith and the two skip methods below work from `pos`, so the local pointer is stored
      // there before them and read back afterwards. skipDoctype sets `pos` to its final place once
      // the whole declaration has been passed.
      pos = offsetOf(p);
      if (startsWith("<!--")) {
        if (!skipComment()) return false;
        p = at(pos);
      } else if (startsWith("<?")) {
        if (!skipProcessingInstruction()) return false;
        p = at(pos);
      } else if (plainAscii(*p) || *p == '\r') {
        ++p;
      } else if (!checkChar(p)) {
        return false;
      }
    }
  }

  // Attributes are checked for form and then dropped; none of their names or values reaches the
  // parser. `pos` moves on only when the whole tag has been accepted.
  Token scanStartTag() {
    const Byte* p = at(pos + 1);
    std::string_view tag = readName(p);
    if (tag.empty()) return fail(p, "expected element name after <");
    bool empty = false;
    for (;;) {
      // Whether there was white space matters just when an attribute follows: <a b="1"c="2"> fails
      // at c, while <a b="1"/> and <a b="1"> need none before their end.
      bool spaced = skipSpace(p);
      if (p >= end()) return fail(p, "unexpected EOF in start tag");
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        if (p + 1 >= end() || p[1] != '>') return fail(p, "expected /> in element");
        p += 2;
        empty = true;
        break;
      }
      if (!spaced) return fail(p, "expected space before attribute");
      if (readName(p).empty()) return fail(p, "invalid character in start tag");
      skipSpace(p);
      if (p >= end() || *p != '=') return fail(p, "attribute name without = in element");
      ++p;
      skipSpace(p);
      if (p >= end() || (*p != '"' && *p != '\'')) return fail(p, "unquoted attribute value");
      if (!skipAttributeValue(p)) return Token::Error;
    }
    sawStartTag = true;
    name = tag;
    if (empty) {
      // The element is not pushed on `open`, so its depth is worked out as if it had been. With
      // two elements open it is 3, the same depth a non-empty element would get from the push
      // below.
      depth = open.size() + 1;
      pendingEnd = true;
    } else {
      if (open.size() >= kMaxNestingDepth) return fail(p, kNestingTooDeep);
      open.push_back(tag);
      depth = open.size();
    }
    pos = offsetOf(p);
    return Token::Start;
  }

  bool skipAttributeValue(const Byte*& p) {
    const Byte quote = *p++;
    std::string refDetail;
    for (;;) {
      while (p < end() && plainAscii(*p) && *p != quote && *p != '<' && *p != '&') ++p;
      if (p >= end()) return failed(p, "unexpected EOF in attribute value");
      if (*p == quote) {
        ++p;
        return true;
      }
      if (*p == '<') return failed(p, "unescaped < inside quoted attribute value");
      if (*p == '&') {
        char32_t cp = 0;
        // The character is thrown away, but the reference still has to be a valid one for the
        // document to be accepted.
        std::size_t len = readReference(p, end(), cp, refDetail);
        if (len == 0) return failed(p, refDetail);
        p += len;
      } else if (*p == '\r') {
        ++p;
      } else if (!checkChar(p)) {
        return false;
      }
    }
  }

  Token scanEndTag() {
    const Byte* p = at(pos + 2);
    std::string_view tag = readName(p);
    if (tag.empty()) return fail(p, "expected element name after </");
    skipSpace(p);
    if (p >= end() || *p != '>') return fail(p, "invalid characters between </" + std::string(tag) + " and >");
    if (open.empty()) return fail(p, "unexpected end element </" + std::string(tag) + ">");
    // Names are compared as written, prefix included, so <a:dict> cannot be closed by </dict>
    // although the parser treats both as the same element.
    if (open.back() != tag) {
      return fail(p, "element <" + std::string(open.back()) + "> closed by </" + std::string(tag) + ">");
    }
    name = tag;
    // Taken before the pop so that it equals the depth reported by the matching Start; the parser
    // closes frames by that equality.
    depth = open.size();
    open.pop_back();
    pos = offsetOf(p) + 1;
    return Token::End;
  }
};

// ---- Scalar texts -------------------------------------------------------------

bool parseInteger(std::string_view text, PlistValue& out, std::string& error) {
  // Reads an optional '-', then decimal digits or "0x" and hex digits: "-0x10" gives -16. White
  // space and a leading '+' are refused as invalid characters.
  if (text.empty()) {
    error = "invalid empty <integer/>";
    return false;
  }
  const bool negative = text[0] == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  unsigned base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      error = "invalid integer \"" + std::string(text) + "\"";
      return false;
    }
    // Tests before multiplying whether value * base + d would pass the 64-bit maximum. At
    // 1844674407370955161 a next digit 5 still fits, while 6 sets the flag. The loop goes on after
    // an overflow so that a bad character further along is reported as invalid, not as out of
    // range.
    if (value > (UINT64_MAX - d) / base) overflow = true;
    value = value * base + d;
  }
  // Catches "-" and "0x", which pass the empty test at the top but leave no digits after the sign
  // or prefix.
  if (digits.empty()) {
    error = "invalid integer \"" + std::string(text) + "\"";
    return false;
  }
  // A negative number may have a magnitude of up to 2^63, one more than the largest positive
  // signed value.
  if (overflow || (negative && value > (std::uint64_t{1} << 63))) {
    error = "integer \"" + std::string(text) + "\" out of range";
    return false;
  }
  // Negating in unsigned arithmetic avoids signed overflow for 2^63, whose result converts to the
  // smallest 64-bit integer. Numbers without '-' are stored as unsigned, so the whole range up to
  // 2^64 - 1 is kept.
  out = negative ? PlistValue::signedInt(static_cast<std::int64_t>(0 - value))
                 : PlistValue::unsignedInt(value);
  return true;
}

bool parseReal(std::string_view text, PlistValue& out, std::string& error) {
  const char* first = text.data();
  const char* last = first + text.size();
  // Steps over one leading '+' when something other than '-' follows it, so "+1.5" is read from
  // the '1', and "+-1" is not turned into -1.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  double value = 0;
  auto [ptr, ec] = readReal(first, last, value);
  // Out of range is reported just when the whole text was a number; with trailing characters the
  // text counts as invalid instead.
  if (ec == std::errc::result_out_of_range && ptr == last) {
    error = "real \"" + std::string(text) + "\" out of range";
    return false;
  }
  if (ec != std::errc() || ptr != last || first == last) {
    error = "invalid real \"" + std::string(text) + "\"";
    return false;
  }
  out = PlistValue::real(value);
  return true;
}

bool parseDate(std::string_view text, PlistValue& out, std::string& error) {
  std::size_t k = 0;
  // Reads exactly `width` digits at k and moves k past them. The && chain below stops at the first
  // part that fails, so each later part can rely on k being where the previous one ended.
  auto number = [&](std::size_t width, unsigned& v) {
    if (text.size() - k < width) return false;
    v = 0;
    for (std::size_t j = 0; j < width; ++j, ++k) {
      if (text[k] < '0' || text[k] > '9') return false;
      v = v * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return true;
  };
  auto literal = [&](char a, char b) {
    if (k >= text.size() || (text[k] != a && text[k] != b)) return false;
    ++k;
    return true;
  };
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool ok = number(4, year) && literal('-', '-') && number(2, month) && literal('-', '-') &&
            number(2, day) && literal('T', 't') && number(2, hour) && literal(':', ':') &&
            number(2, minute) && literal(':', ':') && number(2, second);
  std::uint32_t nanos = 0;
  if (ok && k < text.size() && text[k] == '.') {
    ++k;
    std::size_t digits = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k, ++digits) {
      // Digits beyond the ninth are read but dropped, so the fraction is cut off, not rounded.
      // Shorter ones are scaled up below: ".5" gives 5 and then eight more factors of ten,
      // 500000000. A '.' without digits is an error.
      if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[k] - '0');
    }
    for (std::size_t j = digits; j < 9; ++j) nanos *= 10;
    ok = digits > 0;
  }
  std::int64_t offset = 0;
  if (ok && k < text.size() && (text[k] == 'Z' || text[k] == 'z')) {
    ++k;
  } else if (ok && k < text.size() && (text[k] == '+' || text[k] == '-')) {
    const bool west = text[k++] == '-';
    unsigned zoneHour = 0, zoneMinute = 0;
    ok = number(2, zoneHour) && literal(':', ':') && number(2, zoneMinute) && zoneHour <= 23 &&
         zoneMinute <= 59;
    // The offset is what local time is ahead of UTC, and it is subtracted below: 12:00:00+02:00
    // has offset 7200 and is stored as 10:00:00 UTC.
    offset = static_cast<std::int64_t>(zoneHour * 3600 + zoneMinute * 60) * (west ? -1 : 1);
  } else {
    // Also taken when an earlier part has failed. A time without 'Z' or a numeric offset is
    // refused, since the instant it means would be unknown.
    ok = false;
  }
  static constexpr unsigned kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (ok) {
    // The month has to be proved in range here before the next step uses it as an index into
    // kDaysIn. Seconds stop at 59, so a leap second written as 60 is refused.
    ok = k == text.size() && month >= 1 && month <= 12 && hour <= 23 && minute <= 59 &&
         second <= 59;
  }
  if (ok) {
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const unsigned days = kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0);
    ok = day >= 1 && day <= days;
  }
  std::int64_t seconds = 0;
  if (ok) {
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
              offset;
    // The year is tested after the offset has been applied, since that can carry the instant out
    // of the four-digit range: 9999-12-31T23:30:00-01:00 falls in year 10000.
    ok = hasFourDigitYear(seconds);
  }
  if (!ok) {
    error = "invalid date \"" + std::string(text) + "\" (expected RFC 3339, e.g. 2001-01-01T00:00:00Z)";
    return false;
  }
  out = PlistValue::date({seconds, nanos});
  return true;
}

constexpr bool isBase64Space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Standard base64 with padding; tab, line feed, carriage return and space are
// dropped first. Bits left over in the last group are ignored.
bool parseData(std::string_view text, Arena& arena, PlistValue& out, std::string& error) {
  std::size_t count = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (isBase64Space(c)) continue;
    ++count;
    // Counts the run of '=' at the end of the text, since any other character starts it again from
    // 0; white space does not break the run.
    padding = c == '=' ? padding + 1 : 0;
  }
  auto fail = [&](std::size_t at) {
    error = "invalid base64 data at byte " + std::to_string(at);
    return false;
  };
  if (count % 4 != 0) return fail(text.size());
  if (padding > 2) padding = 3;  // reported below at the first misplaced '='
  // Every group of four characters holds three bytes, less one for each padding character: "TWFu"
  // gives 3 and "TQ==" gives 4 / 4 * 3 - 2 = 1.
  const std::size_t size = count / 4 * 3 - (padding <= 2 ? padding : 0);
  std::size_t seen = 0;  // characters that are not spaces, this one included
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (isBase64Space(c)) continue;
    ++seen;
    // In "TQ==" the third character has seen 3 + padding 2 > count 4 and group position 2, so it
    // passes. In "TQ==TWFu" the padding is 0, and the first '=' fails because other characters
    // follow it.
    if (c == '=') {
      // '=' only as the last one or two characters, and never in a group's first two.
      if (seen + padding <= count || (seen - 1) % 4 < 2) return fail(k);
    } else if (base64Value(c) == kNotBase64) {
      return fail(k);
    }
  }
  // Nothing is allocated until the whole text has been checked, so bad input leaves no block in
  // the arena. Empty data is valid and gets a null pointer with size 0.
  char* bytes = size > 0 ? arena.allocateArray<char>(size) : nullptr;
  if (size > 0) decodeBase64(text, bytes);
  out = PlistValue::data({bytes, size});
  return true;
}

// ---- Elements -------------------------------------------------------------------

enum class Element : std::uint8_t {
  Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data, Other,
};

// The first letter picks the one candidate to compare with, and names in 'd' are told apart in
// full. Matching is case-sensitive; what matches nothing becomes Other, which the callers refuse
// outside a scalar.
Element elementOf(std::string_view local) {
  auto is = [&](std::string_view name, Element e) { return local == name ? e : Element::Other; };
  if (local.empty()) return Element::Other;
  switch (local[0]) {
    case 'a': return is("array", Element::Array);
    case 'd':
      if (local.size() != 4) return Element::Other;
      if (local == "dict") return Element::Dict;
      if (local == "data") return Element::Data;
      return is("date", Element::Date);
    case 'f': return is("false", Element::False);
    case 'i': return is("integer", Element::Integer);
    case 'k': return is("key", Element::Key);
    case 'p': return is("plist", Element::Plist);
    case 'r': return is("real", Element::Real);
    case 's': return is("string", Element::String);
    case 't': return is("true", Element::True);
    default: return Element::Other;
  }
}

// Key and Other count as leaves too. A key gathers text just as a string does, and no frame is
// pushed for Other.
bool isLeaf(Element e) { return e != Element::Plist && e != Element::Dict && e != Element::Array; }

// One open element whose value is being built. A `Plist` frame is a nested or
// top-level <plist> that has not met its first element yet.
struct Frame {
  // Frames are fewer than the scanner's open elements, because elements inside a scalar and a
  // <plist> that has met its first element have none. The stored depth says which end tag belongs
  // to this frame.
  Element element;
  bool hasKey = false;     // Dict: a key waits for its value
  std::size_t depth;       // the element's depth in the scanner
  std::size_t scratchStart;  // Dict: first entry in `entries`; Array: first in `values`
  std::string_view key;    // Dict: the waiting key
};

struct Parser {
  Scanner scanner;
  Arena& arena;
  std::vector<Frame> frames;
  std::vector<PlistEntry> entries;  // pairs of the open dictionaries, innermost last
  std::vector<PlistValue> values;   // elements of the open arrays, innermost last

  // Character data of the open scalar element: none, one view into the input, or
  // decoded pieces gathered in `buffer`.
  enum class TextState : std::uint8_t { Empty, View, Buffer } textState = TextState::Empty;
  std::string_view textView;
  std::string buffer;

  XmlReadResult result;

  Parser(std::string_view bytes, Arena& a) : arena(a) { scanner.in = bytes; }

  // Drops whatever value was set and moves the result out, so the parser is finished after this
  // call.
  XmlReadResult fail(std::string detail) {
    result.value = PlistValue{};
    result.error = std::string(kErrorPrefix) + detail;
    return std::move(result);
  }

  XmlReadResult syntaxError() {
    std::size_t line = 1;
    for (std::size_t k = 0; k < scanner.errorAt && k < scanner.in.size(); ++k) {
      line += scanner.in[k] == '\n';
    }
    return fail("XML syntax error on line " + std::to_string(line) + ": " + scanner.detail);
  }

  void addText() {
    // The common case of a single piece needing no decoding costs no copy. Any second piece, even
    // a plain one, has to go to the buffer because the two are not adjacent in the input.
    if (textState == TextState::Empty && scanner.plain) {
      textView = scanner.text;
      textState = TextState::View;
      return;
    }
    if (textState != TextState::Buffer) {
      // Starts the buffer with the view held so far, or empties it of an earlier element's text,
      // before the new piece is appended. For "a<!-- -->b" it is set to "a" and then grows to
      // "ab".
      buffer.assign(textState == TextState::View ? textView : std::string_view{});
      textState = TextState::Buffer;
    }
    appendDecoded(buffer, scanner.text, scanner.cdata);
  }

  std::string_view leafText() const {
    switch (textState) {
      case TextState::Empty: return {};
      case TextState::View: return textView;
      case TextState::Buffer: return buffer;
    }
    return {};
  }

  // A string or key: a view into the input when that is what it is, else a copy.
  std::string_view keptText() {
    // The buffer is overwritten by the next scalar, so decoded text has to be copied to the arena.
    // The number, date and data parsers use leafText directly, since they are done with the text
    // before returning.
    return textState == TextState::Buffer ? arena.copy(buffer) : leafText();
  }

  // Starts the value of the element just opened; false (with the error set) for
  // an element that is no value.
  bool openValue(Element e, std::string& error) {
    const std::size_t depth = scanner.depth;
    switch (e) {
      // The current size of the scratch vector marks where this container's own items will begin;
      // everything before it belongs to containers further out.
      case Element::Dict: frames.push_back({e, false, depth, entries.size(), {}}); return true;
      case Element::Array: frames.push_back({e, false, depth, values.size(), {}}); return true;
      case Element::Key:
      case Element::Other:
        error = "encountered unknown element " + std::string(localName(scanner.name));
        return false;
      default:
        textState = TextState::Empty;
        frames.push_back({e, false, depth, 0, {}});
        return true;
    }
  }

  // Finishes the element on top of the stack, which has just closed.
  bool closeFrame(PlistValue& value, std::string& error) {
    Frame& f = frames.back();
    switch (f.element) {
      // Reached just for a <plist> closed before it met any element, since its first element takes
      // its frame away. It yields the "no value" kind.
      case Element::Plist: value = PlistValue{}; return true;
      case Element::Dict: {
        if (f.hasKey) {
          error = "missing value in dictionary";
          return false;
        }
        std::span<PlistEntry> pairs(entries.data() + f.scratchStart, entries.size() - f.scratchStart);
        PlistDict* dict = makeDict(arena, pairs);
        // Cutting the vector back comes after makeDict has read the pairs, and leaves the
        // enclosing dictionary's waiting entry last again, where run() stores this value.
        entries.resize(f.scratchStart);
        value = PlistValue::dict(dict);
        // A dictionary whose one entry is CF$UID with an integer value stands for a UID, as in
        // <dict><key>CF$UID</key><integer>7</integer></dict>, which becomes UID 7. With a second
        // entry or another kind of value it remains a dictionary.
        if (dict->size == 1 && dict->items[0].key == "CF$UID") {
          const PlistValue& id = dict->items[0].value;
          if (id.kind == PlistKind::Signed || id.kind == PlistKind::Unsigned) {
            value = PlistValue::uid(id.n.u);
          }
        }
        return true;
      }
      case Element::Array: {
        std::span<const PlistValue> elements(values.data() + f.scratchStart,
                                             values.size() - f.scratchStart);
        value = PlistValue::array(makeArray(arena, elements));
        values.resize(f.scratchStart);
        return true;
      }
      case Element::Key:
      case Element::String: value = PlistValue::string(keptText()); return true;
      case Element::Integer: return parseInteger(leafText(), value, error);
      case Element::Real: return parseReal(leafText(), value, error);
      case Element::Date: return parseDate(leafText(), value, error);
      case Element::Data: return parseData(leafText(), arena, value, error);
      case Element::True: value = PlistValue::boolean(true); return true;
      case Element::False: value = PlistValue::boolean(false); return true;
      case Element::Other: break;
    }
    return true;
  }

  // Drives the scanner until the root value is complete. Each error return after the root element
  // is recognised carries a message, while input that does not begin as a property list is handed
  // back without one.
  XmlReadResult run() {
    Token token;
    do {
      token = scanner.next();
    } while (token == Token::Text);
    // A scan error, an empty input or an unknown first element leaves isXml as it was and sets no
    // error, so the caller can tell "not an XML property list" from a broken one. Once isXml is
    // set, failures are reported.
    if (token != Token::Start) return std::move(result);
    const Element first = elementOf(localName(scanner.name));
    if (first == Element::Key || first == Element::Other) return std::move(result);
    result.isXml = true;

    std::string error;
    if (first == Element::Plist) {
      frames.push_back({first, false, scanner.depth, 0, {}});
    } else if (!openValue(first, error)) {
      return fail(error);
    }

    for (;;) {
      switch (scanner.next()) {
        case Token::Error: return syntaxError();
        case Token::Eof:
          // The input ended with elements still open. The end position is recorded so that the
          // line in the message is the last one.
          scanner.errorAt = scanner.in.size();
          scanner.detail = "unexpected EOF";
          return syntaxError();
        case Token::Text: {
          const Frame& f = frames.back();
          // Only text directly inside the scalar counts: <string>a<b>c</b>d</string> gives "ad",
          // because "c" comes with a greater depth. Text between the items of a container is
          // dropped.
          if (isLeaf(f.element) && scanner.depth == f.depth) addText();
          break;
        }
        case Token::Start: {
          Frame& f = frames.back();
          if (isLeaf(f.element)) break;  // elements inside a scalar are skipped
          const Element e = elementOf(localName(scanner.name));
          if (f.element == Element::Dict) {
            if (e == Element::Key) {
              textState = TextState::Empty;
              frames.push_back({e, false, scanner.depth, 0, {}});
              break;
            }
            if (!f.hasKey) return fail("missing key in dictionary");
            // The entry is added with its key before the value is built, so entries of a nested
            // dictionary come after it. For
            // <dict><key>a</key><dict><key>b</key><true/></dict></dict> the vector grows to a, b,
            // is cut back to a when the inner one closes, and a's value is then filled in. A
            // nested <plist> reserves its entry the same way.
            entries.push_back({f.key, PlistValue{}});
            f.hasKey = false;
          } else if (f.element == Element::Plist) {
            // The plist stands for its first element; what follows that element
            // belongs to the enclosing container, and the plist's own end tag is
            // then passed over.
            frames.pop_back();
          }
          if (e == Element::Plist) {
            frames.push_back({e, false, scanner.depth, 0, {}});
          } else if (!openValue(e, error)) {
            return fail(error);
          }
          break;
        }
        case Token::End: {
          // End tags of elements skipped inside a scalar are deeper than the top frame, and that
          // of a replaced <plist> is less deep than its value was but still deeper than the
          // enclosing frame, so neither closes anything.
          if (scanner.depth != frames.back().depth) break;
          PlistValue value;
          if (!closeFrame(value, error)) return fail(error);
          const Element closed = frames.back().element;
          frames.pop_back();
          // The root value is complete and reading stops here; what comes after its end tag is not
          // scanned. A top-level <plist> has lost its frame by now, so this happens at the end of
          // its first element.
          if (frames.empty()) {
            result.value = value;
            return std::move(result);
          }
          Frame& parent = frames.back();
          if (closed == Element::Key) {
            // The view comes from keptText and does not refer to the shared buffer, so it stays
            // valid while the entry's value is parsed.
            parent.key = value.bytesView();
            parent.hasKey = true;
          } else if (parent.element == Element::Dict) {
            entries.back().value = value;
          } else {
            values.push_back(value);
          }
          break;
        }
      }
    }
  }
};

}  // namespace

// Strings and keys may refer to `bytes`, and containers, decoded text and data live in `arena`;
// both have to stay alive as long as the returned value is used.
XmlReadResult readXmlPlist(std::string_view bytes, Arena& arena) {
  Parser parser(bytes, arena);
  return parser.run();
}

}  // namespace fcl
