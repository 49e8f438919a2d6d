#include "project/project_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "os/posix_system.h"
#include "plist/xml_writer.h"
#include "project/xcode_writer.h"
#include "support/fake_system.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeWorld;
using testing::TreeBuilder;

// The stop messages, folder names and temporary names below repeat parts of this path as literals,
// so a change here has to be made there too.
constexpr const char* kPath = "/game/jsb-default/App.xcodeproj/project.pbxproj";
// The start of the stop message for a failed write. Tests append the cause, which also proves that
// the message names the project file and not the temporary one.
constexpr const char* kWriteFailed =
    "❌ Failed to write plist:write /game/jsb-default/App.xcodeproj/project.pbxproj: ";

// A document of some 30 000 bytes (eight pieces) whose source holds `original`.
ProjectDocument makeDocument(const std::string& original) {
  ProjectDocument doc;
  *doc.storage.source = original;
  // Built in the document's own arena, so that the tree can leave this function together with the
  // document.
  TreeBuilder t{doc.storage.arena};
  std::vector<PlistEntry> objects;
  for (int k = 0; k < 300; ++k) {
    // Twenty fixed characters and a number from 1000 to 1299 give ids of 24 characters, all
    // different and in rising order.
    std::string id = "0A1B2C3D4E5F60718293" + std::to_string(1000 + k);
    // `id` ends with each pass of the loop, so the key is copied into the arena.
    objects.push_back(
        {t.arena.copy(id), t.dict({{"isa", t.str("PBXFileReference")},
                                   {"path", t.str("Classes/File" + std::to_string(k) + ".mm")},
                                   {"sourceTree", t.str("<group>")}})});
  }
  // The rootObject is the id made for k = 0, 0A1B2C3D4E5F60718293 followed by 1000, so it refers
  // to an entry that exists.
  doc.root = t.dict({{"archiveVersion", t.str("1")},
                     {"objects", PlistValue::dict(makeDict(t.arena, objects))},
                     {"rootObject", t.str("0A1B2C3D4E5F607182931000")}});
  return doc;
}

// Tests that loop over both forms show that the way of saving does not depend on which writer
// makes the bytes.
constexpr ProjectFileForm kForms[] = {ProjectFileForm::Xml, ProjectFileForm::Xcode};

const char* formName(ProjectFileForm form) {
  return form == ProjectFileForm::Xml ? "xml" : "xcode";
}

// The document as the save should write it; the project is named after kPath's folder.
std::string render(const PlistValue& root, ProjectFileForm form = ProjectFileForm::Xml) {
  // Collects the output in memory. Returning an empty string tells the writer that the piece was
  // taken.
  struct StringSink : ByteSink {
    std::string text;
    std::string write(std::string_view bytes) override {
      text.append(bytes);
      return {};
    }
  } sink;
  EXPECT_EQ("", form == ProjectFileForm::Xml ? writeXmlPlist(sink, root)
                                             : writeXcodeProject(sink, root, "App"));
  return sink.text;
}

// Project file contents shorter and longer than the saved document.
std::vector<std::string> originals() {
  // Lines are added until the text has at least 60 000 bytes, about twice the saved document. The
  // short text makes a write in place grow the file, and this one makes it cut the file. Tests
  // pick them by index: [0] is short, [1] is long.
  std::string longer;
  for (int k = 0; longer.size() < 60'000; ++k) {
    longer += "\t\t" + std::to_string(k) + " /* File.mm */ = {isa = PBXFileReference; };\n";
  }
  return {"// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n\t};\n}\n", longer};
}

// The save as the run makes it: the folder opened and locked, then the save,
// of a document that the load would have found as the file is now.
FileHandle save(RunLog& log, FakeWorld& w, ProjectDocument& doc,
                ProjectFileForm form = ProjectFileForm::Xml) {
  doc.identity = w.fs.identityOf(kPath);
  ProjectFolder folder = openProjectFolder(log, w.fs, w.process, w.clock, kPath);
  return saveProjectFile(log, w.fs, w.process, w.clock, doc, folder, form);
}

// Runs the save to its fatal stop and returns the exit status (-1 if it returned).
int statusOfFailedSave(RunLog& log, FakeWorld& w, ProjectDocument& doc,
                       ProjectFileForm form = ProjectFileForm::Xml) {
  try {
    (void)save(log, w, doc, form);
  } catch (const ExitRequested& e) {
    return e.status;
  }
  // No exit status is -1, so tests also use this helper to check that a save went through.
  return -1;
}

constexpr const char* kRecoveryFolder = "/home/me/.cache/flutter-cocos-link/recovery/";

// The recovery copies in the fake's cache folder.
std::vector<std::string> recoveryCopies(const FakeWorld& w) {
  std::vector<std::string> copies;
  for (const auto& [path, content] : w.fs.files) {
    if (path.starts_with(kRecoveryFolder)) copies.push_back(path);
  }
  return copies;
}

// The log line that names a recovery copy of kPath, with its token.
std::string recoveryLine(const char* token) {
  return std::string("💾 Recovery copy of the project file's old bytes: ") + kRecoveryFolder +
         recoveryPrefixFor("/game/jsb-default/App.xcodeproj", "project.pbxproj") + token +
         ".pbxproj";
}

