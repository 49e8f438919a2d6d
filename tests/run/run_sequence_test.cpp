#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "support/fake_system.h"
#include "support/flutter_output.h"
#include "support/scratch.h"
#include "support/tool_runner.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeWorld;

constexpr const char* kProject =
    "/work/game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/Hello.xcodeproj";
const std::string kPbxproj = std::string(kProject) + "/project.pbxproj";
// A project outside any jsb-default folder: discovery cannot find it, the chooser can.
constexpr const char* kOutsideProject = "/elsewhere/Hello.xcodeproj";

struct FakeDialogs final : DialogFacility {
  Result<std::string> text;
  Result<std::string> path;
  std::vector<std::string> calls;
  Result<std::string> askText(const std::string& prompt) override {
    calls.push_back("text " + prompt);
    return text;
  }
  Result<std::string> askPath(const std::string& title, const std::vector<PathFilter>& filters,
                              bool folderMode) override {
    calls.push_back("path " + title + " | " + filters.at(0).name + " " +
                    filters.at(0).patterns.at(0) + (folderMode ? " folder" : ""));
    return path;
  }
};

// Cocos's project template: the example workspace's project file (the same
// bytes as the corpus's copy, which the source tarball leaves out).
std::string cocosTemplate() {
  return testing::readWholeFile(std::string(FCL_SOURCE_DIR) + "/examples/workspace/" +
                                testing::kExampleProjectRel + "/project.pbxproj");
}

struct RunResult {
  int status = -1;  // -1: the sequence returned (the caller would exit 0)
  std::vector<std::string> log;
  std::string out;
};

// A world with the tool in /work, optionally both projects, and the log open.
struct World {
  FakeWorld w;
  FakeDialogs dialogs;
  World(bool flutter, bool cocos) {
    w.process.start = "./flutter-cocos-link";
    w.fs.addFile("/work/flutter-cocos-link");
    if (flutter) w.fs.addFile("/work/flutter_module/pubspec.yaml", "name: m\n");
    if (cocos) w.fs.addFile(kPbxproj, cocosTemplate());
    else w.fs.addFile(std::string(kOutsideProject) + "/project.pbxproj", cocosTemplate());
  }
  RunResult run(const RunOptions& options = {}) {
    RunResult r;
    try {
      RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
      Services services{w.fs, w.process, w.clock, w.out, dialogs};
      runSequence(log, services, options);
    } catch (const ExitRequested& e) {
      r.status = e.status;
    }
    r.log = w.logLines();
    r.out = w.out.text;
    return r;
  }
};

TEST(RunSequence, BothProjectsFoundRunsTheWholeJobWithoutDialogs) {
  World world(true, true);
  RunResult r = world.run();
  EXPECT_EQ(-1, r.status);
  EXPECT_TRUE(world.dialogs.calls.empty());
  std::vector<std::string> want{
      "🚀 Tool started",
      "📁 Root directory: /work",
      "🔎 Flutter path detected: /work/flutter_module",
      std::string("🔎 Cocos project detected: ") + kProject,
      "📂 pbxproj path: " + kPbxproj,
      "🔧 Setting FRAMEWORK_SEARCH_PATHS to: /work/flutter_module/build/ios/Release-iphoneos/**",
      "✅ Build settings updated",
      "✅ -fobjc-arc added to AppController.mm",
  };
  EXPECT_EQ(want, r.log);
  EXPECT_EQ(
      "🎉 All done. Project saved successfully.\n"
      "🎉 Build settings and ARC flag updated successfully!\n",
      r.out);
  EXPECT_EQ(2u, world.w.out.writes.size());
  EXPECT_EQ(0u, world.w.fs.files[kPbxproj].rfind("<?xml", 0));
  // The project file is closed after the closing lines, then its folder
  // and lock are given back.
  const auto& ops = world.w.fs.operations;
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ("close " + kPbxproj, ops[ops.size() - 2]);
  EXPECT_EQ("release " + std::string(kProject), ops.back());
}

