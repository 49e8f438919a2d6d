// For every input that reads: the tree written as XML, and written in the text
// form, and read back equals the tree that was read, allowing only for what
// writing is meant to change:
//  - XML only: characters outside XML (U+0000-U+0008, U+000B, U+000C,
//    U+000E-U+001F, U+FFFE, U+FFFF) become U+FFFD, and so does each byte of
//    invalid UTF-8 (overlong forms and encoded surrogates included), in keys
//    and strings;
//  - text only: empty strings in arrays are left out, as the text reader
//    drops them; a tree with a dictionary whose only key is "CF$UID" and whose
//    value is a string is skipped, since the reader may take that for a UID;
//  - "no value" entries and elements are left out;
//  - single-precision reals come back widened (same value, no flag);
//  - fractions of a second of dates are dropped;
//  - every NaN is the same NaN;
//  - an integer's signedness follows its sign (a non-negative signed integer
//    comes back unsigned), since the text carries only the digits;
//  - a dictionary whose only key is "CF$UID" with an integer value comes back
//    as a UID, as the XML form reads such dictionaries.
// Dates outside the years 0000 to 9999 have no RFC 3339 form and are skipped.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plist/plist_reader.h"
#include "plist/text_reader.h"
#include "plist/text_writer.h"
#include "plist/xml_writer.h"

namespace {

using fcl::PlistKind;
using fcl::PlistValue;

struct StringSink final : fcl::ByteSink {
  std::string text;
  std::string write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
};

// Length of the valid UTF-8 sequence at s[i] that XML allows, 0 when invalid;
// `allowed` is false for a valid character outside the XML range.
std::size_t utf8At(std::string_view s, std::size_t i, bool& allowed) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  allowed = true;
  if (c < 0x80) {
    allowed = c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
    return 1;
  }
  std::size_t len;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  allowed = cp != 0xFFFE && cp != 0xFFFF;
  return len;
}

std::string_view sanitize(fcl::Arena& arena, std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool allowed;
    std::size_t len = utf8At(s, i, allowed);
    if (len == 0 || !allowed) {
      out += "\xEF\xBF\xBD";
      i += len == 0 ? 1 : len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return arena.copy(out);
}

bool datesInRange(const PlistValue& v) {
  // 0000-01-01 and 9999-12-31T23:59:59 in seconds since 1970.
  return v.n.i >= -62167219200LL && v.n.i <= 253402300799LL;
}

enum class Form { Xml, Text };

// Normalises `v` in place for a round trip through `form` (its containers are
// fresh copies); false when the tree holds something without a round trip.
bool normalise(fcl::Arena& arena, PlistValue& root, Form form) {
  const bool xml = form == Form::Xml;
  std::vector<PlistValue*> work{&root};
  while (!work.empty()) {
    PlistValue& v = *work.back();
    work.pop_back();
    switch (v.kind) {
      case PlistKind::Dict: {
        std::vector<fcl::PlistEntry> kept;
        for (const fcl::PlistEntry& e : v.p.dict->entries()) {
          if (e.value.kind == PlistKind::None) continue;
          kept.push_back({xml ? sanitize(arena, e.key) : e.key, e.value});
        }
        fcl::PlistDict* d = fcl::makeDict(arena, kept);  // re-sorted: sanitising can reorder
        if (kept.size() != d->size) return false;  // two keys sanitised to one: no round trip
        v.p.dict = d;
        if (!xml && d->size == 1 && d->items[0].key == "CF$UID" && d->items[0].value.isString()) {
          return false;
        }
        if (d->size == 1 && d->items[0].key == "CF$UID" &&
            (d->items[0].value.kind == PlistKind::Signed ||
             d->items[0].value.kind == PlistKind::Unsigned)) {
          v = PlistValue::uid(d->items[0].value.n.u);
          break;
        }
        for (fcl::PlistEntry& e : d->entries()) work.push_back(&e.value);
        break;
      }
      case PlistKind::Array: {
        std::vector<PlistValue> kept;
        for (const PlistValue& e : v.p.array->elements()) {
          if (e.kind == PlistKind::None) continue;
          if (!xml && e.isString() && e.n.length == 0) continue;
          kept.push_back(e);
        }
        v.p.array = fcl::makeArray(arena, kept);
        for (PlistValue& e : v.p.array->elements()) work.push_back(&e);
        break;
      }
      case PlistKind::String:
        if (xml) v = PlistValue::string(sanitize(arena, v.bytesView()));
        break;
      case PlistKind::Signed:
        if (v.n.i >= 0) v = PlistValue::unsignedInt(v.n.u);
        break;
      case PlistKind::Real:
        v.singlePrecision = false;
        if (std::isnan(v.n.r)) v.n.r = std::numeric_limits<double>::quiet_NaN();
        break;
      case PlistKind::Date:
        if (!datesInRange(v)) return false;
        v.nanos = 0;
        break;
      default: break;
    }
  }
  return true;
}

// Writes `tree` in `form`, reads it back and compares, trapping on a difference.
void checkRoundTrip(fcl::Arena& arena, const PlistValue& tree, Form form) {
  PlistValue original = tree;
  if (!normalise(arena, original, form)) return;
  StringSink sink;
  const std::string error =
      form == Form::Xml ? fcl::writeXmlPlist(sink, tree) : fcl::writeTextPlist(sink, tree);
  if (!error.empty()) __builtin_trap();
  auto second = form == Form::Xml ? fcl::readPropertyList(sink.text, arena)
                                  : fcl::readTextPlist(sink.text, arena);
  if (!second.ok()) {
    std::fprintf(stderr, "written document does not read back: %s\n%s\n", second.error.c_str(),
                 sink.text.c_str());
    __builtin_trap();
  }
  PlistValue back = second.value;
  if (!normalise(arena, back, form)) __builtin_trap();
  if (!fcl::plistEqual(original, back)) {
    std::fprintf(stderr, "round trip changed the tree\n%s\n%s\n",
                 fcl::describePlist(original).c_str(), fcl::describePlist(back).c_str());
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fcl::Arena arena;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = fcl::readPropertyList(bytes, arena);
  if (!first.ok() || first.value.kind == PlistKind::None) return 0;
  checkRoundTrip(arena, first.value, Form::Xml);
  checkRoundTrip(arena, first.value, Form::Text);
  return 0;
}
