#include "project/embed.h"

#include "os/paths.h"
#include "project/flutter_frameworks.h"
#include "project/objects.h"
#include "project/project_load.h"

namespace fcl {

namespace {

constexpr std::string_view kApplication = "com.apple.product-type.application";
constexpr std::string_view kFrameworksPhase = "PBXFrameworksBuildPhase";
constexpr std::string_view kCopyPhase = "PBXCopyFilesBuildPhase";
constexpr std::string_view kEmbedPhaseName = "Embed Frameworks";
constexpr std::string_view kGroupName = "Frameworks";
// Xcode's mask for a phase that runs for every build, as its text form writes it.
constexpr std::string_view kEveryBuild = "2147483647";
// The first format whose files leave keys at their default out.
constexpr std::int64_t kTerseFormat = 90;

// A number written as decimal digits, or stored as an integer; -1 otherwise.
std::int64_t numberOf(const PlistValue* v) {
  if (v == nullptr) return -1;
  if (v->kind == PlistKind::Signed) return v->n.i;
  if (v->kind == PlistKind::Unsigned)
    return v->n.u > INT32_MAX ? -1 : static_cast<std::int64_t>(v->n.u);
  if (!v->isString() || v->bytesView().empty() || v->bytesView().size() > 9) return -1;
  std::int64_t n = 0;
  for (char c : v->bytesView()) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool buildsForIos(std::string_view sdk) { return sdk.starts_with("iphoneos"); }

bool isBuildPhase(std::string_view isa) {
  return isa.starts_with("PBX") && isa.ends_with("BuildPhase");
}

// A copy phase into the product's Frameworks folder, whatever its name and mask.
bool copiesIntoFrameworks(const PlistDict* phase) {
  if (!hasClass(phase, kCopyPhase)) return false;
  const PlistValue* dstPath = phase->find("dstPath");
  if (dstPath != nullptr && !(dstPath->isString() && dstPath->bytesView().empty())) return false;
  return numberOf(phase->find("dstSubfolderSpec")) == 10 ||
         stringField(phase, "dstSubfolder") == "Frameworks";
}

// Whether a phase lists a build file of the reference `ref`.
bool phaseHolds(const ProjectObjects& view, const PlistDict* phase, std::string_view ref) {
  for (std::string_view id : stringElements(arrayField(phase, "files"))) {
    if (view.fileRefOf(id) == ref) return true;
  }
  return false;
}

// Everything one pass over the objects tells: for each framework, the first
// file reference in identifier order with its file name ("" when none), and
// whether there are phases and any of them holds a mask.
struct TableFacts {
  std::vector<std::string_view> referenceOf;  // by framework, in the output's order
  bool anyPhase = false;
  bool anyActionMask = false;
};

TableFacts factsOf(const PlistDict& objects, const std::vector<FlutterFramework>& frameworks) {
  TableFacts facts;
  facts.referenceOf.resize(frameworks.size());
  // Objects taken in the order they lie in memory, not in identifier order,
  // where nearly every one would be a wait on memory. Of two references of
  // one file name the first in identifier order counts.
  const PlistOrder order = memoryOrder(objects.items, objects.size);
  std::vector<std::size_t> at(frameworks.size(), objects.size);
  for (const std::uint32_t index : order) {
    const PlistEntry& entry = objects.items[index];
    const PlistDict* object = entry.value.asDict();
    const std::string_view isa = stringField(object, "isa");
    if (isa == "PBXFileReference") {
      const std::string_view file = fileNameOf(object);
      // A handful of names: compared one by one, lengths first.
      for (std::size_t k = 0; k < frameworks.size(); ++k) {
        if (index < at[k] && file == frameworks[k].name) {
          facts.referenceOf[k] = entry.key;
          at[k] = index;
        }
      }
    } else if (isBuildPhase(isa)) {
      facts.anyPhase = true;
      facts.anyActionMask = facts.anyActionMask || object->find("buildActionMask") != nullptr;
    }
  }
  return facts;
}

// Makes the objects of one run, in the file's own style.
struct Wiring {
  ObjectMaker& maker;
  bool terse;  // the newest format: keys at their default left out

  PlistValue str(std::string_view text) { return maker.string(text); }

  std::string_view newBuildFile(std::string_view request, std::string_view ref, bool embed) {
    Arena& arena = maker.arena();
    std::vector<PlistEntry> fields{{"isa", PlistValue::string("PBXBuildFile")},
                                   {"fileRef", PlistValue::string(ref)}};
    if (embed) {
      const PlistValue attributes[] = {PlistValue::string("CodeSignOnCopy"),
                                       PlistValue::string("RemoveHeadersOnCopy")};
      PlistEntry settings[] = {{"ATTRIBUTES", PlistValue::array(makeArray(arena, attributes))}};
      fields.push_back({"settings", PlistValue::dict(makeDict(arena, settings))});
    }
    return maker.add(request, fields);
  }

  std::string_view newPhase(std::string_view request, bool embed) {
    Arena& arena = maker.arena();
    std::vector<PlistEntry> fields{
        {"isa", PlistValue::string(embed ? kCopyPhase : kFrameworksPhase)},
        {"files", PlistValue::array(makeArray(arena, {}))}};
    if (!terse) {
      fields.push_back({"buildActionMask", PlistValue::string(kEveryBuild)});
      fields.push_back({"runOnlyForDeploymentPostprocessing", PlistValue::string("0")});
    }
    if (embed) {
      fields.push_back({"dstPath", PlistValue::string("")});
      fields.push_back({"name", PlistValue::string(kEmbedPhaseName)});
      if (terse) {
        fields.push_back({"dstSubfolder", PlistValue::string("Frameworks")});
      } else {
        fields.push_back({"dstSubfolderSpec", PlistValue::string("10")});
      }
    }
    return maker.add(request, fields);
  }
};

// The folder a group's paths start from, given its parent's and the project's.
std::string groupFolder(const PlistDict* group, const std::string& parentFolder,
                        const std::string& projectFolder) {
  const std::string_view path = stringField(group, "path");
  const std::string_view tree = stringField(group, "sourceTree");
  if (tree == "<absolute>") return joinPath(path, "");
  if (tree == "SOURCE_ROOT") return joinPath(projectFolder, path);
  return path.empty() ? parentFolder : joinPath(parentFolder, path);
}

// Appends `value` to the list under `key` of the object `id`, made when the
// object has none. A value there that is not a list would be lost: a stop.
void appendOrStop(RunLog& log, Arena& arena, PlistDict& object, std::string_view id,
                  std::string_view key, PlistValue value) {
  const PlistValue* there = object.find(key);
  if (there != nullptr && there->asArray() == nullptr) {
    log.fatal("❌ The project file is damaged: " + std::string(key) + " of " + std::string(id) +
              " is not a list");
  }
  appendToList(arena, object, key, value);
}

}  // namespace

std::vector<std::string_view> iosApplicationTargets(const PlistValue& root) {
  std::vector<std::string_view> out;
  const PlistDict* top = root.asDict();
  const PlistDict* objects = dictField(top, "objects");
  if (objects == nullptr) return out;
  const ProjectObjects view{*objects};
  const PlistDict* project = rootObjectOf(*top, *objects);
  if (project == nullptr) return out;
  const std::string_view projectList = stringField(project, "buildConfigurationList");
  for (const Target& target : view.targets(*project)) {
    if (target.isa != "PBXNativeTarget" || target.productType != kApplication) continue;
    const std::vector<Configuration> configurations = view.configurations(target.configurationList);
    bool ios = !configurations.empty();
    for (const Configuration& c : configurations) {
      std::string_view sdk = stringField(c.buildSettings, "SDKROOT");
      if (sdk.empty()) {
        sdk = stringField(view.configurationNamed(projectList, c.name).buildSettings, "SDKROOT");
      }
      ios = ios && buildsForIos(sdk);
    }
    if (ios) out.push_back(target.id);
  }
  return out;
}

void embedFlutterFrameworks(RunLog& log, FileSystem& fs, ProjectDocument& doc,
                            const EmbedRequest& request) {
  PlistDict& objects = objectTableOf(log, doc);
  const PlistDict& top = *doc.root.asDict();
  const ProjectObjects view{objects};
  const std::vector<std::string_view> targetIds = iosApplicationTargets(doc.root);
  if (targetIds.empty())
    log.fatal("❌ No iOS application target to embed the Flutter frameworks into");
  PlistDict* project = rootObjectOf(top, objects);

  // The configurations that matter: every name in those targets' lists.
  std::vector<std::string> names;
  for (std::string_view id : targetIds) {
    for (const Configuration& c :
         view.configurations(stringField(view.object(id), "buildConfigurationList"))) {
      bool known = false;
      for (const std::string& n : names) known = known || n == c.name;
      if (!known && !c.name.empty()) names.emplace_back(c.name);
    }
  }
  const FlutterOutput output =
      findFlutterFrameworks(log, fs, request.outputDir, names, request.flutterPath);

  const TableFacts facts = factsOf(objects, output.frameworks);
  // The file's own style: phases that leave their mask out leave every key
  // at its default out (Xcode 26); without phases, the format tells.
  const bool terse =
      facts.anyPhase ? !facts.anyActionMask : numberOf(top.find("objectVersion")) >= kTerseFormat;
  ObjectMaker maker(objects, doc.storage.arena, rootObjectId(top));
  Wiring wiring{maker, terse};
  Arena& arena = doc.storage.arena;

  // The Frameworks group among the main group's children, used where it
  // stands; a new one goes last.
  const std::string_view mainGroupId = stringField(project, "mainGroup");
  PlistDict* mainGroup = view.objectOfClass(mainGroupId, "PBXGroup");
  // Without one, new references would stand in no group Xcode shows.
  if (mainGroup == nullptr)
    log.fatal("❌ The project has no main group to hold the Flutter frameworks");
  // The project's paths start from its folder, moved by projectDirPath.
  std::string projectFolder = request.projectFolder;
  if (const std::string_view moved = stringField(project, "projectDirPath"); !moved.empty()) {
    projectFolder = moved.front() == '/' ? joinPath(moved, "") : joinPath(projectFolder, moved);
  }
  const std::string mainFolder = groupFolder(mainGroup, projectFolder, projectFolder);
  std::string_view groupId;
  for (std::string_view child : stringElements(arrayField(mainGroup, "children"))) {
    const PlistDict* group = view.objectOfClass(child, "PBXGroup");
    const std::string_view name = stringField(group, "name");
    if (name == kGroupName || (name.empty() && stringField(group, "path") == kGroupName)) {
      groupId = child;
      break;
    }
  }
  auto frameworksGroup = [&]() -> PlistDict* {
    if (groupId.empty()) {
      PlistEntry fields[] = {{"isa", PlistValue::string("PBXGroup")},
                             {"children", PlistValue::array(makeArray(arena, {}))},
                             {"name", PlistValue::string(kGroupName)},
                             {"sourceTree", PlistValue::string("<group>")}};
      groupId = maker.add("group Frameworks", fields);
      appendOrStop(log, arena, *mainGroup, mainGroupId, "children", PlistValue::string(groupId));
    }
    return maker.object(groupId);
  };
  const std::string folder =
      groupId.empty() ? mainFolder : groupFolder(view.object(groupId), mainFolder, projectFolder);
  std::string fromGroup = relativePath(folder, request.outputDir);
  fromGroup = fromGroup == "." ? std::string() : fromGroup + "/";

  // One reference per framework, shared by every target.
  std::vector<std::string_view> refs;
  for (std::size_t k = 0; k < output.frameworks.size(); ++k) {
    const FlutterFramework& framework = output.frameworks[k];
    const std::string path = fromGroup + "$(CONFIGURATION)/" + framework.name;
    if (const std::string_view known = facts.referenceOf[k]; !known.empty()) {
      const std::string_view own = stringField(view.object(known), "path");
      if (own != path) {
        log.info("📎 Keeping the path the project gives " + framework.name + ":", own);
      }
      refs.push_back(known);
      continue;
    }
    const bool bundle = framework.name.ends_with(".xcframework");
    PlistEntry fields[] = {{"isa", PlistValue::string("PBXFileReference")},
                           {"lastKnownFileType", PlistValue::string(bundle ? "wrapper.xcframework"
                                                                           : "wrapper.framework")},
                           {"name", wiring.str(framework.name)},
                           {"path", wiring.str(path)},
                           {"sourceTree", PlistValue::string("<group>")}};
    const std::string_view ref = maker.add("file reference " + framework.name, fields);
    PlistDict& group = *frameworksGroup();
    appendOrStop(log, arena, group, groupId, "children", PlistValue::string(ref));
    refs.push_back(ref);
  }

  for (std::string_view targetId : targetIds) {
    PlistDict* target = view.object(targetId);
    const std::string_view name = stringField(target, "name");
    const std::string targetName(name.empty() ? targetId : name);
    const std::string targetKey(targetId);
    // Its first Frameworks phase links; of its copy phases into Frameworks,
    // the one named "Embed Frameworks" embeds, else the first.
    std::string_view linkPhase, embedPhase;
    std::vector<const PlistDict*> linkPhases, embedPhases;
    for (std::string_view id : stringElements(arrayField(target, "buildPhases"))) {
      const PlistDict* phase = view.object(id);
      if (hasClass(phase, kFrameworksPhase)) {
        if (linkPhase.empty()) linkPhase = id;
        linkPhases.push_back(phase);
      } else if (copiesIntoFrameworks(phase)) {
        const bool named = stringField(phase, "name") == kEmbedPhaseName;
        if (embedPhase.empty() ||
            (named && stringField(view.object(embedPhase), "name") != kEmbedPhaseName)) {
          embedPhase = id;
        }
        embedPhases.push_back(phase);
      }
    }
    auto phaseFor = [&](bool embed) -> PlistDict* {
      std::string_view& id = embed ? embedPhase : linkPhase;
      if (id.empty()) {
        id = wiring.newPhase((embed ? "embed phase of " : "frameworks phase of ") + targetKey,
                             embed);
        appendOrStop(log, arena, *target, targetId, "buildPhases", PlistValue::string(id));
      }
      return maker.object(id);
    };
    for (std::size_t k = 0; k < output.frameworks.size(); ++k) {
      const FlutterFramework& framework = output.frameworks[k];
      const std::string_view ref = refs[k];
      bool linked = false, embedded = false;
      for (const PlistDict* phase : linkPhases) linked = linked || phaseHolds(view, phase, ref);
      for (const PlistDict* phase : embedPhases)
        embedded = embedded || phaseHolds(view, phase, ref);
      if (linked) {
        log.info("🔗 " + framework.name + " already linked into " + targetName);
      } else {
        const std::string_view file =
            wiring.newBuildFile("link " + framework.name + " in " + targetKey, ref, false);
        PlistDict& phase = *phaseFor(false);
        appendOrStop(log, arena, phase, linkPhase, "files", PlistValue::string(file));
        log.info("🔗 Linked " + framework.name + " into " + targetName);
      }
      if (framework.linkage == Linkage::Static) {
        if (embedded) {
          log.info("⚠️ " + framework.name + " is a static framework but " + targetName +
                   " embeds it: remove it from the target's Embed Frameworks (Do Not Embed), or "
                   "the App Store refuses the upload");
        }
        continue;
      }
      if (embedded) {
        log.info("📦 " + framework.name + " already embedded in " + targetName);
        continue;
      }
      const std::string_view file =
          wiring.newBuildFile("embed " + framework.name + " in " + targetKey, ref, true);
      PlistDict& phase = *phaseFor(true);
      appendOrStop(log, arena, phase, embedPhase, "files", PlistValue::string(file));
      log.info("📦 Embedded " + framework.name + " in " + targetName);
    }
  }
  maker.finish();
  log.info("✅ Flutter frameworks linked and embedded");
}

}  // namespace fcl
