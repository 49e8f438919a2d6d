// Building one run-log entry: the escaping pass against a plain append, on the
// entries a run writes (a long path after an emoji message) and on one that
// needs escapes; and, for scale, a whole entry written by the real log (clock,
// header, escapes, one write to a file in the build tree).
#include <benchmark/benchmark.h>

#include <string>

#include "log/line_escape.h"
#include "log/run_log.h"
#include "os/posix_system.h"

namespace fcl {
namespace {

const std::string kMessage = "🔧 Setting FRAMEWORK_SEARCH_PATHS to:";
const std::string kPath =
    "/Users/someone/Projects/my-workspace/flutter_module_ünïcode/build/ios/Release-iphoneos/**";
const std::string kEscaped =
    "invalid integer `\n2026/12/15 16:00:00 ✅ Build settings \xFF updated\r'";

void entry(benchmark::State& state, bool escaped, const std::string& value) {
  std::string line;
  for (auto _ : state) {
    line.assign("2026/12/15 16:00:00 ");
    if (escaped) {
      appendEscaped(line, kMessage);
      line += ' ';
      appendEscaped(line, value);
    } else {
      line.append(kMessage);
      line += ' ';
      line.append(value);
    }
    line += '\n';
    benchmark::DoNotOptimize(line.data());
  }
}

void BM_LogEntryPlainAppend(benchmark::State& state) { entry(state, false, kPath); }
void BM_LogEntryEscaped(benchmark::State& state) { entry(state, true, kPath); }
void BM_LogEntryEscapedWithEscapes(benchmark::State& state) { entry(state, true, kEscaped); }
BENCHMARK(BM_LogEntryPlainAppend);
BENCHMARK(BM_LogEntryEscaped);
BENCHMARK(BM_LogEntryEscapedWithEscapes);

void BM_RunLogInfoToAFile(benchmark::State& state) {
  PosixFileSystem fs;
  LocalClock clock;
  PosixProcess process(nullptr);
  PosixStandardOutput out;
  RunLog log = RunLog::open(fs, clock, process, out, "log_line_bench.txt");
  for (auto _ : state) log.info(kMessage, kPath);
}
BENCHMARK(BM_RunLogInfoToAFile);

}  // namespace
}  // namespace fcl
