#include "prompts/prompts.h"

namespace fcl {

std::string askFlutterProject(RunLog&, DialogFacility&) { return {}; }
std::string askCocosXcodeProj(RunLog&, DialogFacility&) { return {}; }

}  // namespace fcl
