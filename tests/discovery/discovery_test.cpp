/*
 * Checks the walk over a folder tree, the search for a Flutter folder and a Cocos Xcode project,
 * and the discovery step that picks the root and logs the results. The walk tests record visits as
 * text, so that order, kind and failure are compared in one list. The search tests set the shared
 * walk of findProjects against the two separate finders, on fixed and on random trees, then try it
 * on real folders with links and permissions. The last tests need the log opened before
 * runDiscovery, and read its outcome from the result and from the log lines.
 */
#include "discovery/discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "discovery/walk.h"
#include "os/posix_system.h"
#include "support/fake_system.h"
#include "support/scratch.h"

namespace fcl {
namespace {

using testing::FakeFileSystem;
using testing::ScratchFolder;

// Notes a visit before asking for the answer, so an entry that is skipped still shows in the list.
// A failure follows the kind and path behind a "!". Without an answer function the walk goes on
// everywhere.
struct Recorder final : WalkVisitor {
  std::vector<std::string> visits;
  std::function<WalkAnswer(const WalkVisit&)> answer;
  WalkAnswer visit(const WalkVisit& v) override {
    const char* kind = v.kind == VisitKind::Folder ? "D" : v.kind == VisitKind::NotFolder ? "F" : "-";
    visits.push_back(std::string(kind) + " " + std::string(v.path) +
                     (v.failure.empty() ? "" : " !" + std::string(v.failure)));
    return answer ? answer(v) : WalkAnswer::WalkContinue;
  }
};

// Entries come in byte order, so "B" is before "a". A skip means two things: from the file
// /r/B/stop it ends the folder, and z is not visited, while from the folder /r/c/skipme it only
// keeps the walk out, and zz still follows.
TEST(WalkTree, OrderSkipsAndFailures) {
  FakeFileSystem fs;
  fs.addFile("/r/b/x");
  fs.addFile("/r/a");
  fs.addFile("/r/B/stop");
  fs.addFile("/r/B/z");
  fs.addFolder("/r/c/skipme");
  fs.addFile("/r/c/skipme/inside");
  fs.addFile("/r/c/zz");
  fs.addFolder("/r/locked");
  fs.addFile("/r/locked/hidden");
  // The two failures differ in kind: a folder that can't be listed is still visited as a folder,
  // once, with the open error, while an entry that can't be examined has no kind and carries the
  // lstat error. The first doesn't end the walk, as /r/odd is reached after /r/locked.
  fs.unlistable.insert("/r/locked");
  fs.addFile("/r/odd");
  fs.unexaminable.insert("/r/odd");

  Recorder rec;
  rec.answer = [](const WalkVisit& v) {
    return v.path.ends_with("stop") || v.path.ends_with("skipme") ? WalkAnswer::WalkSkip
                                                                   : WalkAnswer::WalkContinue;
  };
  walkTree(fs, "/r", rec);
  EXPECT_EQ((std::vector<std::string>{
                "D /r", "D /r/B", "F /r/B/stop", "F /r/a", "D /r/b", "F /r/b/x", "D /r/c",
                "D /r/c/skipme", "F /r/c/zz", "D /r/locked !open /r/locked: permission denied",
                "- /r/odd !lstat /r/odd: permission denied"}),
            rec.visits);
}

// The root's path is passed on untouched, "/r/" with its slash, but the entry below it is "/r/f"
// and not "/r//f". A missing root is one visit that carries the failure.
TEST(WalkTree, RootThatIsNotCleanIsVisitedAsGivenAndEntriesJoinedClean) {
  FakeFileSystem fs;
  fs.addFile("/r/f");
  Recorder rec;
  walkTree(fs, "/r/", rec);
  EXPECT_EQ((std::vector<std::string>{"D /r/", "F /r/f"}), rec.visits);

  Recorder missing;
  walkTree(fs, "/nothing", missing);
  EXPECT_EQ((std::vector<std::string>{"- /nothing !lstat /nothing: no such file or directory"}),
            missing.visits);
}

// In byte order /r/a/pubspec.yaml comes before /r/a/q, so the skip hides q, yet the walk goes on
// with /r/b. The same answer at /r/pubspec.yaml leaves the root folder, so /r/z is not visited.
TEST(WalkTree, SkipFromAFileEndsOnlyItsFolderAndAtTheRootTheWalk) {
  FakeFileSystem fs;
  fs.addFile("/r/a/pubspec.yaml");
  fs.addFile("/r/a/q");
  fs.addFile("/r/b");
  fs.addFile("/r/pubspec.yaml");
  fs.addFile("/r/z");
  Recorder rec;
  rec.answer = [](const WalkVisit& v) {
    return v.path.ends_with("pubspec.yaml") ? WalkAnswer::WalkSkip : WalkAnswer::WalkContinue;
  };
  walkTree(fs, "/r", rec);
  EXPECT_EQ((std::vector<std::string>{"D /r", "D /r/a", "F /r/a/pubspec.yaml", "F /r/b",
                                      "F /r/pubspec.yaml"}),
            rec.visits);
}

// The Flutter result is the folder that holds the match, the Cocos result the matched path itself.
// Later matches replace earlier ones. In the nested case lib sorts before pubspec.yaml, so
// /r/app/lib is found first, then /r/app/pubspec.yaml replaces it and skips the rest of /r/app, zz
// included.
TEST(FindProjects, SearchRulesOnAFakeTree) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    const char* flutter;
    const char* cocos;
  };
  // An .xcodeproj counts only with jsb-default above it: A.xcodeproj has none, so it is entered
  // like a plain folder, and B.xcodeproj below it is the match. For the Flutter search the end of
  // the name decides, so mypubspec.yaml matches and Pubspec.yaml does not.
  const Case cases[] = {
      {"last sibling wins", {"/r/a/pubspec.yaml", "/r/b/pubspec.yaml"}, {}, "/r/b", ""},
      {"nested before pubspec replaced by outer",
       {"/r/app/lib/pubspec.yaml", "/r/app/pubspec.yaml", "/r/app/zz/pubspec.yaml"}, {},
       "/r/app", ""},
      {"suffix match, case sensitive", {"/r/a/mypubspec.yaml", "/r/b/Pubspec.yaml"}, {}, "/r/a",
       ""},
      {"folder named like a match: not entered, siblings go on",
       {"/r/x/pubspec.yaml/inner/pubspec.yaml", "/r/y/pubspec.yaml"}, {"/r/x/z"}, "/r/y", ""},
      {"pubspec in root ends the search", {"/r/pubspec.yaml", "/r/zz/pubspec.yaml"}, {}, "/r",
       ""},
      {"xcodeproj without jsb-default is entered",
       {"/r/ios/A.xcodeproj/jsb-default/B.xcodeproj/project.pbxproj"}, {}, "",
       "/r/ios/A.xcodeproj/jsb-default/B.xcodeproj"},
      {"last xcodeproj under jsb-default wins",
       {"/r/build/jsb-default/frameworks/a/X.xcodeproj/project.pbxproj",
        "/r/build/jsb-default/frameworks/b/Y.xcodeproj/project.pbxproj"},
       {}, "", "/r/build/jsb-default/frameworks/b/Y.xcodeproj"},
      {"matched xcodeproj not entered",
       {"/r/jsb-default/P.xcodeproj/Q.xcodeproj/f"}, {}, "", "/r/jsb-default/P.xcodeproj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    for (const auto& f : c.files) fs.addFile(f);
    for (const auto& d : c.folders) fs.addFolder(d);
    DiscoveryResult got = findProjects(fs, "/r");
    EXPECT_EQ(c.flutter, got.flutterPath);
    EXPECT_EQ(c.cocos, got.cocosProjPath);
    // Each finder alone has to give the same path as its half of the shared walk.
    EXPECT_EQ(c.flutter, findFlutterProject(fs, "/r"));
    EXPECT_EQ(c.cocos, findCocosXcodeProj(fs, "/r"));
  }
}

// A skip wanted by one search must not hide entries from the other. With pubspec.yaml and
// x.xcodeproj both in /r/jsb-default, the Flutter search is done with the folder at pubspec.yaml,
// while the Cocos search still has to see x.xcodeproj after it.
TEST(FindProjects, SharedWalkMatchesTwoSeparateWalksOnRandomTrees) {
  // The fixed seed gives the same trees in each run, so the round number printed by a failure can
  // be replayed.
  std::mt19937 rng(12345);
  const char* names[] = {"a", "B", "jsb-default", "pubspec.yaml", "x.xcodeproj", "P.xcodeproj",
                         "lib", "zpubspec.yaml", "c"};
  for (int round = 0; round < 300; ++round) {
    FakeFileSystem fs;
    fs.addFolder("/r");
    for (int k = 0; k < 25; ++k) {
      std::string path = "/r";
      int depth = 1 + static_cast<int>(rng() % 5);
      for (int d = 0; d < depth; ++d) {
        path += '/';
        path += names[rng() % std::size(names)];
      }
      if (fs.folders.count(path)) continue;
      bool clash = false;  // a file cannot also be a folder above another entry
      for (const auto& f : fs.files) {
        // Searching back from position 0 asks whether the text starts with the prefix. The added
        // slash keeps the test to whole names: /r/a is above /r/a/c but not above /r/abc.
        if (path.rfind(f.first + "/", 0) == 0 || f.first.rfind(path + "/", 0) == 0) clash = true;
      }
      if (clash) continue;
      if (rng() % 3 == 0) fs.addFolder(path);
      else fs.addFile(path);
      // About one entry in 13 fails to be examined and one in 17 is marked as failing to list, so
      // the searches must also agree on trees with failures.
      if (rng() % 13 == 0) fs.unexaminable.insert(path);
      if (rng() % 17 == 0) fs.unlistable.insert(path);
    }
    DiscoveryResult shared = findProjects(fs, "/r");
    EXPECT_EQ(findFlutterProject(fs, "/r"), shared.flutterPath) << round;
    EXPECT_EQ(findCocosXcodeProj(fs, "/r"), shared.cocosProjPath) << round;
  }
}

TEST(FindProjects, RealTreeWithLinksAndUnreadableFolders) {
  ScratchFolder dir;
  std::string root = dir.mkdir("root");
  dir.write("root/game/build/jsb-default/frameworks/runtime-src/proj.ios_mac/g.xcodeproj/"
            "project.pbxproj");
  dir.write("root/flutter_module/pubspec.yaml");
  // A link named like a project under jsb-default matches unresolved, and ends its folder.
  dir.write("root/zz/jsb-default/later/real.xcodeproj/project.pbxproj");
  // Byte order puts "later" before "link.xcodeproj", so real.xcodeproj is matched first and the
  // link then replaces it. The link leads to the Flutter folder: were it followed, the
  // pubspec.yaml behind it would be the last Flutter match, and the check on flutterPath would
  // fail.
  std::filesystem::create_symlink(dir / "root/flutter_module",
                                  dir / "root/zz/jsb-default/link.xcodeproj");
  PosixFileSystem fs;
  DiscoveryResult got = findProjects(fs, root);
  EXPECT_EQ(root + "/flutter_module", got.flutterPath);
  EXPECT_EQ(root + "/zz/jsb-default/link.xcodeproj", got.cocosProjPath);

  // A root whose last element is a link to a folder is visited once, not entered.
  std::filesystem::create_symlink(root, dir / "rootlink");
  DiscoveryResult viaLink = findProjects(fs, dir / "rootlink");
  EXPECT_EQ("", viaLink.flutterPath);
  EXPECT_EQ("", viaLink.cocosProjPath);

  if (::geteuid() == 0) GTEST_SKIP() << "root can read any folder, so unreadable ones can't be made";
  // This name ends in ".d", so the folder is no match itself; the file inside is. It sorts after
  // flutter_module, so once that file is reached its folder becomes the result.
  std::string locked = dir.mkdir("root/zzz/pubspec.yaml.d");
  dir.write("root/zzz/pubspec.yaml.d/pubspec.yaml");
  // With mode 0 the folder can't be listed, the file inside is not visited, and the earlier match
  // stands.
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
  EXPECT_EQ(root + "/flutter_module", findProjects(fs, root).flutterPath);
  // Readable but not searchable: the entries are listed and their examination
  // fails, yet each is visited and its path tested, so the one inside matches.
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0444));
  EXPECT_EQ(locked, findProjects(fs, root).flutterPath);
}