TEST(RunSequence, PromptsAskOnlyForWhatIsMissingInOrder) {
  struct Case {
    const char* name;
    bool flutter, cocos;
    Result<std::string> text, path;
    std::vector<std::string> wantCalls;
    std::string wantLast;
    int wantStatus;
  };
  const std::string textCall = "text Flutter folder not found. Please enter it manually:";
  const std::string pathCall = "path Pick your .xcodeproj | Xcode Project *.xcodeproj folder";
  const Case cases[] = {
      {"only cocos missing", true, false, {}, {kOutsideProject, {}}, {pathCall},
       "✅ -fobjc-arc added to AppController.mm", -1},
      {"only flutter missing, left empty", false, true, {"", "dialog canceled"}, {}, {textCall},
       "❌ Required paths not set. Exiting.", 1},
      {"both missing, flutter empty, chooser answered", false, false, {"", {}}, {kOutsideProject, {}},
       {textCall, pathCall}, "❌ Required paths not set. Exiting.", 1},
      {"both missing, chooser canceled", false, false, {"", {}}, {"", "dialog canceled"},
       {textCall, pathCall}, "❌ User canceled .xcodeproj selection:dialog canceled", 1},
      {"both given", false, false, {"/work/typed/", {}}, {kOutsideProject, {}}, {textCall, pathCall},
       "✅ -fobjc-arc added to AppController.mm", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world(c.flutter, c.cocos);
    world.dialogs.text = c.text;
    world.dialogs.path = c.path;
    RunResult r = world.run();
    EXPECT_EQ(c.wantCalls, world.dialogs.calls);
    EXPECT_EQ(c.wantStatus, r.status);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(c.wantLast, r.log.back());
  }
}

// The log keeps the text as typed; the path is the one the user means.
TEST(RunSequence, TypedFlutterPathIsTrimmedExpandedAndMadeAbsolute) {
  World world(false, true);
  world.dialogs.text = {" rel/flutter/ ", {}};
  RunResult r = world.run();
  EXPECT_EQ("🖐️ Entered Flutter path:  rel/flutter/ ", r.log[4]);
  EXPECT_EQ("🔧 Setting FRAMEWORK_SEARCH_PATHS to: /work/rel/flutter/build/ios/Release-iphoneos/**",
            r.log[6]);
}

TEST(TypedFlutterPath, MeansWhatTheUserMeans) {
  testing::FakeProcess process;  // working folder /work, home /home/me
  struct Case {
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t ", ""},
      {"~/dev/flutter_module", "/home/me/dev/flutter_module"},
      {"~", "/home/me"},
      {"~other/x", "/work/~other/x"},
      {"../flutter_module", "/flutter_module"},
      {" /abs/./flutter//module/ \t", "/abs/flutter/module"},
      {"My Module ", "/work/My Module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.want, typedFlutterPath(c.typed, process));
  }
  process.home.clear();
  process.cwd = {{}, "getcwd: no such file or directory"};
  EXPECT_EQ("~/x", typedFlutterPath("~/x", process));
}

TEST(FrameworkSearchPathFor, QuotesAFolderThatXcodeWouldSplit) {
  struct Case {
    const char* folder;
    const char* want;
  };
  const Case cases[] = {
      {"/Users/me/flutter_module", "/Users/me/flutter_module/build/ios/Release-iphoneos/**"},
      {"/Users/me/flutter_module/", "/Users/me/flutter_module/build/ios/Release-iphoneos/**"},
      {"/Users/me/My Game/flutter_module",
       "\"/Users/me/My Game/flutter_module/build/ios/Release-iphoneos\"/**"},
      {"/a\tb", "\"/a\tb/build/ios/Release-iphoneos\"/**"},
      {"/it's", "\"/it's/build/ios/Release-iphoneos\"/**"},
      {"/say \"hi\"", "\"/say \\\"hi\\\"/build/ios/Release-iphoneos\"/**"},
      {"/back\\slash", "\"/back\\\\slash/build/ios/Release-iphoneos\"/**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(c.want, frameworkSearchPathFor(c.folder));
  }
}

// Every file operation of a run that writes in place (the folder refuses a
// new file), made to fail in turn: each ends in its own fatal line and
// status 1, prints nothing, and leaves the project file as it was.
TEST(RunSequence, EveryFileOperationFailingLeavesTheProjectFileIntact) {
  World probe(true, true);
  probe.w.fs.faults["create"] = EACCES;
  (void)probe.run();
  int documentWrites = 0;
  for (const std::string& op : probe.w.fs.operations) documentWrites += op == "write " + kPbxproj;
  ASSERT_GT(documentWrites, 10);

  struct Fault {
    std::string name;
    std::function<void(testing::FakeFileSystem&)> arrange;
    std::string wantLast;
  };
  std::vector<Fault> faults{
      {"open for reading", [](auto& fs) { fs.openErrors[kPbxproj] = "permission denied"; },
       "❌ Failed to read pbxproj:open " + kPbxproj + ": permission denied"},
      {"read", [](auto& fs) { fs.readErrors[kPbxproj] = "input/output error"; },
       "❌ Failed to read pbxproj:read " + kPbxproj + ": input/output error"},
      {"open for writing",
       [](auto& fs) { fs.faults["openExisting"] = EROFS; },
       "❌ Failed to open .pbxproj for writing:open " + kPbxproj + ": read-only file system"},
      {"reserve",
       [](auto& fs) {
         fs.reserveHook = [](const std::string&, std::uint64_t) { return ENOSPC; };
       },
       "❌ Failed to write plist:write " + kPbxproj + ": no space left on device"},
      {"cut to length",
       [](auto& fs) {
         // Only the cut fails; the one that restores the old length succeeds.
         auto failed = std::make_shared<bool>(false);
         fs.resizeHook = [failed](const std::string&, std::uint64_t) {
           return std::string(std::exchange(*failed, true) ? "" : "input/output error");
         };
       },
       "❌ Failed to write plist:write " + kPbxproj + ": input/output error"},
  };
  for (int k = 0; k < documentWrites; ++k) {
    faults.push_back({"write #" + std::to_string(k),
                      [k](auto& fs) {
                        auto count = std::make_shared<int>(0);
                        fs.writeHook = [k, count](const std::string& path, std::uint64_t,
                                                  std::string_view) {
                          if (path != kPbxproj) return std::string();
                          return std::string((*count)++ == k ? "no space left on device" : "");
                        };
                      },
                      "❌ Failed to write plist:write " + kPbxproj + ": no space left on device"});
  }
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    World world(true, true);
    const std::string before = world.w.fs.files[kPbxproj];
    world.w.fs.faults["create"] = EACCES;
    f.arrange(world.w.fs);
    RunResult r = world.run();
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(f.wantLast, r.log.back());
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(before == world.w.fs.files[kPbxproj]) << "project file changed";
  }

}

// Stopped at every call of a run in turn (a signal, a power cut), on both
// ways of writing: the project file holds the old bytes or the new ones, and
// the next run finishes the job and leaves no new file behind.
TEST(RunSequence, StoppedAtAnyCallLeavesTheOldOrTheNewProject) {
  const std::string old = cocosTemplate();
  for (ProjectFileForm form : {ProjectFileForm::Xml, ProjectFileForm::Xcode}) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(form == ProjectFileForm::Xml ? "xml" : "xcode") +
                   (inPlace ? ", in place" : ", by rename"));
      RunOptions options;
      options.form = form;
      World reference(true, true);
      ASSERT_EQ(-1, reference.run(options).status);
      const std::string fresh = reference.w.fs.files[kPbxproj];
      ASSERT_NE(old, fresh);

      long k = 1;
      for (;; ++k) {
        World world(true, true);
        if (inPlace) world.w.fs.faults["create"] = EACCES;
        world.w.fs.stopAtCall = k;
        bool stopped = false;
        try {
          (void)world.run(options);
        } catch (const testing::Stopped&) {
          stopped = true;
        }
        if (!stopped) break;
        const std::string& left = world.w.fs.files[kPbxproj];
        ASSERT_TRUE(left == old || left == fresh) << "stopped at call " << k;

        world.w.fs.restart();
        world.w.out.text.clear();
        RunResult again = world.run(options);
        EXPECT_EQ(-1, again.status) << "after a stop at call " << k;
        EXPECT_TRUE(world.w.fs.files[kPbxproj] == fresh) << "after a stop at call " << k;
        for (const auto& [path, content] : world.w.fs.files) {
          EXPECT_TRUE(path == kPbxproj || !path.starts_with(std::string(kProject) + "/"))
              << path << " left after a stop at call " << k;
        }
      }
      EXPECT_GT(k, 30) << "the run makes too few calls for this test to mean much";
    }
  }
}

