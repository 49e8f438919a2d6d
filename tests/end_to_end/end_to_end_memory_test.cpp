// The real executable with too little memory for its project: it ends with a
// fatal line in the log, never with an abort, and the project file is whole.
#include <gtest/gtest.h>

#include <string>

#include "support/scratch.h"
#include "support/tool_runner.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// AddressSanitizer reserves a huge range of addresses for its shadow memory, so a program built
// with it could not even start under the limits used below.
#define FCL_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FCL_UNDER_ASAN 1
#endif

namespace fcl {
namespace {

using testing::ScratchFolder;

#if defined(__linux__) && !defined(FCL_UNDER_ASAN)
// A project file of some 20 MB in the text form: many file references.
std::string largeProject() {
  std::string text = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 46;\n\tobjects = {\n";
  for (int k = 0; text.size() < 20'000'000; ++k) {
    // Room for 24 hexadecimal digits and the closing null. For k = 31 the id is 22 zeros and "1F",
    // so each reference gets its own key and none can equal the shorter C0.
    char id[25];
    std::snprintf(id, sizeof id, "%024X", k);
    text += "\t\t";
    text += id;
    text += " = {isa = PBXFileReference; lastKnownFileType = sourcecode.cpp.objcpp; path = "
            "\"Classes/Generated/File" +
            std::to_string(k) + ".mm\"; sourceTree = \"<group>\"; };\n";
  }
  // This configuration gives the tool a place for FRAMEWORK_SEARCH_PATHS, which a successful run
  // must have added.
  text += "\t\tC0 = {isa = XCBuildConfiguration; buildSettings = {}; name = Release; };\n";
  text += "\t};\n\trootObject = C0;\n}\n";
  return text;
}
#endif

TEST(EndToEndMemory, TooLittleMemoryEndsWithAFatalLineAndAWholeProject) {
#if !defined(__linux__) || defined(FCL_UNDER_ASAN)
  GTEST_SKIP() << "address-space limits are tried on Linux without AddressSanitizer only";
#else
  if (testing::runShell("prlimit --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "prlimit (util-linux) is missing";
  }
  ScratchFolder dir;
  const std::string original = largeProject();
  const std::string project = dir / "App.xcodeproj/project.pbxproj";
  dir.write("flutter/pubspec.yaml", "name: m\n");
  testing::installTool(dir.mkdir("bin"));
  bool sawOutOfMemory = false;
  for (const char* form : {"xml", "xcode"}) {
    // The limits run from little more than the file's own 20 MB to plenty, so that memory gives
    // out at different stages of the work. No single limit is tied to a result, as the need
    // depends on the build and the system.
    for (int megabytes : {30, 50, 70, 90, 110, 140, 400}) {
      SCOPED_TRACE(std::string(form) + ", " + std::to_string(megabytes) + " MB");
      // Written anew for each limit, because a successful run before it has changed the file.
      dir.write("App.xcodeproj/project.pbxproj", original);
      testing::ToolRun run = testing::runTool(
          dir, dir.path(),
          "prlimit --as=" + std::to_string(megabytes * 1'000'000) +
              " bin/flutter-cocos-link --flutter flutter --xcodeproj App.xcodeproj --format " +
              form);
      const std::vector<std::string> lines = testing::logTexts(run.log);
      ASSERT_FALSE(lines.empty());
      const std::string saved = testing::readWholeFile(project);
      // Success is accepted at any limit, but then the file must be complete enough to start in
      // the requested form and hold the new setting.
      if (run.status == 0) {
        EXPECT_EQ(0u, saved.find(form == std::string("xml") ? "<?xml" : "// !$*UTF8*$!"));
        EXPECT_NE(std::string::npos, saved.find("FRAMEWORK_SEARCH_PATHS"));
        continue;
      }
      EXPECT_EQ(1, run.status) << "ended by a signal or an abort: " << run.err;
      EXPECT_EQ(0u, lines.back().find("❌")) << lines.back();
      // A plain comparison, so that a failure does not print two texts of 20 MB.
      EXPECT_TRUE(saved == original) << "project file changed";
      sawOutOfMemory = sawOutOfMemory || lines.back() == "❌ Ran out of memory. Exiting.";
      EXPECT_EQ("", run.out);
    }
  }
  // Without this the test could pass with each run succeeding, or failing for some other reason,
  // and the out-of-memory path never tried.
  EXPECT_TRUE(sawOutOfMemory) << "no limit met an allocation after the read";
#endif
}

}  // namespace
}  // namespace fcl
