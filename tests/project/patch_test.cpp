#include "project/patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_system.h"
#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::FakeWorld;
using testing::TreeBuilder;

// Has to be the same text in patchObjects, which hands it to the patch, and in patchedSettings,
// which expects it.
constexpr const char* kSearchPath = "/work/app/build/ios/Release-iphoneos/**";
// Two paths in a single string, parted by a blank, and not an array of two strings.
constexpr const char* kRunPaths = "@executable_path/Frameworks @loader_path/Frameworks";
// Expected once per run, even where the table has no configuration to change.
constexpr const char* kSettingsLine = "✅ Build settings updated";
// Expected once per changed build file, so two build files on one reference give two lines.
constexpr const char* kArcLine = "✅ -fobjc-arc added to AppController.mm";

// A configuration's settings after the patch, on top of `others`.
PlistValue patchedSettings(const TreeBuilder& t, std::initializer_list<PlistEntry> others) {
  PlistValue settings = t.dict(others);
  // All three values are plain strings. Where a configuration held an array before, as C1 does for
  // both path settings, the string takes its place and the old elements are gone.
  settings.asDict()->set(t.arena, "LD_RUNPATH_SEARCH_PATHS", t.str(kRunPaths));
  settings.asDict()->set(t.arena, "FRAMEWORK_SEARCH_PATHS", t.str(kSearchPath));
  settings.asDict()->set(t.arena, "CLANG_ENABLE_MODULES", t.str("YES"));
  return settings;
}

// `isa` can be given so that a case can build an object that has settings but is not of the right
// kind.
PlistValue config(const TreeBuilder& t, PlistValue settings,
                  const char* isa = "XCBuildConfiguration") {
  return t.dict({{"isa", t.str(isa)}, {"name", t.str("Release")}, {"buildSettings", settings}});
}

PlistValue buildFile(const TreeBuilder& t, const char* fileRef, PlistValue settings = {}) {
  PlistValue v = t.dict({{"isa", t.str("PBXBuildFile")}, {"fileRef", t.str(fileRef)}});
  // Without `settings` the key is left out altogether, which is not the same as passing an empty
  // dictionary. The patch has to handle both.
  if (!settings.isNone()) v.asDict()->set(t.arena, "settings", settings);
  return v;
}

// COMPILER_FLAGS is the only entry, because the patch replaces the whole `settings` dictionary
// instead of merging the flag into it.
PlistValue arcBuildFile(const TreeBuilder& t, const char* fileRef) {
  return buildFile(t, fileRef, t.dict({{"COMPILER_FLAGS", t.str("-fobjc-arc")}}));
}

// `key` is the entry that holds the path; F5 uses "name" to show that only "path" counts.
PlistValue fileReference(const TreeBuilder& t, const char* key, const char* path) {
  return t.dict({{"isa", t.str("PBXFileReference")}, {key, t.str(path)}});
}

// Build files B1 to BC and the objects they refer to. Only B1 and B2 (given)
// refer to paths that end in AppController.mm; the others show every way of
// not matching: another path, the name under another key, other letter case,
// a missing or non-string reference, an object that is no dictionary.
PlistValue buildFileTable(const TreeBuilder& t, PlistValue b1, PlistValue b2) {
  // The match is on the end of the string and not on a whole file name, so F2 with
  // MyAppController.mm counts, while F7, which goes on after .mm, does not. BC points at F1, a
  // path that matches, so its lower-case isa alone keeps it out.
  return t.dict({
      {"B1", b1},
      {"B2", b2},
      {"B3", buildFile(t, "F3")},
      {"B4", buildFile(t, "F4")},
      {"B5", buildFile(t, "F5")},
      {"B6", buildFile(t, "F6")},
      {"B7", buildFile(t, "F7")},
      {"B8", buildFile(t, "missing")},
      {"B9", buildFile(t, "X")},
      {"BA", t.dict({{"isa", t.str("PBXBuildFile")}})},
      {"BB", t.dict({{"isa", t.str("PBXBuildFile")}, {"fileRef", t.array({})}})},
      {"BC", t.dict({{"isa", t.str("pbxbuildfile")}, {"fileRef", t.str("F1")}})},
      {"F1", fileReference(t, "path", "AppController.mm")},
      {"F2", fileReference(t, "path", "Classes/MyAppController.mm")},
      {"F3", fileReference(t, "path", "AppController.m")},
      {"F4", fileReference(t, "path", "Controller.mm")},
      {"F5", fileReference(t, "name", "AppController.mm")},
      {"F6", fileReference(t, "path", "appcontroller.mm")},
      {"F7", fileReference(t, "path", "AppController.mm.orig")},
      {"X", t.str("not an object")},
  });
}