// Line feeds in the root, a found path and a typed one: each entry stays one
// line, the line feeds shown as escapes.
TEST(RunSequence, PathsWithLineFeedsStayOnOneLineEach) {
  World world(false, false);
  world.w.process.start = "/w\nx/flutter-cocos-link";
  world.w.fs.addFile("/w\nx/flutter-cocos-link");
  world.w.fs.addFolder("/w\nx/game\n/jsb-default/H.xcodeproj");
  world.dialogs.text = {"/ty\nped", {}};
  RunResult r = world.run();
  EXPECT_EQ(1, r.status);
  const std::string project = "/w\\nx/game\\n/jsb-default/H.xcodeproj";
  std::vector<std::string> want{
      "🚀 Tool started",
      "📁 Root directory: /w\\nx",
      "🔎 Flutter path detected: ",
      "🔎 Cocos project detected: " + project,
      "🖐️ Entered Flutter path: /ty\\nped",
      "📂 pbxproj path: " + project + "/project.pbxproj",
      "🔧 Setting FRAMEWORK_SEARCH_PATHS to: \"/ty\\nped/build/ios/Release-iphoneos\"/**",
      "❌ Failed to read pbxproj:open " + project + "/project.pbxproj: no such file or directory",
  };
  EXPECT_EQ(want, r.log);
}