// Paths of the files in the project's folder other than the project file.
std::vector<std::string> strayFiles(const FakeWorld& w) {
  std::vector<std::string> stray;
  const std::string folder = "/game/jsb-default/App.xcodeproj/";
  // The fake keeps its files in one map keyed by full path, so the folder's content is found by
  // prefix. The slash at the end of the prefix keeps out neighbours whose names merely begin the
  // same.
  for (const auto& [path, content] : w.fs.files) {
    if (path.starts_with(folder) && path != kPath) stray.push_back(path);
  }
  return stray;
}

TEST(ProjectSave, NewFileTakesThePlaceWithTheOwnerModeAndAttributes) {
  for (const std::string& original : originals()) {
    for (ProjectFileForm form : kForms) {
      SCOPED_TRACE(std::string(formName(form)) + ", original of " +
                   std::to_string(original.size()));
      FakeWorld w;
      RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
      w.fs.addFile(kPath, original);
      auto& meta = w.fs.metaOf(kPath);
      meta.mode = 02640;
      meta.owner = 501;
      meta.group = 20;
      meta.attributes["user.tag"] = "red";
      const std::uint64_t oldInode = meta.inode;
      ProjectDocument doc = makeDocument(original);
      const std::string expected = render(doc.root, form);

      FileHandle file = save(log, w, doc, form);

      EXPECT_TRUE(w.fs.files[kPath] == expected)
          << "file holds " << w.fs.files[kPath].size() << " bytes, want " << expected.size();
      const auto& now = w.fs.metaOf(kPath);
      EXPECT_NE(oldInode, now.inode);
      EXPECT_EQ(02640u, now.mode);
      EXPECT_EQ(501u, now.owner);
      EXPECT_EQ(20u, now.group);
      EXPECT_EQ("red", now.attributes.at("user.tag"));
      EXPECT_EQ(std::vector<std::string>{}, strayFiles(w));
      // One pass: nothing counted or reserved first, and signals never held.
      for (const std::string& op : w.fs.operations) EXPECT_FALSE(op.starts_with("reserve"));
      EXPECT_EQ(0, w.process.blocks);
      ASSERT_EQ(1u, w.fs.handles.count(file));
      EXPECT_EQ(std::vector<std::string>{"🚀 Tool started"}, w.logLines());
      EXPECT_EQ("", w.out.text);

      // The order that makes it safe: the new bytes flushed before the
      // rename, the path looked at just before it, the folder flushed after.
      const std::string temp =
          "/game/jsb-default/App.xcodeproj/.project.pbxproj"
          ".flutter-cocos-link-0000000000000001.tmp";
      std::vector<std::string> tail;
      for (const std::string& op : w.fs.operations) {
        if (op.starts_with("carry") || op.starts_with("flush") || op.starts_with("status") ||
            op.starts_with("rename")) {
          tail.push_back(op);
        }
      }
      EXPECT_EQ((std::vector<std::string>{
                    "carry " + temp, "flush " + temp, std::string("status ") + kPath,
                    std::string("status entry ") + kPath, "rename " + temp + " -> " + kPath,
                    "flush folder /game/jsb-default/App.xcodeproj"}),
                tail);
    }
  }
}

TEST(ProjectSave, NameClashTakesAnotherName) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  const std::string original = originals()[0];
  w.fs.addFile(kPath, original);
  const std::string taken =
      "/game/jsb-default/App.xcodeproj/.project.pbxproj"
      ".flutter-cocos-link-aaaaaaaaaaaaaaaa.tmp";
  w.fs.tokens = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb"};
  ProjectDocument doc = makeDocument(original);
  // Someone else's file of that name, made after the sweep: left alone.
  w.fs.faultHook = [&](const std::string& op, const std::string&) {
    if (op == "create" && !w.fs.files.count(taken)) w.fs.files[taken] = "theirs";
    return 0;
  };
  (void)save(log, w, doc);
  EXPECT_TRUE(w.fs.files[kPath] == render(doc.root));
  EXPECT_EQ("theirs", w.fs.files[taken]);
  EXPECT_EQ(std::vector<std::string>{taken}, strayFiles(w));
}

