// Writing the tree of a large project file as XML and in Xcode's layout: the
// render alone (a sink that drops the bytes, which is also the cost of
// measuring the length before a save) and the whole save to a real file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/posix_system.h"
#include "plist/xml_writer.h"
#include "project/project_save.h"
#include "project/xcode_writer.h"

namespace fcl {
namespace {

struct DroppingSink final : ByteSink {
  std::uint64_t length = 0;
  std::string write(std::string_view bytes) override {
    length += bytes.size();
    return {};
  }
};

std::string objectId(std::size_t k) {
  char id[32];
  std::snprintf(id, sizeof id, "%08zX1C2D3E4F5A6B7C8D", k);
  return id;
}

// An object table shaped like a large Xcode project: file references, build
// files pointing at them, groups, and build configurations with many settings.
// 150 000 objects come to about 50 MB in the text form (some 44 MB as XML).
ProjectDocument makeLargeProject(std::size_t objects) {
  ProjectDocument doc;
  Arena& a = doc.storage.arena;
  auto str = [&](std::string_view s) { return PlistValue::string(a.copy(s)); };
  auto dict = [&](std::vector<PlistEntry> entries) {
    for (PlistEntry& e : entries) e.key = a.copy(e.key);
    return PlistValue::dict(makeDict(a, entries));
  };
  std::vector<PlistEntry> table;
  for (std::size_t k = 0; k < objects; ++k) {
    std::string name = "Source" + std::to_string(k) + "ViewController.swift";
    PlistValue object;
    switch (k % 8) {
      case 0:
      case 1:
      case 2:
        object = dict({{"isa", str("PBXFileReference")},
                       {"lastKnownFileType", str("sourcecode.swift")},
                       {"path", str(name)},
                       {"sourceTree", str("<group>")}});
        break;
      case 3:
      case 4:
      case 5:
        object = dict({{"isa", str("PBXBuildFile")}, {"fileRef", str(objectId(k - 3))}});
        break;
      case 6: {
        std::vector<PlistValue> children;
        for (std::size_t c = 0; c < 12; ++c) children.push_back(str(objectId(k + c)));
        object = dict({{"isa", str("PBXGroup")},
                       {"children", PlistValue::array(makeArray(a, children))},
                       {"path", str("Group " + std::to_string(k))},
                       {"sourceTree", str("<group>")}});
        break;
      }
      default: {
        std::vector<PlistEntry> settings;
        for (int s = 0; s < 20; ++s) {
          settings.push_back(
              {"SETTING_NUMBER_" + std::to_string(s), str("$(inherited) \"quoted\" value")});
        }
        object = dict({{"isa", str("XCBuildConfiguration")},
                       {"buildSettings", dict(settings)},
                       {"name", str("Release")}});
        break;
      }
    }
    table.push_back({a.copy(objectId(k)), object});
  }
  doc.root = dict({{"archiveVersion", str("1")},
                   {"classes", dict({})},
                   {"objectVersion", str("46")},
                   {"objects", PlistValue::dict(makeDict(a, table))},
                   {"rootObject", str(objectId(0))}});
  return doc;
}

ProjectDocument& largeProject() {
  static ProjectDocument doc = makeLargeProject(150'000);
  return doc;
}

void BM_RenderLargeProject(benchmark::State& state) {
  const ProjectDocument& doc = largeProject();
  std::uint64_t length = 0;
  for (auto _ : state) {
    DroppingSink sink;
    benchmark::DoNotOptimize(writeXmlPlist(sink, doc.root));
    length = sink.length;
  }
  state.counters["MB"] = static_cast<double>(length) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(length * state.iterations()));
}
BENCHMARK(BM_RenderLargeProject)->Unit(benchmark::kMillisecond);

// The same tree in Xcode's layout, comments and sections included.
void BM_RenderLargeProjectXcode(benchmark::State& state) {
  const ProjectDocument& doc = largeProject();
  std::uint64_t length = 0;
  for (auto _ : state) {
    DroppingSink sink;
    benchmark::DoNotOptimize(writeXcodeProject(sink, doc.root, "Game"));
    length = sink.length;
  }
  state.counters["MB"] = static_cast<double>(length) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(length * state.iterations()));
}
BENCHMARK(BM_RenderLargeProjectXcode)->Unit(benchmark::kMillisecond);

// Null services for the run log, which a save needs only for its fatal stops.
struct QuietProcess final : Process {
  std::string startPath() override { return {}; }
  Result<std::string> workingFolder() override { return {}; }
  std::string homeFolder() override { return {}; }
  [[noreturn]] void exit(int status) override { std::exit(status); }
};
struct QuietOutput final : StandardOutput {
  void write(std::string_view) override {}
};

// The whole save over a real file in the build tree: a new file written,
// flushed and renamed over the old; the argument picks the form (0 XML,
// 1 Xcode's layout).
void BM_SaveLargeProject(benchmark::State& state) {
  const ProjectFileForm form = state.range(0) == 0 ? ProjectFileForm::Xml : ProjectFileForm::Xcode;
  ProjectDocument& doc = largeProject();
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(FCL_BENCH_SCRATCH) / "save";
  fs::create_directories(folder);
  fs::create_directories(folder / "Game.xcodeproj");
  const std::string path = (folder / "Game.xcodeproj" / "project.pbxproj").string();
  PosixFileSystem disk;
  LocalClock clock;
  QuietProcess process;
  QuietOutput out;
  RunLog log = RunLog::open(disk, clock, process, out, (folder / "log.txt").string());
  if (!fs::exists(path)) std::ofstream(path) << "{}";
  ProjectFolder place = openProjectFolder(log, disk, process, clock, path);
  for (auto _ : state) {
    // The file as this save finds it is the one it may replace.
    doc.identity = disk.status(path).value;
    disk.close(saveProjectFile(log, disk, process, clock, doc, place, form));
  }
  closeProjectFolder(disk, place);
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(path) * state.iterations()));
  fs::remove_all(folder);
}
BENCHMARK(BM_SaveLargeProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fcl