// With --embed, the frameworks are found after the derived paths and wired
// after the patch, before the save; the output folder is the Flutter
// project's build/ios/framework unless one is named.
TEST(RunSequence, EmbedWiresTheFrameworksBetweenPatchAndSave) {
  for (const char* named : {"", "/out/fw"}) {
    SCOPED_TRACE(named);
    World world(true, true);
    const std::string output = *named != '\0' ? named : "/work/flutter_module/build/ios/framework";
    testing::FakeFlutterBuild build;
    build.configurations = {"Debug", "Release"};
    for (const auto& [path, bytes] : testing::fakeFlutterFiles(build)) {
      world.w.fs.addFile(output + "/" + path, bytes);
    }
    RunOptions options;
    options.embed = true;
    options.frameworksDir = named;
    RunResult r = world.run(options);
    EXPECT_EQ(-1, r.status) << r.log.back();
    ASSERT_GE(r.log.size(), 8u);
    EXPECT_EQ("📂 Flutter frameworks folder: " + output, r.log[6]);
    EXPECT_EQ("✅ Build settings updated", r.log[7]);
    EXPECT_EQ("🔗 Linked App.xcframework into HelloJavascript-mobile", r.log[9]);
    EXPECT_EQ("✅ Flutter frameworks linked and embedded", r.log.back());
    EXPECT_NE(std::string::npos,
              world.w.fs.files[kPbxproj].find("<string>CodeSignOnCopy</string>"));
    EXPECT_NE(std::string::npos,
              world.w.fs.files[kPbxproj].find("/$(CONFIGURATION)/App.xcframework"));
  }
}

// A dry run reads and patches like a run, reports on standard output, and
// never opens the project file for writing.
TEST(RunSequence, DryRunReportsAndLeavesTheProjectFileAlone) {
  // Besides the log, the project file is only read.
  auto onlyReadsTheProject = [](const std::vector<std::string>& operations) {
    for (const std::string& op : operations) {
      if (op != "read " + kPbxproj && op.find(FakeWorld::kLog) == std::string::npos) return false;
    }
    return true;
  };
  World world(true, true);
  const std::string original = world.w.fs.files[kPbxproj];
  RunOptions options;
  options.dryRun = true;
  RunResult r = world.run(options);
  EXPECT_EQ(-1, r.status);
  ASSERT_GE(r.log.size(), 3u);
  EXPECT_EQ("✅ Build settings updated", r.log[r.log.size() - 3]);
  EXPECT_EQ("✅ -fobjc-arc added to AppController.mm", r.log[r.log.size() - 2]);
  EXPECT_EQ("🧪 Dry run: project file not written", r.log.back());
  EXPECT_EQ(1u, world.w.out.writes.size());
  EXPECT_NE(std::string::npos,
            r.out.find("6 build configurations and 1 build file would change\n"));
  EXPECT_EQ(std::string::npos, r.out.find("🎉"));
  EXPECT_TRUE(onlyReadsTheProject(world.w.fs.operations));
  EXPECT_TRUE(original == world.w.fs.files[kPbxproj]);

  // The tool's own output already holds every value: nothing would change.
  World patched(true, true);
  (void)patched.run();
  patched.w.fs.operations.clear();
  patched.w.out.text.clear();
  EXPECT_EQ("Nothing would change\n", patched.run(options).out);
  EXPECT_TRUE(onlyReadsTheProject(patched.w.fs.operations));
}

// Paths from the command line: no dialog even where discovery finds nothing,
// and a given root is searched instead of the tool's folder.
TEST(RunSequence, GivenPathsNeedNoDialog) {
  World world(false, false);
  RunOptions options;
  options.given = {"/elsewhere", "/given/flutter", kOutsideProject};
  RunResult r = world.run(options);
  EXPECT_EQ(-1, r.status);
  EXPECT_TRUE(world.dialogs.calls.empty());
  EXPECT_EQ(0, world.w.fs.listings);
  ASSERT_GE(r.log.size(), 6u);
  EXPECT_EQ("📁 Root directory: /elsewhere", r.log[1]);
  EXPECT_EQ("📂 pbxproj path: " + std::string(kOutsideProject) + "/project.pbxproj", r.log[4]);
  EXPECT_EQ("🔧 Setting FRAMEWORK_SEARCH_PATHS to: /given/flutter/build/ios/Release-iphoneos/**",
            r.log[5]);
}

}  // namespace
}  // namespace fcl
