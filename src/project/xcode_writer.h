// The project file in the text layout Xcode itself writes, so that a saved
// project differs from Xcode's own save only where its content changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/large_memory.h"
#include "plist/piece_output.h"
#include "plist/plist.h"
#include "project/xcode_rules.h"  // projectNameOf

namespace fcl {

// A project document `root` made ready to be written as Xcode writes it, by
// the rules of xcode_rules.h: the first line, tabs, Xcode's quoting, the
// object table in one section per class, "isa" first in every object, the
// one-line classes on one line each, and after each object identifier a
// comment naming the object; `projectName` names the project object's
// configuration list (and its configurations, in the layout of Xcode 26).
// The comments and the sections are worked out once, when it is made; `root`
// (a dictionary; anything else is written in the plain text form) must
// outlive it, unchanged.
class XcodeProjectText {
 public:
  // `expectedSize` is a first guess of the document's length (such as the
  // length of the file it replaces), for the buffer length() renders into.
  XcodeProjectText(const PlistValue& root, std::string_view projectName,
                   std::size_t expectedSize = 0);
  ~XcodeProjectText();
  XcodeProjectText(const XcodeProjectText&) = delete;
  XcodeProjectText& operator=(const XcodeProjectText&) = delete;

  // The number of bytes write() gives the sink. Renders the whole document
  // once into memory (large pages, about the document's size) and keeps it, so
  // that write() then only hands those bytes over; the layout is too costly
  // to render twice. A document over four times `expectedSize` (and over
  // 64 MB) is only counted, and write() renders it again. Throws
  // std::bad_alloc when the memory cannot be had.
  std::uint64_t length() const;
  // Writes the document in pieces of kPieceSize bytes, from the copy length()
  // kept or else rendered as it goes; "" or the first failure the sink
  // reported.
  std::string write(ByteSink& sink) const;

 private:
  struct Prepared;
  void put(PieceOutput& out) const;

  const PlistValue& root_;
  std::unique_ptr<Prepared> prepared_;
  std::size_t expectedSize_;
  mutable FileBytes rendered_;
  mutable bool isRendered_ = false;
  mutable std::optional<std::uint64_t> length_;  // when counted but not kept
};

// XcodeProjectText(root, projectName).write(sink).
std::string writeXcodeProject(ByteSink& sink, const PlistValue& root, std::string_view projectName);

}  // namespace fcl