// Where the new file cannot be made or cannot take the file's place, the
// document is written in place, with signals held back while it is.
TEST(ProjectSave, FallsBackToWritingInPlace) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeFileSystem&)> arrange;
  };
  const Case cases[] = {
      {"folder refuses a new file", [](auto& fs) { fs.faults["create"] = EACCES; }},
      {"new file not permitted", [](auto& fs) { fs.faults["create"] = EPERM; }},
      {"read-only folder", [](auto& fs) { fs.faults["create"] = EROFS; }},
      {"no inode for a new file", [](auto& fs) { fs.faults["create"] = ENOSPC; }},
      {"name too long for a new file", [](auto& fs) { fs.faults["create"] = ENAMETOOLONG; }},
      {"no room for a second copy", [](auto& fs) { fs.faults["writeBytes"] = ENOSPC; }},
      {"over quota", [](auto& fs) { fs.faults["writeBytes"] = EDQUOT; }},
      {"no room at the flush of the new file",
       [](auto& fs) {
         fs.faultHook = [](const std::string& op, const std::string& path) {
           return op == "flushFile" && path != kPath && path.starts_with("/game/") ? ENOSPC : 0;
         };
       }},
      {"owner cannot be carried over", [](auto& fs) { fs.faults["copyOwnership"] = EPERM; }},
      {"attributes refused", [](auto& fs) { fs.faults["copyOwnership"] = EACCES; }},
      {"access list not supported", [](auto& fs) { fs.faults["copyOwnership"] = EOPNOTSUPP; }},
      {"set-group-ID dropped",
       [](auto& fs) {
         fs.metaOf(kPath).mode = 02664;
         fs.afterCarry = [](testing::FakeFileSystem::Meta& made) { made.mode &= ~02000u; };
       }},
      {"owner not taken",
       [](auto& fs) {
         fs.metaOf(kPath).owner = 501;
         fs.afterCarry = [](testing::FakeFileSystem::Meta& made) { made.owner = 0; };
       }},
      {"rename refused, busy", [](auto& fs) { fs.faults["rename"] = EBUSY; }},
      {"rename refused, other device", [](auto& fs) { fs.faults["rename"] = EXDEV; }},
      {"rename forbidden", [](auto& fs) { fs.faults["rename"] = EACCES; }},
      {"rename on a read-only file system", [](auto& fs) { fs.faults["rename"] = EROFS; }},
      {"rename, too many links", [](auto& fs) { fs.faults["rename"] = EMLINK; }},
      {"two hard links", [](auto& fs) { fs.metaOf(kPath).links = 2; }},
      {"folder cannot be opened", [](auto& fs) { fs.faults["openFolder"] = EACCES; }},
  };
  for (ProjectFileForm form : kForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + formName(form));
      FakeWorld w;
      RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
      const std::string original = originals()[1];
      w.fs.addFile(kPath, original);
      const std::uint64_t inode = w.fs.metaOf(kPath).inode;
      c.arrange(w.fs);
      ProjectDocument doc = makeDocument(original);
      const std::string expected = render(doc.root, form);
      std::uint64_t reserved = 0;
      w.fs.reserveHook = [&](const std::string&, std::uint64_t length) {
        reserved = length;
        return 0;
      };

      (void)save(log, w, doc, form);

      EXPECT_TRUE(w.fs.files[kPath] == expected) << "file holds " << w.fs.files[kPath].size();
      EXPECT_EQ(inode, w.fs.metaOf(kPath).inode);
      EXPECT_TRUE(w.fs.metaOf(kPath).mode == 0644 || w.fs.metaOf(kPath).mode == 02664);
      EXPECT_EQ(expected.size(), reserved);
      EXPECT_EQ(1, w.process.blocks);
      EXPECT_FALSE(w.fs.signalsBlocked);
      EXPECT_EQ(std::vector<std::string>{}, strayFiles(w));
      // The copy was made before the write, and went once the new bytes were in.
      const std::vector<std::string> lines = w.logLines();
      ASSERT_EQ(2u, lines.size());
      EXPECT_EQ("🚀 Tool started", lines[0]);
      EXPECT_TRUE(lines[1].starts_with(recoveryLine("").substr(0, recoveryLine("").size() - 8)))
          << lines[1];
      EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(w));
    }
  }
}

// Failures of the new file that are no reason to write in place: the stop,
// the project file untouched, the new file gone, and the messages name the
// project file.
TEST(ProjectSave, NewFileFailuresStopWithTheProjectUntouched) {
  struct Case {
    const char* op;
    int error;
    const char* cause;
  };
  const Case cases[] = {
      {"create", EIO, "input/output error"},    {"writeBytes", EIO, "input/output error"},
      {"writeBytes", EFBIG, "file too large"},  {"copyOwnership", EIO, "input/output error"},
      {"flushFile", EIO, "input/output error"}, {"statusIn", EIO, "input/output error"},
      {"rename", EIO, "input/output error"},    {"rename", ENOENT, "no such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + std::string(" ") + c.cause);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    const std::string original = originals()[1];
    w.fs.addFile(kPath, original);
    w.fs.faults[c.op] = c.error;
    ProjectDocument doc = makeDocument(original);

    EXPECT_EQ(1, statusOfFailedSave(log, w, doc));
    EXPECT_EQ(std::string(kWriteFailed) + c.cause, w.logLines().back());
    EXPECT_TRUE(w.fs.files[kPath] == original);
    EXPECT_EQ(std::vector<std::string>{}, strayFiles(w));
    EXPECT_EQ("", w.out.text);
    // Never the in-place write on a disk that has just failed.
    for (const std::string& op : w.fs.operations) {
      EXPECT_FALSE(op.starts_with("reserve") || op == std::string("write ") + kPath) << op;
    }
  }
}

// A failed folder flush comes after the file is in place: the new bytes
// stay, but the run stops, saying that a power cut may still undo them.
TEST(ProjectSave, FailedFolderFlushStopsWithTheNewFileInPlace) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  w.fs.addFile(kPath, originals()[0]);
  w.fs.faults["flushFolder"] = EIO;
  ProjectDocument doc = makeDocument(originals()[0]);
  EXPECT_EQ(1, statusOfFailedSave(log, w, doc));
  EXPECT_TRUE(w.fs.files[kPath] == render(doc.root));
  EXPECT_EQ((std::vector<std::string>{
                "🚀 Tool started",
                std::string("⚠️ The new project file is in place, but a power cut may still "
                            "undo it: ") +
                    kPath,
                std::string(kWriteFailed) + "input/output error"}),
            w.logLines());
}