// The trees are built by functions, not stored, because each test builds them in its own arena.
// `before` and `after` share no nodes, so patching the one cannot alter the other. `arcLines` is
// the number of build files that one run changes.
struct PatchCase {
  const char* name;
  PlistValue (*before)(const TreeBuilder&);
  PlistValue (*after)(const TreeBuilder&);
  int arcLines;
};

const PatchCase kPatchCases[] = {
    {"build configurations",
     [](const TreeBuilder& t) {
       // C1 has all three settings with other values and C2 has none. The rest must stay as they
       // are: C3 has its isa in other letter case, C4 has no buildSettings, C5 has a string there,
       // C6 has an array as its isa and C7 is no dictionary.
       return t.dict({
           {"C1", config(t, t.dict({{"PRODUCT_NAME", t.str("App")},
                                    {"FRAMEWORK_SEARCH_PATHS",
                                     t.array({t.str("$(inherited)"), t.str("/old/one")})},
                                    {"LD_RUNPATH_SEARCH_PATHS", t.array({t.str("@rpath")})},
                                    {"CLANG_ENABLE_MODULES", t.str("NO")}}))},
           {"C2", config(t, t.dict({}))},
           {"C3", config(t, t.dict({{"A", t.str("1")}}), "xcbuildconfiguration")},
           {"C4", t.dict({{"isa", t.str("XCBuildConfiguration")}})},
           {"C5", config(t, t.str("not a dictionary"))},
           {"C6", t.dict({{"isa", t.array({t.str("XCBuildConfiguration")})},
                          {"buildSettings", t.dict({})}})},
           {"C7", t.str("not an object")},
       });
     },
     [](const TreeBuilder& t) {
       // Only C1 and C2 differ from the tree above; in particular C4 is not given a buildSettings
       // dictionary.
       return t.dict({
           {"C1", config(t, patchedSettings(t, {{"PRODUCT_NAME", t.str("App")}}))},
           {"C2", config(t, patchedSettings(t, {}))},
           {"C3", config(t, t.dict({{"A", t.str("1")}}), "xcbuildconfiguration")},
           {"C4", t.dict({{"isa", t.str("XCBuildConfiguration")}})},
           {"C5", config(t, t.str("not a dictionary"))},
           {"C6", t.dict({{"isa", t.array({t.str("XCBuildConfiguration")})},
                          {"buildSettings", t.dict({})}})},
           {"C7", t.str("not an object")},
       });
     },
     0},
    {"no configurations",
     [](const TreeBuilder& t) {
       return t.dict({{"P", t.dict({{"isa", t.str("PBXProject")}})}});
     },
     [](const TreeBuilder& t) {
       return t.dict({{"P", t.dict({{"isa", t.str("PBXProject")}})}});
     },
     0},
    {"build files",
     [](const TreeBuilder& t) {
       // B1 starts with the opposite flag and an ATTRIBUTES entry, B2 with no settings at all;
       // both must end up alike.
       return buildFileTable(t,
                             buildFile(t, "F1",
                                       t.dict({{"COMPILER_FLAGS", t.str("-fno-objc-arc")},
                                               {"ATTRIBUTES", t.array({t.str("Weak")})}})),
                             buildFile(t, "F2"));
     },
     [](const TreeBuilder& t) {
       return buildFileTable(t, arcBuildFile(t, "F1"), arcBuildFile(t, "F2"));
     },
     2},
    {"two build files on one reference",
     [](const TreeBuilder& t) {
       // B1 has no settings and B2 has empty ones, so both ways of starting without a flag are
       // covered.
       return t.dict({{"B1", buildFile(t, "F")},
                      {"B2", buildFile(t, "F", t.dict({}))},
                      {"F", fileReference(t, "path", "ios/AppController.mm")}});
     },
     [](const TreeBuilder& t) {
       return t.dict({{"B1", arcBuildFile(t, "F")},
                      {"B2", arcBuildFile(t, "F")},
                      {"F", fileReference(t, "path", "ios/AppController.mm")}});
     },
     2},
    {"references on either side of their build files",
     [](const TreeBuilder& t) {
       return t.dict({{"A", fileReference(t, "path", "AppController.mm")},
                      {"M1", buildFile(t, "A")},
                      {"M2", buildFile(t, "Z")},
                      {"M3", buildFile(t, "A1")},
                      {"Z", fileReference(t, "path", "Classes/AppController.mm")}});
     },
     [](const TreeBuilder& t) {
       return t.dict({{"A", fileReference(t, "path", "AppController.mm")},
                      {"M1", arcBuildFile(t, "A")},
                      {"M2", arcBuildFile(t, "Z")},
                      {"M3", buildFile(t, "A1")},
                      {"Z", fileReference(t, "path", "Classes/AppController.mm")}});
     },
     2},
};

