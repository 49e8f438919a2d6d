// Every real project file of the corpus through the whole run, twice.
#include <gtest/gtest.h>

#include <filesystem>

#include "project/patch.h"
#include "plist/plist_reader.h"
#include "run/run_sequence.h"
#include "support/corpus.h"
#include "support/fake_system.h"
#include "support/scratch.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeWorld;

constexpr const char* kProject = "/w/game/jsb-default/Game.xcodeproj";
const std::string kPbxproj = std::string(kProject) + "/project.pbxproj";
constexpr const char* kSearchPath = "/w/flutter/build/ios/Release-iphoneos/**";

// Both answers carry an error instead of a value, so a run that falls back to asking gets no path
// from here.
struct NoDialogs final : DialogFacility {
  Result<std::string> askText(const std::string&) override { return {{}, "unexpected"}; }
  Result<std::string> askPath(const std::string&, const std::vector<PathFilter>&, bool) override {
    return {{}, "unexpected"};
  }
};

// Runs the whole sequence on the fake file system; returns the log on failure.
std::string runOnce(FakeWorld& w, const RunOptions& options) {
  NoDialogs dialogs;
  try {
    // Opened inside the try, so an exit requested while opening the log is caught as well.
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    Services services{w.fs, w.process, w.clock, w.out, dialogs};
    runSequence(log, services, options);
  } catch (const ExitRequested&) {
    return w.logLines().back();
  }
  // Empty means that no exit was requested; the callers compare against "" and so print the last
  // log line when a run fails.
  return {};
}

// In both forms the tool writes: the saved file holds the whole tree.
TEST(CorpusRoundTrip, SecondRunWritesTheSameBytesAndTheTreeIsTheInputPlusThePatch) {
  FCL_SKIP_WITHOUT_CORPUS();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FCL_CORPUS_DIR)) {
    if (entry.path().extension() != ".pbxproj") continue;
    ++files;
    for (ProjectFileForm form : {ProjectFileForm::Xml, ProjectFileForm::Xcode}) {
      SCOPED_TRACE(entry.path().filename().string() +
                   (form == ProjectFileForm::Xml ? " as XML" : " in Xcode's layout"));
      RunOptions options;
      options.form = form;
      const std::string input = testing::readWholeFile(entry.path().string());

      // A new world for each file and form, so no output of an earlier pass can be taken for
      // input.
      FakeWorld w;
      w.process.start = "/w/flutter-cocos-link";
      w.fs.addFile("/w/flutter-cocos-link");
      w.fs.addFile("/w/flutter/pubspec.yaml");
      w.fs.addFile(kPbxproj, input);
      ASSERT_EQ("", runOnce(w, options));
      // A copy, taken before the second run can overwrite the entry; that run reads the first
      // one's output as its input.
      const std::string first = w.fs.files[kPbxproj];
      ASSERT_EQ("", runOnce(w, options));
      EXPECT_TRUE(first == w.fs.files[kPbxproj]) << "second run changed the output";

      // The input patched in memory, by the same stages, equals what was saved.
      FakeWorld patchWorld;
      RunLog log = RunLog::open(patchWorld.fs, patchWorld.clock, patchWorld.process, patchWorld.out,
                                FakeWorld::kLog);
      ProjectDocument expected;
      auto read = readPropertyList(input, expected.storage.arena);
      ASSERT_TRUE(read.ok()) << read.error;
      expected.root = read.value;
      // The search path is handed over directly here, while the runs above had to derive it from
      // the planted folders, so the comparison also covers that search.
      patchProject(log, expected, kSearchPath);

      Arena arena;
      auto saved = readPropertyList(first, arena);
      ASSERT_TRUE(saved.ok()) << saved.error;
      EXPECT_TRUE(plistEqual(expected.root, saved.value));
      // Comparing trees says nothing about spelling, so the raw text is searched too, up to the
      // value's end but without its closing quote or tag.
      const std::string setting = form == ProjectFileForm::Xml
                                      ? "<key>FRAMEWORK_SEARCH_PATHS</key><string>"
                                      : "FRAMEWORK_SEARCH_PATHS = \"";
      EXPECT_NE(std::string::npos, first.find(setting + kSearchPath));
    }
  }
  // Without a minimum, an empty corpus folder would pass with nothing checked.
  EXPECT_GE(files, 27);
}

}  // namespace
}  // namespace fcl