// Someone else changed or removed the file since the load: theirs is kept
// on both ways of writing, and the run stops.
TEST(ProjectSave, FileChangedDuringTheRunIsKept) {
  struct Case {
    const char* name;
    bool inPlace;
    std::function<void(FakeWorld&, ProjectDocument&)> change;
  };
  auto rewrite = [](FakeWorld& w, ProjectDocument&) {
    w.fs.files[kPath] = "theirs";
    w.fs.touch(kPath);
  };
  auto sameSize = [](FakeWorld& w, ProjectDocument&) { w.fs.touch(kPath); };
  auto remove = [](FakeWorld& w, ProjectDocument&) {
    w.fs.files.erase(kPath);
    w.fs.meta.erase(kPath);
  };
  auto duringRead = [](FakeWorld&, ProjectDocument& doc) { doc.identity.changedWhileRead = true; };
  // The path leads elsewhere now (a link retargeted): the load read the file
  // at the path, while the entry in the folder opened at the start is
  // another project's file, which the rename would replace.
  auto relinked = [](FakeWorld& w, ProjectDocument&) {
    const std::string first = "/first/App.xcodeproj/project.pbxproj";
    w.fs.addFile(first, "the first project");
    w.fs.entryIsFile[kPath] = first;
  };
  const Case cases[] = {{"rewritten", false, rewrite},
                        {"rewritten, in place", true, rewrite},
                        {"same size", false, sameSize},
                        {"same size, in place", true, sameSize},
                        {"removed", false, remove},
                        {"removed, in place", true, remove},
                        {"during the read", false, duringRead},
                        {"relinked", false, relinked},
                        {"relinked, in place", true, relinked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    const std::string original = originals()[0];
    w.fs.addFile(kPath, original);
    if (c.inPlace) w.fs.faults["create"] = EACCES;
    ProjectDocument doc = makeDocument(original);
    doc.identity = w.fs.identityOf(kPath);
    ProjectFolder folder = openProjectFolder(log, w.fs, w.process, w.clock, kPath);
    const bool removed = std::string(c.name).starts_with("removed");
    // A removal before the open is met there; one after it, at the last look.
    if (removed) {
      w.fs.faultHook = [&](const std::string& op, const std::string&) {
        if (op == "status") c.change(w, doc);
        return 0;
      };
    } else {
      c.change(w, doc);
    }
    const std::string theirs = removed ? "" : w.fs.files[kPath];
    int status = -1;
    try {
      (void)saveProjectFile(log, w.fs, w.process, w.clock, doc, folder);
    } catch (const ExitRequested& e) {
      status = e.status;
    }
    EXPECT_EQ(1, status);
    EXPECT_EQ(std::string(kWriteFailed) + "changed during the run, not written",
              w.logLines().back());
    EXPECT_EQ(!removed, w.fs.files.count(kPath) == 1) << "a removed file is never made again";
    if (!removed) {
      EXPECT_EQ(theirs, w.fs.files[kPath]);
    }
    EXPECT_EQ(std::vector<std::string>{}, strayFiles(w));
  }
}

// In place, the file is looked at after the document is rendered and the
// room claimed, which is when a change made meanwhile shows; claiming room
// may set the file's times, and that alone is no change.
TEST(ProjectSave, InPlaceLooksAtTheFileLast) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeFileSystem&)> whileReserving;
    bool kept;  // their file stays: the changed-file stop
  };
  const Case cases[] = {
      {"times set by the reservation", [](auto& fs) { fs.touch(kPath); }, false},
      {"rewritten meanwhile",
       [](auto& fs) {
         fs.files[kPath] = "theirs";
         fs.touch(kPath);
       },
       true},
      {"another file put in its place", [](auto& fs) { fs.metaOf(kPath).inode = fs.nextInode++; },
       true},
  };
  for (ProjectFileForm form : kForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + formName(form));
      FakeWorld w;
      RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
      const std::string original = originals()[0];
      w.fs.addFile(kPath, original);
      w.fs.faults["create"] = EACCES;
      ProjectDocument doc = makeDocument(original);
      w.fs.reserveHook = [&](const std::string&, std::uint64_t) {
        c.whileReserving(w.fs);
        return 0;
      };
      const int status = statusOfFailedSave(log, w, doc, form);
      if (c.kept) {
        EXPECT_EQ(1, status);
        EXPECT_EQ(std::string(kWriteFailed) + "changed during the run, not written",
                  w.logLines().back());
        EXPECT_TRUE(w.fs.files[kPath] != render(doc.root, form));
      } else {
        EXPECT_EQ(-1, status);
        EXPECT_TRUE(w.fs.files[kPath] == render(doc.root, form));
      }
    }
  }
}

