#include "prompts/dialog.h"
#include "os/posix_system.h"
#include "log/run_log.h"
#include "run/run_sequence.h"

#if defined(__APPLE__)
int main(int, char**, char**, char** apple) {
#else
int main() {
  char** apple = nullptr;
#endif
  fcl::prepareProcess();
  // The start path and the working folder are taken before anything else.
  fcl::PosixProcess process(apple);
  fcl::PosixFileSystem fs;
  fcl::LocalClock clock;
  fcl::PosixStandardOutput out;
  fcl::RunLog log = fcl::RunLog::open(fs, clock, process, out);
  auto dialogs = fcl::makePlatformDialogFacility();
  fcl::Services services{fs, process, clock, out, *dialogs};
  fcl::runSequence(log, services);
  process.exit(0);
}
