#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "log/run_log.h"
#include "os/command_runner.h"
#include "os/posix_system.h"
#include "prompts/dialog.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

#if defined(__APPLE__)
int main(int argc, char** argv, char**, char** apple) {
#else
int main(int argc, char** argv) {
  char** apple = nullptr;
#endif
  fcl::prepareProcess();
  // The start path and the working folder are taken before anything else.
  fcl::PosixProcess process(apple);
  fcl::PosixFileSystem fs;
  fcl::LocalClock clock;
  fcl::PosixStandardOutput out;
  fcl::PosixStandardError err;
  // Options come before the log: help, the version and a usage error leave it alone.
  std::vector<std::string_view> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  const std::string_view startName = argc > 0 ? argv[0] : "";
  fcl::RunOptions options = fcl::takeCommandLine(args, startName, fs, process, out, err);
  fcl::RunLog log = fcl::RunLog::open(fs, clock, process, out);
  if (options.fromCommandLine) log.echoFatalLines(err);
  // The dialogs' programs are looked up on the search path the tool started with.
  fcl::PosixEnvironment environment;
  fcl::DialogEnvironment dialogEnvironment = fcl::dialogEnvironment(environment);
  fcl::PosixCommandRunner runner(dialogEnvironment.searchPath);
  fcl::PosixTerminal terminal;
  auto dialogs = fcl::makePlatformDialogFacility(std::move(dialogEnvironment), runner, terminal);
  fcl::Services services{fs, process, clock, out, *dialogs};
  try {
    fcl::runSequence(log, services, options);
  } catch (const std::bad_alloc&) {
    // Whatever the run had allocated is freed by now; with the new file
    // removed on the way, the project file is as it was.
    log.fatalOutOfMemory();
  }
  process.exit(0);
}