// In place, a signal held back while the bytes change stays held until they
// are flushed; a failed flush puts the old bytes back, flushes them, and is
// the write stop; where that flush fails too, the log says so and the
// recovery copy stays.
TEST(ProjectSave, InPlaceFlushesBeforeSignalsComeBack) {
  for (int failedFlushes : {0, 1, 2}) {
    SCOPED_TRACE(failedFlushes);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    const std::string original = originals()[0];
    w.fs.addFile(kPath, original);
    w.fs.faults["create"] = EACCES;
    ProjectDocument doc = makeDocument(original);
    std::vector<std::string> flushes;
    w.fs.faultHook = [&](const std::string& op, const std::string& path) {
      if (op != "flushFile" || path != kPath) return 0;
      flushes.push_back(path + (w.fs.signalsBlocked ? ", signals held" : ", signals free"));
      return static_cast<int>(flushes.size()) <= failedFlushes ? EIO : 0;
    };
    const int status = statusOfFailedSave(log, w, doc);
    const std::string held = std::string(kPath) + ", signals held";
    EXPECT_EQ(std::vector<std::string>(failedFlushes == 0 ? 1 : 2, held), flushes);
    // Written, cut to length, then flushed.
    const auto flush =
        std::find(w.fs.operations.begin(), w.fs.operations.end(), "flush " + std::string(kPath));
    ASSERT_NE(w.fs.operations.end(), flush);
    EXPECT_EQ("resize " + std::string(kPath), flush[-1]);
    const std::vector<std::string> lines = w.logLines();
    if (failedFlushes == 0) {
      EXPECT_EQ(-1, status);
      EXPECT_FALSE(w.fs.signalsBlocked);
      EXPECT_TRUE(w.fs.files[kPath] == render(doc.root));
      EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(w));
      continue;
    }
    EXPECT_EQ(1, status);
    EXPECT_EQ(std::string(kWriteFailed) + "input/output error", lines.back());
    EXPECT_TRUE(w.fs.files[kPath] == original);
    if (failedFlushes == 1) {
      EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(w));
    } else {
      EXPECT_EQ(std::string("⚠️ The project file's old bytes could not be put back: write ") +
                    kPath + ": input/output error",
                lines[lines.size() - 2]);
      ASSERT_EQ(1u, recoveryCopies(w).size());
      EXPECT_TRUE(w.fs.files[recoveryCopies(w)[0]] == original);
    }
  }
}

TEST(ProjectSave, FailedWriteOrCutInPlacePutsTheOriginalBackAndStops) {
  enum class Fault { FirstPiece, MiddlePiece, LastPiece, Cut, Reserve };
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {{"first piece", Fault::FirstPiece},
                        {"middle piece", Fault::MiddlePiece},
                        {"last piece", Fault::LastPiece},
                        {"cut to length", Fault::Cut},
                        {"reserve", Fault::Reserve}};
  for (const std::string& original : originals()) {
    for (ProjectFileForm form : kForms) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + formName(form) + ", original of " +
                     std::to_string(original.size()));
        FakeWorld w;
        RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
        w.fs.addFile(kPath, original);
        w.fs.faults["create"] = EACCES;
        ProjectDocument doc = makeDocument(original);
        const std::uint64_t length = render(doc.root, form).size();
        ASSERT_GT(length, 3 * kXmlPieceSize);

        std::uint64_t failAt = 0;
        if (c.fault == Fault::MiddlePiece) failAt = 2 * kXmlPieceSize;
        if (c.fault == Fault::LastPiece) failAt = (length - 1) / kXmlPieceSize * kXmlPieceSize;
        bool failed = false;
        int writesOfDocument = 0;
        const bool failWrite = c.fault != Fault::Cut && c.fault != Fault::Reserve;
        w.fs.writeHook = [&](const std::string& path, std::uint64_t offset, std::string_view) {
          if (path != kPath || failed) return std::string();
          ++writesOfDocument;
          if (failWrite && offset == failAt) {
            failed = true;
            return std::string("no space left on device");
          }
          return std::string();
        };
        w.fs.resizeHook = [&](const std::string&, std::uint64_t) {
          if (c.fault != Fault::Cut || failed) return std::string();
          failed = true;
          return std::string("input/output error");
        };
        if (c.fault == Fault::Reserve) {
          w.fs.reserveHook = [](const std::string&, std::uint64_t) { return ENOSPC; };
        }

        EXPECT_EQ(1, statusOfFailedSave(log, w, doc, form));
        const char* cause =
            c.fault == Fault::Cut ? "input/output error" : "no space left on device";
        EXPECT_EQ(std::string(kWriteFailed) + cause, w.logLines().back());
        EXPECT_TRUE(w.fs.files[kPath] == original) << "file not restored";
        if (c.fault == Fault::Reserve) {
          EXPECT_EQ(0, writesOfDocument);
        }
        EXPECT_EQ("", w.out.text);
      }
    }
  }
}

// When putting the original back fails as well, the message must give the first cause, which
// explains why the save stopped, and not the error of the restore.
TEST(ProjectSave, StopNamesTheWriteFailureWhenTheRestoreFailsToo) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  const std::string original = originals()[1];
  w.fs.addFile(kPath, original);
  w.fs.faults["create"] = EACCES;
  ProjectDocument doc = makeDocument(original);
  bool restoreTried = false;
  w.fs.writeHook = [&](const std::string& path, std::uint64_t offset, std::string_view bytes) {
    if (path != kPath) return std::string();
    // A write of the whole original at offset 0 can only be the restore, as the document's own
    // pieces have other content.
    if (offset == 0 && bytes == original) {
      restoreTried = true;
      return std::string("input/output error");
    }
    // Fails the document's second piece. The first has already gone into the file by then, so
    // there is something to put back.
    return std::string(offset == kXmlPieceSize ? "no space left on device" : "");
  };

  EXPECT_EQ(1, statusOfFailedSave(log, w, doc));
  EXPECT_TRUE(restoreTried);
  EXPECT_EQ(std::string(kWriteFailed) + "no space left on device", w.logLines().back());
}

