#include "project/project_save.h"

#include <cstdint>
#include <optional>

#include "plist/xml_writer.h"
#include "project/xcode_writer.h"

namespace fcl {

namespace {

constexpr std::string_view kOpenFailed = "❌ Failed to open .pbxproj for writing:";
constexpr std::string_view kWriteFailed = "❌ Failed to write plist:";

// Writes the pieces one after another from the start of the file, where a
// freshly opened file stands.
struct FileSink final : ByteSink {
  FileSystem& fs;
  FileHandle file;
  std::uint64_t offset = 0;
  FileSink(FileSystem& f, FileHandle h) : fs(f), file(h) {}
  std::string write(std::string_view bytes) override {
    std::string error = fs.write(file, bytes);
    if (error.empty()) offset += bytes.size();
    return error;
  }
};

}  // namespace

FileHandle saveProjectFile(RunLog& log, FileSystem& fs, const ProjectDocument& doc,
                           const std::string& path, ProjectFileForm form) {
  auto [file, openError] = fs.openForUpdate(path);
  if (!openError.empty()) log.fatal(kOpenFailed, openError);

  // Room for the whole document is claimed before the first byte changes, so a
  // full disk is usually met here, with the file still as it was. Xcode's
  // layout is rendered into memory once for its length, then written from
  // there; XML is counted in one pass and written in another.
  std::optional<XcodeProjectText> xcode;
  if (form == ProjectFileForm::Xcode) {
    xcode.emplace(doc.root, projectNameOf(path), doc.storage.source->size());
  }
  const std::uint64_t length = xcode ? xcode->length() : xmlPlistLength(doc.root);
  if (std::string error = fs.reserve(file, length); !error.empty()) {
    log.fatal(kWriteFailed, fileError("write", path, error));
  }

  FileSink sink(fs, file);
  std::string error = xcode ? xcode->write(sink) : writeXmlPlist(sink, doc.root);
  if (error.empty()) error = fs.resize(file, sink.offset);
  if (!error.empty()) {
    // Put the bytes that were read back; the stop names the first failure
    // whether or not this succeeds.
    const std::string_view original = *doc.storage.source;
    if (fs.writeAt(file, 0, original).empty()) (void)fs.resize(file, original.size());
    log.fatal(kWriteFailed, fileError("write", path, error));
  }
  return file;
}

}  // namespace fcl
