// The project file in the text layout Xcode itself writes, so that a saved
// project differs from Xcode's own save only where its content changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plist/piece_output.h"
#include "plist/plist.h"

namespace fcl {

// The project's name as Xcode shows it: the name of the folder that holds the
// project file, less its ".xcodeproj" extension ("Game" for
// "/a/Game.xcodeproj/project.pbxproj").
std::string projectNameOf(std::string_view pbxprojPath);

// A project document `root` made ready to be written as Xcode writes it: the
// "// !$*UTF8*$!" line, tabs, the object table in one section per class
// (classes and objects in identifier order), "isa" first in every object,
// build files, file references and synchronized root groups on one line each,
// and after each object identifier a comment naming the object, as Xcode
// derives it; `projectName` names the project object's configuration list.
// The comments and the sections are worked out once, when it is made; `root`
// (a dictionary; anything else is written in the plain text form) must
// outlive it.
class XcodeProjectText {
 public:
  XcodeProjectText(const PlistValue& root, std::string_view projectName);
  ~XcodeProjectText();
  XcodeProjectText(const XcodeProjectText&) = delete;
  XcodeProjectText& operator=(const XcodeProjectText&) = delete;

  // The number of bytes write() gives the sink.
  std::uint64_t length() const;
  // Writes the document; "" or the first failure the sink reported.
  std::string write(ByteSink& sink) const;

 private:
  struct Prepared;
  void put(PieceOutput& out, bool memoryOrder) const;

  const PlistValue& root_;
  std::unique_ptr<Prepared> prepared_;
};

// XcodeProjectText(root, projectName).write(sink).
std::string writeXcodeProject(ByteSink& sink, const PlistValue& root, std::string_view projectName);

}  // namespace fcl