// The root is the executable's folder, cleaned: /work/./flutter-cocos-link gives /work. A project
// that isn't found is logged too, as its label with nothing behind it, and is no failure.
TEST(RunDiscovery, LogsRootAndBothResults) {
  testing::FakeWorld w;
  w.fs.addFile("/work/flutter-cocos-link");
  w.fs.addFile("/work/app/pubspec.yaml");
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, testing::FakeWorld::kLog);
  w.process.start = "/work/./flutter-cocos-link";
  DiscoveryResult got = runDiscovery(log, w.fs, w.process);
  EXPECT_EQ("/work", got.rootDir);
  EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", "📁 Root directory: /work",
                                      "🔎 Flutter path detected: /work/app",
                                      "🔎 Cocos project detected: "}),
            w.logLines());

  // An empty start path leaves no way to a root here, so the step ends in a fatal log line and an
  // exit, which the test world turns into a throw.
  w.process.start = "";
  EXPECT_THROW(runDiscovery(log, w.fs, w.process), testing::ExitRequested);
  EXPECT_EQ("❌ Failed to get executable path:cannot find executable path", w.logLines().back());
}

// Paths from the command line: a given root needs no executable path, and a
// given project is logged as given and not searched for.
TEST(RunDiscovery, GivenPathsReplaceTheirSearch) {
  struct Case {
    const char* name;
    GivenPaths given;
    std::vector<std::string> wantLines;
    bool wantWalk;
  };
  const Case cases[] = {
      {"root only",
       {"/work/app", "", ""},
       {"📁 Root directory: /work/app", "🔎 Flutter path detected: /work/app",
        "🔎 Cocos project detected: "},
       true},
      {"flutter given",
       {"", "/given/flutter", ""},
       {"📁 Root directory: /work", "🖐️ Flutter path from command line: /given/flutter",
        "🔎 Cocos project detected: "},
       true},
      {"both given, no walk",
       {"/work/app", "/given/flutter", "/given/Hello.xcodeproj"},
       {"📁 Root directory: /work/app", "🖐️ Flutter path from command line: /given/flutter",
        "🖐️ Cocos project from command line: /given/Hello.xcodeproj"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeWorld w;
    w.fs.addFile("/work/flutter-cocos-link");
    w.fs.addFile("/work/app/pubspec.yaml");
    // Without a given root the start path is the only way to the root.
    w.process.start = c.given.rootDir.empty() ? "/work/flutter-cocos-link" : "";
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, testing::FakeWorld::kLog);
    DiscoveryResult got = runDiscovery(log, w.fs, w.process, c.given);
    std::vector<std::string> lines = w.logLines();
    // The first line is the log's own "Tool started", so the comparison begins at the second.
    EXPECT_EQ(c.wantLines, std::vector<std::string>(lines.begin() + 1, lines.end()));
    // Folder listings tell whether a walk took place: with both projects given there is nothing
    // left to search for, and none may happen.
    EXPECT_EQ(c.wantWalk, w.fs.listings > 0);
    // No case adds an .xcodeproj to the tree, so the result is the given path, or empty when none
    // was given.
    EXPECT_EQ(c.given.cocosProjPath, got.cocosProjPath);
  }
}

// The name the tool was started under picks the root: a bare name (a search
// path lookup) the working folder, cleaned, as "--root ." gives it; a name with
// a "/" (or none) the executable's folder. A given root beats both.
TEST(RunDiscovery, BareStartNameTakesTheWorkingFolder) {
  struct Case {
    const char* startName;
    const char* cwd;
    const char* givenRoot;
    const char* wantRoot;
  };
  const Case cases[] = {
      {"flutter-cocos-link", "/ws", "", "/ws"},
      {"fcl", "/ws/./sub/../", "", "/ws"},
      {"flutter-cocos-link", "/", "", "/"},
      {"flutter-cocos-link", "/ws", "/work/app", "/work/app"},
      {"./flutter-cocos-link", "/ws", "", "/bin"},
      {"/bin/flutter-cocos-link", "/ws", "", "/bin"},
      {"bin/flutter-cocos-link", "/ws", "", "/bin"},
      {"", "/ws", "", "/bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.startName) + " in " + c.cwd);
    testing::FakeWorld w;
    w.fs.addFile("/ws/app/pubspec.yaml");
    w.process.start = "/bin/flutter-cocos-link";
    // Sets the working folder with no error. For "./flutter-cocos-link" the root is still /bin,
    // taken from the start path above, and not /ws.
    w.process.cwd = {c.cwd, {}};
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, testing::FakeWorld::kLog);
    GivenPaths given;
    given.rootDir = c.givenRoot;
    DiscoveryResult got = runDiscovery(log, w.fs, w.process, given, c.startName);
    EXPECT_EQ(c.wantRoot, got.rootDir);
    EXPECT_EQ(std::string("📁 Root directory: ") + c.wantRoot, w.logLines()[1]);
  }

  // A working folder that could not be taken stops the run as a relative start path does.
  testing::FakeWorld w;
  // The bare name makes the step ask for the working folder, and its error is logged under the
  // same label as a missing executable path.
  w.process.cwd = {{}, "getwd: no such file or directory"};
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, testing::FakeWorld::kLog);
  EXPECT_THROW(runDiscovery(log, w.fs, w.process, {}, "flutter-cocos-link"),
               testing::ExitRequested);
  EXPECT_EQ("❌ Failed to get executable path:getwd: no such file or directory",
            w.logLines().back());
}

}  // namespace
}  // namespace fcl
