/*
 * Runs the project load against an in-memory file system and checks both what it returns and what
 * it logs. Each test opens a run log, puts one file at a fixed path and calls loadProjectDocument;
 * the table tests then hand the document to objectTableOf. A fatal stop shows up as an
 * ExitRequested exception, which exitStatusOf turns into a number, and the log is then compared
 * line by line. The last test takes its input from real project files on disk, but still loads
 * them through the fake.
 */
#include "project/project_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plist/xml_reader.h"
#include "support/corpus.h"
#include "support/fake_system.h"

namespace fcl {
namespace {

using fcl::testing::ExitRequested;
using fcl::testing::FakeWorld;

constexpr const char* kPath = "/p/App.xcodeproj/project.pbxproj";

// Runs the stage up to its fatal stop; returns the exit status, or -1 when it returned.
template <class Stage>
int exitStatusOf(Stage stage) {
  // Only ExitRequested is caught; another exception passes through and fails the test. The value
  // -1 stands apart from the status 1 that the fatal stops give.
  try {
    stage();
  } catch (const ExitRequested& e) {
    return e.status;
  }
  return -1;
}

TEST(ProjectLoad, FatalStops) {
  struct Case {
    const char* name;
    std::function<void(FakeWorld&)> setUp;
    std::string wantLine;
  };
  auto file = [](std::string content) {
    // The content is captured by value because the returned function runs long after this
    // parameter is gone.
    return [content](FakeWorld& w) { w.fs.addFile(kPath, content); };
  };
  const std::string mismatch =
      "❌ Failed to parse plist:plist: type mismatch: tried to decode plist type `";
  // Positions in the messages count from 0 and point just past the last character read: in the
  // date case the closing > is character 34, so the error says 35. That date is one hour behind
  // UTC, so 23:59:59 on the last day of 9999 falls in the year 10000.
  const Case cases[] = {
      {"missing file", [](FakeWorld&) {},
       std::string("❌ Failed to read pbxproj:open ") + kPath + ": no such file or directory"},
      {"folder", [](FakeWorld& w) { w.fs.addFolder(kPath); },
       std::string("❌ Failed to read pbxproj:read ") + kPath + ": is a directory"},
      {"device (a link to /dev/zero)",
       [](FakeWorld& w) {
         // The content would load as an empty dictionary, so the stop can come only from the file
         // not being regular.
         w.fs.addFile(kPath, "{}");
         w.fs.metaOf(kPath).regular = false;
       },
       std::string("❌ Failed to read pbxproj:read ") + kPath + ": not a regular file"},
      {"read error",
       [](FakeWorld& w) {
         w.fs.addFile(kPath, "{}");
         w.fs.readErrors[kPath] = "input/output error";
       },
       std::string("❌ Failed to read pbxproj:read ") + kPath + ": input/output error"},
      {"parse error", file("{\n  a = b }"),
       "❌ Failed to parse plist:plist: error parsing text property list: missing ; in "
       "dictionary at line 1 character 9"},
      {"date outside the years 0001 to 9999", file("{ d = <*D9999-12-31 23:59:59 -0100>; }"),
       "❌ Failed to parse plist:plist: error parsing text property list: invalid GNUStep date "
       "`9999-12-31 23:59:59 -0100' (want YYYY-MM-DD HH:MM:SS +ZZZZ) at line 0 character 35"},
      {"array root", file("(a)"), mismatch + "array' into value of type `ProjectDocument'"},
      {"string root", file("abc"), mismatch + "string' into value of type `ProjectDocument'"},
      {"integer root", file("<*I5>"), mismatch + "integer' into value of type `ProjectDocument'"},
      {"data root", file("<00>"), mismatch + "data' into value of type `ProjectDocument'"},
      {"UID root", file("{CF$UID = 3;}"), mismatch + "UID' into value of type `ProjectDocument'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    // The log is opened before the case is set up, so its start line comes first in each expected
    // log.
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    c.setUp(w);
    EXPECT_EQ(1, exitStatusOf([&] { (void)loadProjectDocument(log, w.fs, kPath); }));
    EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", c.wantLine}), w.logLines());
  }
}

// The reader's error quotes the file's bytes; the log entry stays one line.
TEST(ProjectLoad, ErrorDetailsQuotingTheFileStayOnOneLine) {
  const std::string invalid =
      "❌ Failed to parse plist:plist: error parsing text property list: "
      "invalid integer `";
  struct Case {
    std::string content;
    std::string wantLine;
  };
  // Control bytes and bytes that are not valid UTF-8 come out as escapes, while the valid pair C3
  // A9 stays as é. Unescaped, the first case would put a line in the log that reads like an entry
  // of its own. The NUL case gives its length because a plain literal would end at the NUL.
  const Case cases[] = {
      {"{ a = <*I\n2026/12/15 16:00:00 ✅ Build settings updated\n>; }",
       invalid + "\\n2026/12/15 16:00:00 ✅ Build settings updated\\n'"},
      {"{ a = <*I1\r>; }", invalid + "1\\r'"},
      {std::string("{ a = <*I\0>; }", 13), invalid + "\\x00'"},
      {"{ a = <*I\xff\xc3\xa9>; }", invalid + "\\xFFé'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantLine);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    w.fs.addFile(kPath, c.content);
    EXPECT_EQ(1, exitStatusOf([&] { (void)loadProjectDocument(log, w.fs, kPath); }));
    EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", c.wantLine}), w.logLines());
  }
}

TEST(ProjectLoad, ObjectTableIsPartOfTheDocument) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  w.fs.addFile(kPath, "// !$*UTF8*$!\n{ archiveVersion = 1; objects = { A1 = { isa = X; }; }; }");
  ProjectDocument doc = loadProjectDocument(log, w.fs, kPath);
  PlistDict& objects = objectTableOf(log, doc);
  ASSERT_EQ(1u, objects.size);
  objects.set(doc.storage.arena, "B2", PlistValue::string("new"));
  // The lookup starts again from the root, which proves that objectTableOf returned the table
  // inside the document and not a copy.
  EXPECT_EQ("new", doc.root.asDict()->find("objects")->asDict()->find("B2")->bytesView());
  // Loading logs nothing of its own.
  EXPECT_EQ((std::vector<std::string>{"🚀 Tool started"}), w.logLines());
}

TEST(ProjectLoad, ObjectTableFatalStops) {
  struct Case {
    const char* content;
    const char* wantLine;
  };
  // An empty file and one with only comments load as a dictionary without entries, so they stop
  // for the missing table, not in the parser.
  const Case cases[] = {
      {"", "❌ Project file has no objects table"},
      {"// comments only\n", "❌ Project file has no objects table"},
      {"{ archiveVersion = 1; }", "❌ Project file has no objects table"},
      {"{ objects = (); }", "❌ Project file's objects table is not a dictionary"},
      {"{ objects = \"\"; }", "❌ Project file's objects table is not a dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    w.fs.addFile(kPath, c.content);
    ProjectDocument doc = loadProjectDocument(log, w.fs, kPath);
    // The load has to succeed here, so that the stop below belongs to objectTableOf alone.
    ASSERT_NE(nullptr, doc.root.asDict());
    EXPECT_EQ(1, exitStatusOf([&] { (void)objectTableOf(log, doc); }));
    EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", c.wantLine}), w.logLines());
  }
}

TEST(ProjectLoad, EveryCorpusFileLoadsWithItsObjects) {
  FCL_SKIP_WITHOUT_CORPUS();
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FCL_CORPUS_DIR)) {
    if (entry.path().extension() != ".pbxproj") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();

    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    w.fs.addFile(kPath, bytes.str());
    // Declared outside the lambda so that the loaded document outlives the call that catches a
    // stop.
    ProjectDocument doc;
    ASSERT_EQ(-1, exitStatusOf([&] { doc = loadProjectDocument(log, w.fs, kPath); }))
        << w.logLines().back();
    PlistDict& objects = objectTableOf(log, doc);
    // Every object has one "isa" entry, so the text tells how many objects to expect.
    const std::string text = bytes.str();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the XML header.
    const std::string isaMark = text.rfind("<?xml", 0) == 0 ? "<key>isa</key>" : "isa = ";
    std::size_t expected = 0;
    for (std::size_t at = text.find(isaMark); at != std::string::npos;
         at = text.find(isaMark, at + 1)) {
      ++expected;
    }
    EXPECT_EQ(expected, objects.size);
    for (const PlistEntry& object : objects.entries()) {
      ASSERT_NE(nullptr, object.value.asDict()) << object.key;
      const PlistValue* isa = object.value.asDict()->find("isa");
      ASSERT_NE(nullptr, isa) << object.key;
      EXPECT_TRUE(isa->isString());
    }
    ++loaded;
  }
  // Without a lower bound, a folder holding no project files would pass with nothing checked.
  EXPECT_GE(loaded, 18);
}

}  // namespace
}  // namespace fcl
