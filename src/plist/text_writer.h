// Writer of the OpenStep text form of a property list (GNUstep typed values
// for the kinds OpenStep has no text for), streamed to a sink in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plist/piece_output.h"
#include "plist/plist.h"

namespace fcl {

// The bytes that stand bare in the plain layout: ASCII letters, digits, "_",
// "." and "/". Other layouts state theirs as this set and what they add.
constexpr std::array<bool, 256> plainBareBytes() {
  std::array<bool, 256> bare{};
  for (char c = 'a'; c <= 'z'; ++c) bare[static_cast<unsigned char>(c)] = true;
  for (char c = 'A'; c <= 'Z'; ++c) bare[static_cast<unsigned char>(c)] = true;
  for (char c = '0'; c <= '9'; ++c) bare[static_cast<unsigned char>(c)] = true;
  for (char c : {'_', '.', '/'}) bare[static_cast<unsigned char>(c)] = true;
  return bare;
}

// The plain layout's bare bytes and those of `more`.
constexpr std::array<bool, 256> plainBareBytesAnd(std::string_view more) {
  std::array<bool, 256> bare = plainBareBytes();
  for (char c : more) bare[static_cast<unsigned char>(c)] = true;
  return bare;
}

// How strings are quoted: the bytes a string may hold and still be written
// without quotes, and the exceptions a kind of document adds. Whatever the
// set, an empty string and one holding "//" (which would open a comment) are
// quoted, and control characters, "\"" and "\\" are escaped inside quotes.
struct TextQuoting {
  std::array<bool, 256> bare{};
  bool quotesTripleUnderscore = false;  // a string holding "___" is quoted
  bool lineFeedAlone = false;  // "\n" alone is written quote, line feed, quote
};

// The plain layout's quoting: ASCII letters, digits, "_", "." and "/" bare.
const TextQuoting& plainTextQuoting();

// What a particular kind of document adds to the plain text layout.
struct TextLayout {
  virtual ~TextLayout() = default;
  // How strings and keys are quoted; read once by each writer, not per string.
  virtual const TextQuoting& quoting() const { return plainTextQuoting(); }
  // A key written before the others in every dictionary that holds it; empty
  // for none.
  virtual std::string_view leadingKey() const { return {}; }
  // Writes what follows the string `value` found under `key` (empty for an
  // array element), such as " /* note */"; nothing by default.
  virtual void annotate(PieceOutput& out, std::string_view key, std::string_view value) const {
    (void)out;
    (void)key;
    (void)value;
  }
  // Told of elements of an array (up to kTextLookAhead of them) while the
  // kTextLookAhead before them are written, so that what annotate() will
  // need of them can be fetched together and ahead rather than one wait
  // after another; nothing by default. The first elements of an array are
  // not told: a layout may fetch them with whatever holds the array.
  virtual void lookAhead(std::span<const PlistValue> elements) const { (void)elements; }
};

// How many elements of an array TextLayout::lookAhead is told of at a time.
inline constexpr std::size_t kTextLookAhead = 16;

// Deeper levels are written with this many tabs: the reader does not need
// them, and a deeply nested tree would otherwise grow with the square of its depth.
inline constexpr std::size_t kMaxTextIndent = 32;

// Writes `text` bare when it consists only of ASCII letters, digits, "_", "."
// and "/" (and holds no "//", which would open a comment), else in double
// quotes with the escapes \" \\ \a \b \f \n \r \t \v and \UXXXX for the other
// control characters; every other byte is copied as it stands.
void putTextString(PieceOutput& out, std::string_view text);

// Writes values one after another in the text form, through one output and
// layout; keeps its stack of open containers from one value to the next.
class TextValueWriter {
 public:
  TextValueWriter(PieceOutput& out, const TextLayout& layout);
  ~TextValueWriter();
  TextValueWriter(const TextValueWriter&) = delete;
  TextValueWriter& operator=(const TextValueWriter&) = delete;

  // Writes `value` as putTextValue does.
  void put(const PlistValue& value, std::size_t depth, bool oneLine);
  // Writes `text` as putTextString does, quoted as the layout quotes.
  void putString(std::string_view text);

  struct Frame;

 private:
  void putValue(const PlistValue& v, std::string_view key, std::size_t depth, bool oneLine,
                std::string_view after);

  PieceOutput& out_;
  const TextLayout& layout_;
  std::string_view leadingKey_;
  std::array<std::uint8_t, 256> byteClasses_;  // the layout's quoting, as putString reads it
  bool lineFeedAlone_;
  std::vector<Frame> open_;
};

// Writes `value` with its closing bracket after `depth` tabs: a dictionary
// as "{", one "key = value;" line per entry in key order, "}"; an array as
// "(", one "value," line per element, ")". When `oneLine`, the value and all
// inside it stay on one line: "{key = value; }", "(a, b, )". Data is hex in
// angle brackets; integers, reals, booleans and dates are GNUstep typed values
// ("<*I-5>", "<*R0.5>", "<*BY>", "<*D2024-01-31 12:00:00 +0000>"); a UID is
// {CF$UID = <*I7>; }; "no value" entries and elements are left out. Walks
// the tree without recursion.
void putTextValue(PieceOutput& out, const PlistValue& value, std::size_t depth, bool oneLine,
                  const TextLayout& layout);

// Writes `root` as a whole text-form document followed by a line feed.
// Returns "" or the first failure the sink reported.
std::string writeTextPlist(ByteSink& sink, const PlistValue& root);

}  // namespace fcl
