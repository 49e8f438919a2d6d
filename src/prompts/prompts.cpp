#include "prompts/prompts.h"

namespace fcl {

std::string askFlutterProject(RunLog& log, DialogFacility& dialogs) {
  // A cancel or a failed dialog leaves the text empty; the error adds nothing,
  // since an empty path already ends the run once both prompts are done.
  std::string text = dialogs.askText("Flutter folder not found. Please enter it manually:").value;
  log.info("🖐️ Entered Flutter path:", text);
  return text;
}

std::string askCocosXcodeProj(RunLog& log, DialogFacility& dialogs) {
  // A .xcodeproj is a folder, so the chooser asks for a folder.
  Result<std::string> picked =
      dialogs.askPath("Pick your .xcodeproj", {{"Xcode Project", {"*.xcodeproj"}}}, true);
  if (!picked.ok()) log.fatal("❌ User canceled .xcodeproj selection:", picked.error);
  log.info("🖐️ Selected Cocos project:", picked.value);
  return picked.value;
}

}  // namespace fcl