// A project file that cannot be opened for writing stops the run before a new file is made. A
// rename needs permission on the folder and not on the file, so without this step a
// write-protected project could be replaced.
TEST(ProjectSave, OpenFailureStopsWithTheFileUntouched) {
  for (int error : {EACCES, EROFS}) {
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    const std::string original = originals()[0];
    w.fs.addFile(kPath, original);
    w.fs.faults["openExisting"] = error;
    ProjectDocument doc = makeDocument(original);

    EXPECT_EQ(1, statusOfFailedSave(log, w, doc));
    EXPECT_EQ(
        "❌ Failed to open .pbxproj for writing:open "
        "/game/jsb-default/App.xcodeproj/project.pbxproj: " +
            describeErrno(error),
        w.logLines().back());
    EXPECT_EQ(original, w.fs.files[kPath]);
    EXPECT_EQ(std::vector<std::string>{}, strayFiles(w));
    // Nothing may have been created, renamed or written, which shows that the open comes before
    // both ways of writing.
    for (const std::string& op : w.fs.operations) {
      EXPECT_FALSE(op.starts_with("create") || op.starts_with("rename") ||
                   op == std::string("write ") + kPath);
    }
    EXPECT_EQ("", w.out.text);
  }
}

// A fake world whose project file holds `content`, the log open and the
// document loaded from it; `inPlace` gives the file a second hard link, so
// the save writes in place.
struct SaveWorld {
  FakeWorld w;
  RunLog log;
  std::string original;
  ProjectDocument doc;
  SaveWorld(std::string content, bool inPlace)
      : log(RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog)),
        original(std::move(content)),
        doc(makeDocument(original)) {
    w.fs.addFile(kPath, original);
    if (inPlace) w.fs.metaOf(kPath).links = 2;
  }
  int failedSave() { return statusOfFailedSave(log, w, doc); }
  std::string& project() { return w.fs.files[kPath]; }
};

// Errors on the way that are no refusal: the write stop, before a byte of
// the project file changes, on either way of writing.
TEST(ProjectSave, ErrorsThatAreNoRefusalStopWithTheProjectUntouched) {
  struct Case {
    const char* name;
    bool inPlace;
    std::function<void(testing::FakeFileSystem&)> arrange;
    int error;
  };
  const Case cases[] = {
      {"the open file cannot be looked at", false, [](auto& fs) { fs.faults["statusOf"] = EIO; },
       EIO},
      {"the folder fails to open", false, [](auto& fs) { fs.faults["openFolder"] = EIO; }, EIO},
      {"no descriptor left for the folder", false,
       [](auto& fs) { fs.faults["openFolder"] = EMFILE; }, EMFILE},
      {"the folder's lock fails", false, [](auto& fs) { fs.faults["lock"] = EIO; }, EIO},
      {"the file's lock fails", false,
       [](auto& fs) {
         fs.faults["lock"] = ENOLCK;
         fs.faults["lockFile"] = EIO;
       },
       EIO},
      {"the room fails in place", true,
       [](auto& fs) { fs.reserveHook = [](const std::string&, std::uint64_t) { return EIO; }; },
       EIO},
      {"the read back fails in place", true, [](auto& fs) { fs.faults["readAt"] = EIO; }, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveWorld s(originals()[1], c.inPlace);
    c.arrange(s.w.fs);

    EXPECT_EQ(1, s.failedSave());
    EXPECT_EQ(std::string(kWriteFailed) + describeErrno(c.error), s.w.logLines().back());
    EXPECT_TRUE(s.project() == s.original);
    EXPECT_EQ(std::vector<std::string>{}, strayFiles(s.w));
    EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(s.w));
    for (const std::string& op : s.w.fs.operations) {
      EXPECT_NE(std::string("write ") + kPath, op);
    }
  }
}

// Where the folder cannot be locked, the project file is: a second run that
// holds it is waited for, as for the folder's lock.
TEST(ProjectSave, ProjectFileIsLockedWhereTheFolderCannotBe) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeFileSystem&)> arrange;
  };
  const Case cases[] = {
      {"folder refused", [](auto& fs) { fs.faults["openFolder"] = EACCES; }},
      {"locks refused on the folder", [](auto& fs) { fs.faults["lock"] = ENOLCK; }},
      {"target too long to resolve", [](auto& fs) { fs.resolveErrors[kPath] = ENAMETOOLONG; }},
  };
  for (const Case& c : cases) {
    for (bool heldByAnother : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (heldByAnother ? ", held by another run" : ""));
      SaveWorld s(originals()[0], false);
      c.arrange(s.w.fs);
      if (heldByAnother) s.w.fs.filesHeldByOthers.insert(kPath);
      const std::uint64_t start = s.w.clock.steady;
      const int status = s.failedSave();
      if (heldByAnother) {
        EXPECT_EQ(1, status);
        EXPECT_EQ(10'000u, s.w.clock.steady - start);
        EXPECT_EQ(
            "❌ Failed to lock .xcodeproj:lock /game/jsb-default/App.xcodeproj: "
            "another run is updating it",
            s.w.logLines().back());
        EXPECT_TRUE(s.project() == s.original);
        continue;
      }
      EXPECT_EQ(-1, status);
      EXPECT_EQ(1u, s.w.fs.lockedFiles.count(kPath));
      EXPECT_TRUE(s.project() == render(s.doc.root));
      // Known by the path and the open file alone: no entry looked at.
      if (std::string(c.name).starts_with("target")) {
        for (const std::string& op : s.w.fs.operations) {
          EXPECT_FALSE(op.starts_with("status entry")) << op;
        }
      }
    }
  }
}

