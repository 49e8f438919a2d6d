#include "plist/text_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "plist/scalar_text.h"

namespace fcl {

namespace {

// What the string writer does with a byte; the classes of a string's bytes
// OR together into the string's class.
enum ByteClass : std::uint8_t {
  kBare = 0,        // may stand in an unquoted string
  kQuoted = 1,      // copied as it stands, but only inside quotes
  kEscaped = 3,     // written as an escape inside quotes
  kSlash = 4,       // bare, unless two stand together and open a comment
  kUnderscore = 8,  // bare, unless three stand together (where the quoting says so)
};

using ByteClasses = std::array<std::uint8_t, 256>;

constexpr ByteClasses classesOf(const TextQuoting& quoting) {
  ByteClasses classes{};
  for (std::size_t c = 0; c < 256; ++c) classes[c] = quoting.bare[c] ? kBare : kQuoted;
  if (quoting.bare['/']) classes['/'] = kSlash;
  if (quoting.bare['_'] && quoting.quotesTripleUnderscore) classes['_'] = kUnderscore;
  for (std::size_t c = 0; c < 0x20; ++c) classes[c] = kEscaped;
  classes['"'] = kEscaped;
  classes['\\'] = kEscaped;
  return classes;
}

constexpr TextQuoting kPlainQuoting{plainBareBytes()};
constexpr ByteClasses kPlainClasses = classesOf(kPlainQuoting);

// The class of `text`: kQuoted also for an empty text, one that holds "//",
// and one that holds "___" where the classes mark "_".
// Four bytes a step: most strings of a document are short and bare.
std::uint8_t classOf(std::string_view text, const ByteClasses& classes) {
  if (text.empty()) return kQuoted;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  unsigned bits = kBare;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    bits |= classes[s[k]] | classes[s[k + 1]] | classes[s[k + 2]] | classes[s[k + 3]];
  }
  for (; k < n; ++k) bits |= classes[s[k]];
  const unsigned rest = bits & ~unsigned{kSlash | kUnderscore};
  if (rest != kBare) return static_cast<std::uint8_t>(rest);
  if ((bits & kSlash) != 0 && text.find("//") != std::string_view::npos) return kQuoted;
  if ((bits & kUnderscore) != 0 && text.find("___") != std::string_view::npos) return kQuoted;
  return kBare;
}

void putEscape(PieceOutput& out, unsigned char c) {
  static constexpr char kNamed[] = "\0\0\0\0\0\0\0abtnvfr";  // U+0007 to U+000D
  if (c == '"' || c == '\\') {
    const char pair[2] = {'\\', static_cast<char>(c)};
    out.put({pair, 2});
  } else if (c >= 0x07 && c <= 0x0D) {
    const char pair[2] = {'\\', kNamed[c]};
    out.put({pair, 2});
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char code[6] = {'\\', 'U', '0', '0', kHex[c >> 4], kHex[c & 15]};
    out.put({code, 6});
  }
}

void putTabs(PieceOutput& out, std::size_t depth) {
  static constexpr std::string_view kTabs =
      "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  static_assert(kTabs.size() == kMaxTextIndent);
  out.put(kTabs.substr(0, depth < kMaxTextIndent ? depth : kMaxTextIndent));
}

void putHex(PieceOutput& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[1024 + 256];
  std::size_t used = 0;
  out.put('<');
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k > 0 && k % 4 == 0) text[used++] = ' ';
    const auto b = static_cast<unsigned char>(bytes[k]);
    text[used++] = kHex[b >> 4];
    text[used++] = kHex[b & 15];
    if (used >= 1024) {
      out.put({text, used});
      used = 0;
    }
  }
  out.put({text, used});
  out.put('>');
}

template <class Integer>
void putTypedInteger(PieceOutput& out, Integer value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.put("<*I");
  out.put({digits, static_cast<std::size_t>(result.ptr - digits)});
  out.put('>');
}

}  // namespace

// An open container: the next entry or element to write, and what follows
// its closing bracket.
struct TextValueWriter::Frame {
  const PlistEntry* entries;   // a dictionary's
  const PlistValue* elements;  // an array's
  bool isDict;
  std::size_t size;
  std::size_t next;
  std::size_t lead;  // index of the entry written first; `size` when none
  std::size_t depth;
  bool oneLine;
  std::string_view after;
};

namespace {

// The index of `key` among the entries of `d`; its size when absent. Most
// dictionaries are small, and a look at each key's length beats a search.
std::size_t indexOfKey(const PlistDict& d, std::string_view key) {
  if (d.size > 16) {
    const PlistEntry* at = d.findEntry(key);
    return at != nullptr ? static_cast<std::size_t>(at - d.items) : d.size;
  }
  for (std::size_t k = 0; k < d.size; ++k) {
    if (d.items[k].key.size() == key.size() && d.items[k].key == key) return k;
  }
  return d.size;
}

// The terminator of a value inside the container `parent`.
std::string_view terminator(const TextValueWriter::Frame& parent) {
  if (parent.isDict) return parent.oneLine ? "; " : ";\n";
  return parent.oneLine ? ", " : ",\n";
}

}  // namespace

TextValueWriter::TextValueWriter(PieceOutput& out, const TextLayout& layout)
    : out_(out),
      layout_(layout),
      leadingKey_(layout.leadingKey()),
      byteClasses_(classesOf(layout.quoting())),
      lineFeedAlone_(layout.quoting().lineFeedAlone) {}

