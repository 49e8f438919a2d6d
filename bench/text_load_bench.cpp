// Throughput and memory of loading a large project file in the OpenStep text form.
// The input comes from bench/gen_project.py; its path is FCL_BENCH_PROJECT or
// /tmp/fcl-bench/project.pbxproj.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "plist/plist_reader.h"
#include "project/project_load.h"
#include "plist/text_reader.h"
#include "os/posix_system.h"
#include "log/run_log.h"

namespace fcl {
namespace {

std::string projectPath() {
  const char* fromEnv = std::getenv("FCL_BENCH_PROJECT");
  return fromEnv != nullptr ? fromEnv : "/tmp/fcl-bench/project.pbxproj";
}

const std::string& projectBytes() {
  static const std::string bytes = [] {
    PosixFileSystem fs;
    Result<std::string> read = fs.readFile(projectPath());
    return read.ok() ? read.value : std::string();
  }();
  return bytes;
}

void reportMemory(benchmark::State& state, std::size_t fileSize, std::size_t arenaBytes) {
  const double mb = 1024.0 * 1024.0;
  state.counters["file_MB"] = static_cast<double>(fileSize) / mb;
  state.counters["arena_MB"] = static_cast<double>(arenaBytes) / mb;
  // What the loaded document holds: its source bytes and its arena.
  state.counters["doc_per_file"] =
      static_cast<double>(fileSize + arenaBytes) / static_cast<double>(fileSize);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrss_MB"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / mb;
}

// The text reader alone, on bytes already in memory.
void BM_ReadTextPlist(benchmark::State& state) {
  const std::string& bytes = projectBytes();
  if (bytes.empty()) {
    state.SkipWithError("no input: run bench/gen_project.py first");
    return;
  }
  std::size_t arenaBytes = 0;
  for (auto _ : state) {
    Arena arena;
    Result<PlistValue> result = readTextPlist(bytes, arena);
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(result.value);
    arenaBytes = arena.bytesReserved();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  reportMemory(state, bytes.size(), arenaBytes);
}
BENCHMARK(BM_ReadTextPlist)->Unit(benchmark::kMillisecond)->UseRealTime();

struct NullOutput final : StandardOutput {
  void write(std::string_view) override {}
};

// The whole load stage: read the file, detect the form, parse, take the objects.
void BM_LoadProjectDocument(benchmark::State& state) {
  const std::string path = projectPath();
  if (projectBytes().empty()) {
    state.SkipWithError("no input: run bench/gen_project.py first");
    return;
  }
  PosixFileSystem fs;
  LocalClock clock;
  PosixProcess process(nullptr);
  NullOutput out;
  RunLog log = RunLog::open(fs, clock, process, out, "/tmp/fcl-bench/bench_log.txt");
  std::size_t arenaBytes = 0;
  std::size_t objects = 0;
  for (auto _ : state) {
    ProjectDocument doc = loadProjectDocument(log, fs, path);
    objects = objectTableOf(log, doc).size;
    arenaBytes = doc.storage.arena.bytesReserved();
  }
  const std::size_t size = projectBytes().size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["objects"] = static_cast<double>(objects);
  reportMemory(state, size, arenaBytes);
}
BENCHMARK(BM_LoadProjectDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace fcl

BENCHMARK_MAIN();