// Runs both passes as the patch does; the search path's own buffer is wiped
// afterwards, so a tree that kept a view of it instead of a copy shows garbage.
void patchObjects(RunLog& log, Arena& arena, PlistDict& objects) {
  std::string searchPath = kSearchPath;
  updateBuildSettings(log, arena, objects, searchPath);
  addArcFlag(log, arena, objects);
  // As long as the old text, so the string needs no new buffer and the old bytes are overwritten
  // where they stand.
  searchPath.assign(searchPath.size(), '#');
}

TEST(Patch, ChangesExactlyTheMatchingObjectsAndIsIdempotent) {
  for (const PatchCase& c : kPatchCases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
    Arena arena;
    TreeBuilder t{arena};
    PlistValue objects = c.before(t);
    const PlistValue want = c.after(t);

    // The first line comes from opening the log, not from the patch. The settings line precedes
    // the ARC lines because that pass runs first.
    std::vector<std::string> lines{"🚀 Tool started", kSettingsLine};
    for (int k = 0; k < c.arcLines; ++k) lines.push_back(kArcLine);
    patchObjects(log, arena, *objects.asDict());
    EXPECT_TRUE(plistEqual(want, objects)) << describePlist(objects);
    EXPECT_EQ(lines, w.logLines());

    // A second run sets the same values again and logs the same lines again.
    patchObjects(log, arena, *objects.asDict());
    EXPECT_TRUE(plistEqual(want, objects)) << describePlist(objects);
    // Leaves out the start line, since the log is opened only once: the "build files" case has 4
    // lines after the first run and 7 after the second. The copy is needed because a vector must
    // not insert a range of its own elements.
    const std::vector<std::string> once(lines.begin() + 1, lines.end());
    lines.insert(lines.end(), once.begin(), once.end());
    EXPECT_EQ(lines, w.logLines());
  }
}

TEST(Patch, EachMatchingBuildFileGetsADictionaryOfItsOwn) {
  FakeWorld w;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  Arena arena;
  TreeBuilder t{arena};
  // Entry 3 is the case with two build files on one reference.
  PlistValue objects = kPatchCases[3].before(t);
  addArcFlag(log, arena, *objects.asDict());

  PlistDict* first = objects.asDict()->find("B1")->asDict()->find("settings")->asDict();
  PlistDict* second = objects.asDict()->find("B2")->asDict()->find("settings")->asDict();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // Writes through B1's dictionary alone; if B2 pointed at the same one, the check below would
  // read "changed".
  first->set(arena, "COMPILER_FLAGS", t.str("changed"));
  EXPECT_EQ("-fobjc-arc", second->find("COMPILER_FLAGS")->bytesView());
}

}  // namespace
}  // namespace fcl