TextValueWriter::~TextValueWriter() = default;

void TextValueWriter::put(const PlistValue& root, std::size_t rootDepth, bool rootOneLine) {
  open_.clear();
  putValue(root, {}, rootDepth, rootOneLine, {});
  while (!open_.empty() && !out_.failed()) {
    // putValue may grow the stack, so the frame is not touched after it.
    Frame& top = open_.back();
    if (top.next == top.size) {
      if (!top.oneLine) putTabs(out_, top.depth);
      out_.put(top.isDict ? '}' : ')');
      const std::string_view after = top.after;
      open_.pop_back();
      out_.put(after);
      continue;
    }
    const std::size_t position = top.next++;
    const std::size_t childDepth = top.depth + 1;
    const bool sameLine = top.oneLine;
    const std::string_view after = terminator(top);
    if (top.isDict) {
      std::size_t k = position;
      if (top.lead < top.size && position == 0) k = top.lead;
      if (top.lead < top.size && position > 0)
        k = position - 1 < top.lead ? position - 1 : position;
      const PlistEntry& entry = top.entries[k];
      if (entry.value.isNone()) continue;
      if (!sameLine) putTabs(out_, childDepth);
      putString(entry.key);
      out_.put(" = ");
      putValue(entry.value, entry.key, childDepth, sameLine, after);
    } else {
      // The layout sees each batch of elements while the one before it is
      // written; the first, with the value that holds the array.
      const std::size_t next = position + kTextLookAhead;
      if (position % kTextLookAhead == 0 && next < top.size) {
        layout_.lookAhead({top.elements + next, std::min(kTextLookAhead, top.size - next)});
      }
      const PlistValue& element = top.elements[position];
      if (element.isNone()) continue;
      if (!sameLine) putTabs(out_, childDepth);
      putValue(element, {}, childDepth, sameLine, after);
    }
  }
}

// Writes a scalar and `after`; for a container writes its opening bracket
// and pushes a frame that writes the rest.
void TextValueWriter::putValue(const PlistValue& v, std::string_view key, std::size_t depth,
                               bool oneLine, std::string_view after) {
  char text[kScalarTextMax];
  switch (v.kind) {
    case PlistKind::None:
      return;
    case PlistKind::Dict: {
      const PlistDict& d = *v.p.dict;
      std::size_t lead = d.size;
      if (!leadingKey_.empty()) lead = indexOfKey(d, leadingKey_);
      out_.put(oneLine ? "{" : "{\n");
      open_.push_back({d.items, nullptr, true, d.size, 0, lead, depth, oneLine, after});
      return;
    }
    case PlistKind::Array:
      out_.put(oneLine ? "(" : "(\n");
      open_.push_back({nullptr, v.p.array->items, false, v.p.array->size, 0, v.p.array->size, depth,
                       oneLine, after});
      return;
    case PlistKind::String:
      putString(v.bytesView());
      layout_.annotate(out_, key, v.bytesView());
      break;
    case PlistKind::Data:
      putHex(out_, v.bytesView());
      break;
    case PlistKind::Signed:
      putTypedInteger(out_, v.n.i);
      break;
    case PlistKind::Unsigned:
      putTypedInteger(out_, v.n.u);
      break;
    case PlistKind::Real:
      out_.put("<*R");
      out_.put({text, formatReal(v.n.r, text)});
      out_.put('>');
      break;
    case PlistKind::Bool:
      out_.put(v.n.b ? "<*BY>" : "<*BN>");
      break;
    case PlistKind::Date: {
      out_.put("<*D");
      out_.put({text, formatTextDate(v.n.i, text)});
      out_.put('>');
      break;
    }
    case PlistKind::Uid:
      out_.put("{\"CF$UID\" = ");
      putTypedInteger(out_, v.n.u);
      out_.put("; }");
      break;
  }
  out_.put(after);
}

namespace {

void putQuoted(PieceOutput& out, std::string_view text, const ByteClasses& classes) {
  const std::uint8_t textClass = classOf(text, classes);
  if (textClass == kBare) {
    out.put(text);
    return;
  }
  out.put('"');
  if (textClass == kQuoted) {
    out.put(text);
    out.put('"');
    return;
  }
  std::size_t runStart = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (classes[c] != kEscaped) continue;
    out.put(text.substr(runStart, k - runStart));
    putEscape(out, c);
    runStart = k + 1;
  }
  out.put(text.substr(runStart));
  out.put('"');
}

}  // namespace

const TextQuoting& plainTextQuoting() { return kPlainQuoting; }

void putTextString(PieceOutput& out, std::string_view text) {
  putQuoted(out, text, kPlainClasses);
}

void TextValueWriter::putString(std::string_view text) {
  if (lineFeedAlone_ && text.size() == 1 && text[0] == '\n') {
    out_.put("\"\n\"");
    return;
  }
  putQuoted(out_, text, byteClasses_);
}

void putTextValue(PieceOutput& out, const PlistValue& value, std::size_t depth, bool oneLine,
                  const TextLayout& layout) {
  TextValueWriter(out, layout).put(value, depth, oneLine);
}

std::string writeTextPlist(ByteSink& sink, const PlistValue& root) {
  PieceOutput out(sink);
  const TextLayout plain;
  putTextValue(out, root, 0, false, plain);
  out.put('\n');
  return out.finish();
}

}  // namespace fcl