// In place, the bytes are read back and compared with those loaded once
// signals are held: a rewrite of the same length whose times the
// reservation hid is the changed-file stop, and theirs is kept.
TEST(ProjectSave, InPlaceSameSizeRewriteIsTheChangedFileStop) {
  SaveWorld s(originals()[1], true);
  std::string theirs = s.original;
  theirs[s.original.size() - 2] = 'X';  // in the last piece compared
  s.w.fs.reserveHook = [&](const std::string&, std::uint64_t) {
    s.project() = theirs;  // no new times: the reservation's would hide them
    return 0;
  };
  EXPECT_EQ(1, s.failedSave());
  EXPECT_EQ(std::string(kWriteFailed) + "changed during the run, not written",
            s.w.logLines().back());
  EXPECT_TRUE(s.project() == theirs);
  EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(s.w));
}

// In place, the recovery copy holds the old bytes while the file changes,
// with every signal held; a file put over the path meanwhile is not
// reported as saved, and the copy stays.
TEST(ProjectSave, InPlaceRecoveryCopyAndTheLastLook) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced during the write" : "left alone");
    SaveWorld s(originals()[1], true);
    std::vector<std::string> duringWrite;
    s.w.fs.writeHook = [&](const std::string& path, std::uint64_t, std::string_view) {
      if (path != kPath || !duringWrite.empty()) return std::string();
      duringWrite = recoveryCopies(s.w);
      EXPECT_TRUE(s.w.fs.signalsBlocked);
      if (replaced) s.w.fs.metaOf(kPath).inode = s.w.fs.nextInode++;
      return std::string();
    };
    const int status = s.failedSave();
    ASSERT_EQ(1u, duringWrite.size());
    EXPECT_EQ(recoveryLine("0000000000000001"), s.w.logLines()[1]);
    EXPECT_EQ(std::string(kRecoveryFolder) +
                  recoveryPrefixFor("/game/jsb-default/App.xcodeproj", "project.pbxproj") +
                  "0000000000000001.pbxproj",
              duringWrite[0]);
    if (replaced) {
      EXPECT_EQ(1, status);
      EXPECT_EQ(std::string(kWriteFailed) + "changed during the run, not written",
                s.w.logLines().back());
      ASSERT_EQ(duringWrite, recoveryCopies(s.w));
      EXPECT_TRUE(s.w.fs.files[duringWrite[0]] == s.original);
    } else {
      EXPECT_EQ(-1, status);
      EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(s.w));
      EXPECT_FALSE(s.w.fs.signalsBlocked);
    }
  }
}

// Where no copy can be written, the log says why and the save goes on.
TEST(ProjectSave, InPlaceWithoutARecoveryCopyGoesOn) {
  struct Case {
    const char* name;
    std::function<void(FakeWorld&)> arrange;
    std::string line;
  };
  const std::string copy = std::string(kRecoveryFolder) +
                           recoveryPrefixFor("/game/jsb-default/App.xcodeproj", "project.pbxproj") +
                           "0000000000000001.pbxproj";
  const Case cases[] = {
      {"no cache folder", [](FakeWorld& w) { w.process.cache.clear(); },
       "⚠️ No recovery copy of the project file: no cache folder (HOME is not set)"},
      {"disk full",
       [](FakeWorld& w) {
         w.fs.faultHook = [](const std::string& op, const std::string& path) {
           return op == "writeBytes" && path.starts_with(kRecoveryFolder) ? ENOSPC : 0;
         };
       },
       "⚠️ No recovery copy of the project file: write " + copy + ": no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveWorld s(originals()[0], true);
    c.arrange(s.w);
    EXPECT_EQ(-1, s.failedSave());
    EXPECT_TRUE(s.project() == render(s.doc.root));
    EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", c.line}), s.w.logLines());
    EXPECT_EQ(std::vector<std::string>{}, recoveryCopies(s.w));
  }
}

// A file system that cannot reserve room: the new tail is written first,
// past the old bytes, then the whole; a full disk there leaves the old bytes.
TEST(ProjectSave, InPlaceWithoutReservationWritesTheTailFirst) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "disk full at the tail" : "room enough");
    SaveWorld s(originals()[0], true);
    s.w.fs.reserveHook = [](const std::string&, std::uint64_t) { return EOPNOTSUPP; };
    std::vector<std::uint64_t> offsets;
    s.w.fs.writeHook = [&](const std::string& path, std::uint64_t offset, std::string_view) {
      if (path != kPath) return std::string();
      offsets.push_back(offset);
      return std::string(full ? "no space left on device" : "");
    };
    const int status = s.failedSave();
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(s.original.size(), offsets[0]) << "the first byte written is the first past the old";
    if (full) {
      EXPECT_EQ(1, status);
      EXPECT_EQ(std::string(kWriteFailed) + "no space left on device", s.w.logLines().back());
      EXPECT_TRUE(s.project() == s.original);
    } else {
      EXPECT_EQ(-1, status);
      EXPECT_TRUE(s.project() == render(s.doc.root));
    }
  }
}

// A folder that keeps its entries (append-only): no new file is made in it,
// where it could never be removed; the document is written in place.
TEST(ProjectSave, AppendOnlyFolderGetsNoNewFile) {
  SaveWorld s(originals()[0], false);
  const std::uint64_t inode = s.w.fs.metaOf(kPath).inode;
  s.w.fs.appendOnly.insert("/game/jsb-default/App.xcodeproj");
  EXPECT_EQ(-1, s.failedSave());
  EXPECT_TRUE(s.project() == render(s.doc.root));
  EXPECT_EQ(inode, s.w.fs.metaOf(kPath).inode);
  for (const std::string& op : s.w.fs.operations) {
    EXPECT_FALSE(op.starts_with("create /game/")) << op;
  }
}

