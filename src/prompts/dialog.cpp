#include "prompts/dialog.h"

namespace fcl {

namespace {
struct NoDialogs final : DialogFacility {
  Result<std::string> askText(const std::string&) override { return {}; }
  Result<std::string> askPath(const std::string&, const std::vector<PathFilter>&, bool) override {
    return {{}, "no dialog could be shown"};
  }
};
}  // namespace

std::unique_ptr<DialogFacility> makePlatformDialogFacility() { return std::make_unique<NoDialogs>(); }

}  // namespace fcl
