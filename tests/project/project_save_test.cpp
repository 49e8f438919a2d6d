#include "project/project_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

constexpr const char* kPath = "/game/jsb-default/App.xcodeproj/project.pbxproj";
constexpr const char* kWriteFailed =
    "❌ Failed to write plist:write /game/jsb-default/App.xcodeproj/project.pbxproj: ";

// A document of some 30 000 bytes (eight pieces) whose source holds `original`.
ProjectDocument makeDocument(const std::string& original) {
  ProjectDocument doc;
  *doc.storage.source = original;
  TreeBuilder t{doc.storage.arena};
  std::vector<PlistEntry> objects;
  for (int k = 0; k < 300; ++k) {
    std::string id = "0A1B2C3D4E5F60718293" + std::to_string(1000 + k);
    objects.push_back(
        {t.arena.copy(id), t.dict({{"isa", t.str("PBXFileReference")},
                                   {"path", t.str("Classes/File" + std::to_string(k) + ".mm")},
                                   {"sourceTree", t.str("<group>")}})});
  }
  doc.root = t.dict({{"archiveVersion", t.str("1")},
                     {"objects", PlistValue::dict(makeDict(t.arena, objects))},
                     {"rootObject", t.str("0A1B2C3D4E5F607182931000")}});
  return doc;
}

constexpr ProjectFileForm kForms[] = {ProjectFileForm::Xml, ProjectFileForm::Xcode};

const char* formName(ProjectFileForm form) {
  return form == ProjectFileForm::Xml ? "xml" : "xcode";
}

// The document as the save should write it; the project is named after kPath's folder.
std::string render(const PlistValue& root, ProjectFileForm form = ProjectFileForm::Xml) {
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
  std::string longer;
  for (int k = 0; longer.size() < 60'000; ++k) {
    longer += "\t\t" + std::to_string(k) + " /* File.mm */ = {isa = PBXFileReference; };\n";
  }
  return {"// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjects = {\n\t};\n}\n", longer};
}

// Runs the save to its fatal stop and returns the exit status (-1 if it returned).
int statusOfFailedSave(RunLog& log, FakeWorld& w, ProjectDocument& doc,
                       ProjectFileForm form = ProjectFileForm::Xml) {
  try {
    (void)saveProjectFile(log, w.fs, doc, kPath, form);
  } catch (const ExitRequested& e) {
    return e.status;
  }
  return -1;
}

TEST(ProjectSave, WritesTheDocumentOverTheFileAndLeavesItOpen) {
  for (const std::string& original : originals()) {
    for (ProjectFileForm form : kForms) {
      SCOPED_TRACE(std::string(formName(form)) + ", original of " +
                   std::to_string(original.size()));
      FakeWorld w;
      RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
      w.fs.addFile(kPath, original);
      ProjectDocument doc = makeDocument(original);
      const std::string expected = render(doc.root, form);
      std::uint64_t reserved = 0;
      w.fs.reserveHook = [&](const std::string&, std::uint64_t length) {
        reserved = length;
        return std::string();
      };

      FileHandle file = saveProjectFile(log, w.fs, doc, kPath, form);

      EXPECT_TRUE(w.fs.files[kPath] == expected)
          << "file holds " << w.fs.files[kPath].size() << " bytes, want " << expected.size();
      EXPECT_EQ(expected.size(), reserved);
      ASSERT_EQ(1u, w.fs.handles.count(file));
      EXPECT_EQ(kPath, w.fs.handles[file]);
      EXPECT_EQ(std::vector<std::string>{"🚀 Tool started"}, w.logLines());
      EXPECT_EQ("", w.out.text);
    }
  }
}

TEST(ProjectSave, FailedWriteOrCutPutsTheOriginalBackAndStops) {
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
          w.fs.reserveHook = [](const std::string&, std::uint64_t) {
            return std::string("no space left on device");
          };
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

TEST(ProjectSave, StopNamesTheWriteFailureWhenTheRestoreFailsToo) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  const std::string original = originals()[1];
  w.fs.addFile(kPath, original);
  ProjectDocument doc = makeDocument(original);
  bool restoreTried = false;
  w.fs.writeHook = [&](const std::string& path, std::uint64_t offset, std::string_view bytes) {
    if (path != kPath) return std::string();
    if (offset == 0 && bytes == original) {
      restoreTried = true;
      return std::string("input/output error");
    }
    return std::string(offset == kXmlPieceSize ? "no space left on device" : "");
  };

  EXPECT_EQ(1, statusOfFailedSave(log, w, doc));
  EXPECT_TRUE(restoreTried);
  EXPECT_EQ(std::string(kWriteFailed) + "no space left on device", w.logLines().back());
}

TEST(ProjectSave, OpenFailureStopsWithTheFileUntouched) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  const std::string original = originals()[0];
  w.fs.addFile(kPath, original);
  w.fs.openErrors[kPath] = "permission denied";
  ProjectDocument doc = makeDocument(original);

  EXPECT_EQ(1, statusOfFailedSave(log, w, doc));
  EXPECT_EQ(
      "❌ Failed to open .pbxproj for writing:open "
      "/game/jsb-default/App.xcodeproj/project.pbxproj: permission denied",
      w.logLines().back());
  EXPECT_EQ(original, w.fs.files[kPath]);
  for (const std::string& op : w.fs.operations) {
    EXPECT_NE(std::string("write ") + kPath, op);
    EXPECT_NE(std::string("resize ") + kPath, op);
  }
  EXPECT_EQ("", w.out.text);
}

// The real file system, in a scratch folder inside the build tree.
TEST(ProjectSaveOnDisk, KeepsTheFileItsModeAndItsInode) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(FCL_TOOL_PATH).parent_path() / "scratch" / "ProjectSaveOnDisk";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const std::string& original : originals()) {
    for (ProjectFileForm form : kForms) {
      SCOPED_TRACE(std::string(formName(form)) + ", original of " +
                   std::to_string(original.size()));
      const std::string path = (folder / "App.xcodeproj" / "project.pbxproj").string();
      fs::create_directories(folder / "App.xcodeproj");
      { std::ofstream(path, std::ios::binary | std::ios::trunc) << original; }
      ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
      struct stat before {};
      ASSERT_EQ(0, ::stat(path.c_str(), &before));

      FakeWorld w;
      RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
      PosixFileSystem disk;
      ProjectDocument doc = makeDocument(original);
      FileHandle file = saveProjectFile(log, disk, doc, path, form);
      disk.close(file);

      struct stat after {};
      ASSERT_EQ(0, ::stat(path.c_str(), &after));
      EXPECT_EQ(before.st_ino, after.st_ino);
      EXPECT_EQ(0600u, after.st_mode & 07777u);
      std::ifstream in(path, std::ios::binary);
      std::ostringstream written;
      written << in.rdbuf();
      EXPECT_TRUE(written.str() == render(doc.root, form))
          << "file holds " << written.str().size() << " bytes";
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace fcl
