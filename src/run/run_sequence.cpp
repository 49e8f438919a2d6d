#include "run/run_sequence.h"

namespace fcl {

void runSequence(RunLog& log, Services&) { log.fatal("❌ Required paths not set. Exiting."); }

}  // namespace fcl