// A run that finds recovery copies of its project file names each in one
// warning line, first thing, and leaves them; another project's are not named.
TEST(ProjectFolderLock, RecoveryCopiesLeftByStoppedRunsAreNamedAndKept) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  testing::FakeStandardOutput err;
  log.echoFatalLines(err);
  w.fs.addFile(kPath, originals()[0]);
  const std::string prefix =
      recoveryPrefixFor("/game/jsb-default/App.xcodeproj", "project.pbxproj");
  const std::string ours = std::string(kRecoveryFolder) + prefix + "00000000000000aa.pbxproj";
  const std::string theirs = std::string(kRecoveryFolder) +
                             recoveryPrefixFor("/other/App.xcodeproj", "project.pbxproj") +
                             "00000000000000bb.pbxproj";
  EXPECT_NE(prefix, recoveryPrefixFor("/other/App.xcodeproj", "project.pbxproj"));
  EXPECT_TRUE(prefix.starts_with("App.xcodeproj-"));
  w.fs.addFile(ours, "old bytes");
  w.fs.addFile(theirs, "other bytes");
  ProjectFolder place = openProjectFolder(log, w.fs, w.process, w.clock, kPath);
  const std::string line = "⚠️ Recovery copy left by a stopped run: " + ours;
  EXPECT_EQ((std::vector<std::string>{"🚀 Tool started", line}), w.logLines());
  EXPECT_EQ("flutter-cocos-link: " + line + "\n", err.text);
  EXPECT_EQ("old bytes", w.fs.files[ours]);
  EXPECT_EQ("other bytes", w.fs.files[theirs]);
  closeProjectFolder(w.fs, place);
}

TEST(ProjectFolderLock, AnotherRunIsWaitedForThenTheLeftoversGo) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  const std::string folder = "/game/jsb-default/App.xcodeproj";
  w.fs.addFile(kPath, "old");
  const std::string leftover = folder + "/.project.pbxproj.flutter-cocos-link-0123456789abcdef.tmp";
  const std::vector<std::string> kept = {
      folder + "/.project.pbxproj.flutter-cocos-link-0123456789ABCDEF.tmp",  // not our digits
      folder + "/.project.pbxproj.flutter-cocos-link-0123.tmp",
      folder + "/.other.pbxproj.flutter-cocos-link-0123456789abcdef.tmp",
      folder + "/project.pbxproj.flutter-cocos-link-0123456789abcdef.tmp",
      folder + "/.project.pbxproj.flutter-cocos-link-0123456789abcdef.tmp~"};
  w.fs.addFile(leftover, "half");
  for (const std::string& k : kept) w.fs.addFile(k, "x");
  w.fs.heldByOthers.insert(folder);
  const std::uint64_t start = w.clock.steady;
  bool sweptWhileHeld = false;
  w.clock.onSleep = [&](std::uint64_t now) {
    sweptWhileHeld = sweptWhileHeld || !w.fs.files.count(leftover);
    if (now - start >= 9'900) w.fs.heldByOthers.clear();
  };

  ProjectFolder place = openProjectFolder(log, w.fs, w.process, w.clock, kPath);

  EXPECT_TRUE(place.locked);
  EXPECT_FALSE(sweptWhileHeld);
  EXPECT_EQ(0u, w.fs.files.count(leftover));
  for (const std::string& k : kept) EXPECT_EQ(1u, w.fs.files.count(k)) << k;
  EXPECT_EQ(1u, w.fs.lockedFolders.count(folder));
  closeProjectFolder(w.fs, place);
  EXPECT_EQ(0u, w.fs.lockedFolders.count(folder));
}

TEST(ProjectFolderLock, GivesUpAfterTenSeconds) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  w.fs.addFile(kPath, "old");
  w.fs.heldByOthers.insert("/game/jsb-default/App.xcodeproj");
  const std::uint64_t start = w.clock.steady;
  int status = -1;
  try {
    (void)openProjectFolder(log, w.fs, w.process, w.clock, kPath);
  } catch (const ExitRequested& e) {
    status = e.status;
  }
  EXPECT_EQ(1, status);
  EXPECT_EQ(10'000u, w.clock.steady - start);
  EXPECT_EQ(
      "❌ Failed to lock .xcodeproj:lock /game/jsb-default/App.xcodeproj: "
      "another run is updating it",
      w.logLines().back());
}

// A file system without locks: no lock, no sweep, no message; the save works.
TEST(ProjectFolderLock, RefusedLockIsPassedOverSilently) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  const std::string leftover =
      "/game/jsb-default/App.xcodeproj/.project.pbxproj"
      ".flutter-cocos-link-0123456789abcdef.tmp";
  w.fs.addFile(kPath, originals()[0]);
  w.fs.addFile(leftover, "half");
  w.fs.faults["lock"] = ENOLCK;
  ProjectDocument doc = makeDocument(originals()[0]);
  doc.identity = w.fs.identityOf(kPath);
  ProjectFolder place = openProjectFolder(log, w.fs, w.process, w.clock, kPath);
  EXPECT_FALSE(place.locked);
  (void)saveProjectFile(log, w.fs, w.process, w.clock, doc, place);
  EXPECT_TRUE(w.fs.files[kPath] == render(doc.root));
  EXPECT_EQ(1u, w.fs.files.count(leftover));
  EXPECT_EQ(std::vector<std::string>{"🚀 Tool started"}, w.logLines());
}

}  // namespace
}  // namespace fcl
