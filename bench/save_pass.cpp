// One save as the tool makes it on its normal path: load the project file,
// patch it, and write the document into a new file in a single pass, with no
// length worked out first (Xcode's layout is rendered as it is written). The
// bench runner times it in both forms as a fresh process each time.
//
//   fcl_save_pass xml|xcode INPUT OUTPUT
//
// OUTPUT is removed first and written in pieces of 4 KB; nothing is flushed
// to the disk. The run log goes to OUTPUT.log. Exits 0 on success.
#include <cstdio>
#include <string>
#include <string_view>

#include "log/run_log.h"
#include "os/posix_system.h"
#include "plist/xml_writer.h"
#include "project/patch.h"
#include "project/project_load.h"
#include "project/xcode_writer.h"

namespace {

struct NullOutput final : fcl::StandardOutput {
  void write(std::string_view) override {}
};

struct FileSink final : fcl::ByteSink {
  fcl::FileSystem& fs;
  fcl::FileHandle file;
  std::uint64_t offset = 0;
  FileSink(fcl::FileSystem& f, fcl::FileHandle h) : fs(f), file(h) {}
  std::string write(std::string_view bytes) override {
    fcl::Status written = fs.write(file, bytes);
    offset += bytes.size();
    return written.error;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string_view(argv[1]) != "xml" && std::string_view(argv[1]) != "xcode")) {
    std::fprintf(stderr, "usage: fcl_save_pass xml|xcode INPUT OUTPUT\n");
    return 2;
  }
  const bool xcode = std::string_view(argv[1]) == "xcode";
  const std::string input = argv[2];
  const std::string output = argv[3];
  fcl::PosixProcess process(nullptr);
  fcl::PosixFileSystem fs;
  fcl::LocalClock clock;
  NullOutput out;
  fcl::RunLog log = fcl::RunLog::open(fs, clock, process, out, output + ".log");

  fcl::ProjectDocument doc = fcl::loadProjectDocument(log, fs, input);
  fcl::patchProject(log, doc, "/w/flutter/build/ios/Release-iphoneos/**");

  std::remove(output.c_str());
  fcl::Result<fcl::FileHandle> opened = fs.createLog(output);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  const fcl::FileHandle file = opened.value;
  FileSink sink(fs, file);
  std::string error;
  if (xcode) {
    const fcl::XcodeProjectText text(doc.root, fcl::projectNameOf(input),
                                     doc.storage.source->size());
    error = text.write(sink);
  } else {
    error = fcl::writeXmlPlist(sink, doc.root);
  }
  fs.close(file);
  if (!error.empty()) {
    std::fprintf(stderr, "write %s: %s\n", output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
