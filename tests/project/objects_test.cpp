#include "project/objects.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/tree_builder.h"

namespace fcl {
namespace {

using testing::TreeBuilder;

// A project object P listing targets T1, a missing one and T2; T1's
// configuration list with Debug and Release; a group, a build file, a file
// reference and a value that is no object.
PlistValue smallProject(const TreeBuilder& t) {
  return t.dict({
      {"P", t.dict({{"isa", t.str("PBXProject")},
                    {"mainGroup", t.str("G")},
                    {"targets", t.array({t.str("T1"), t.str("GONE"), t.str("T2")})}})},
      {"T1", t.dict({{"isa", t.str("PBXNativeTarget")},
                     {"name", t.str("Game-mobile")},
                     {"productType", t.str("com.apple.product-type.application")},
                     {"buildPhases", t.array({t.str("S"), t.str("F")})},
                     {"buildConfigurationList", t.str("L1")}})},
      {"T2", t.dict({{"isa", t.str("PBXAggregateTarget")}, {"name", t.str("All")}})},
      {"L1", t.dict({{"isa", t.str("XCConfigurationList")},
                     {"buildConfigurations", t.array({t.str("C1"), t.str("C2")})}})},
      {"C1", t.dict({{"isa", t.str("XCBuildConfiguration")},
                     {"name", t.str("Debug")},
                     {"buildSettings", t.dict({{"SDKROOT", t.str("iphoneos")}})}})},
      {"C2", t.dict({{"isa", t.str("XCBuildConfiguration")}, {"name", t.str("Release")}})},
      {"G", t.dict({{"isa", t.str("PBXGroup")}, {"children", t.array({t.str("R")})}})},
      {"B", t.dict({{"isa", t.str("PBXBuildFile")}, {"fileRef", t.str("R")}})},
      {"R", t.dict({{"isa", t.str("PBXFileReference")}, {"path", t.str("main.m")}})},
      {"X", t.str("not an object")},
  });
}

TEST(ProjectObjects, NavigatesFromTheRootObject) {
  Arena arena;
  TreeBuilder t{arena};
  PlistValue objects = smallProject(t);
  PlistValue root = t.dict({{"rootObject", t.str("P")}, {"objects", objects}});
  const ProjectObjects view{*objects.asDict()};

  const PlistDict* project = rootObjectOf(*root.asDict(), *objects.asDict());
  ASSERT_NE(nullptr, project);
  EXPECT_EQ("P", rootObjectId(*root.asDict()));
  const std::vector<Target> targets = view.targets(*project);
  ASSERT_EQ(2u, targets.size());
  EXPECT_EQ("T1", targets[0].id);
  EXPECT_EQ("Game-mobile", targets[0].name);
  EXPECT_EQ("com.apple.product-type.application", targets[0].productType);
  EXPECT_EQ((std::vector<std::string_view>{"S", "F"}), targets[0].buildPhases);
  EXPECT_EQ("L1", targets[0].configurationList);
  EXPECT_EQ("PBXAggregateTarget", targets[1].isa);
  EXPECT_EQ("", targets[1].configurationList);

  const std::vector<Configuration> configurations = view.configurations("L1");
  ASSERT_EQ(2u, configurations.size());
  EXPECT_EQ("Debug", configurations[0].name);
  EXPECT_EQ("iphoneos", stringField(configurations[0].buildSettings, "SDKROOT"));
  EXPECT_EQ(nullptr, configurations[1].buildSettings);
  EXPECT_EQ("C2", view.configurationNamed("L1", "Release").id);
  EXPECT_EQ(nullptr, view.configurationNamed("L1", "Profile").object);

  ASSERT_NE(nullptr, view.children("G"));
  EXPECT_EQ(1u, view.children("G")->size);
  EXPECT_EQ("R", view.fileRefOf("B"));
  EXPECT_EQ("", view.fileRefOf("R"));
  EXPECT_EQ(nullptr, view.object("X"));
  EXPECT_EQ(nullptr, view.objectOfClass("R", "PBXGroup"));
  EXPECT_EQ("PBXFileReference", view.classOf("R"));
  EXPECT_EQ(nullptr, rootObjectOf(*objects.asDict(), *objects.asDict()));
}

bool isXcodeIdentifier(std::string_view id) {
  if (id.size() != 24) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(ObjectMaker, IdentifiersAreHexDeterministicAndNeverTaken) {
  Arena arena;
  TreeBuilder t{arena};
  PlistValue objects = smallProject(t);
  std::vector<std::string> first;
  {
    ObjectMaker maker(*objects.asDict(), arena, "P");
    for (const char* request : {"a", "b", "a"}) first.emplace_back(maker.newIdentifier(request));
  }
  for (const std::string& id : first) EXPECT_TRUE(isXcodeIdentifier(id)) << id;
  // The same request twice in one run gets two identifiers.
  EXPECT_EQ(3u, std::set<std::string>(first.begin(), first.end()).size());

  // The same document and requests: the same identifiers.
  ObjectMaker again(*objects.asDict(), arena, "P");
  EXPECT_EQ(first[0], again.newIdentifier("a"));
  // Another document (another root object): others.
  ObjectMaker other(*objects.asDict(), arena, "Q");
  EXPECT_NE(first[0], other.newIdentifier("a"));

  // An identifier the table already holds is drawn again.
  objects.asDict()->set(arena, arena.copy(first[0]), t.dict({{"isa", t.str("PBXGroup")}}));
  ObjectMaker clash(*objects.asDict(), arena, "P");
  const std::string_view drawn = clash.newIdentifier("a");
  EXPECT_NE(first[0], drawn);
  EXPECT_TRUE(isXcodeIdentifier(drawn));
}

TEST(ObjectMaker, NewObjectsEnterTheTableSortedAtFinish) {
  Arena arena;
  TreeBuilder t{arena};
  // Large enough for the table's prefix index, which must stay right.
  std::vector<PlistEntry> pairs;
  for (int k = 0; k < 300; ++k) {
    char id[25];
    std::snprintf(id, sizeof id, "%024X", k * 7919);
    pairs.push_back({arena.copy(id), t.dict({{"isa", t.str("PBXGroup")}})});
  }
  PlistDict* table = makeDict(arena, pairs);
  ASSERT_NE(nullptr, table->prefixes);
  ObjectMaker maker(*table, arena, "P");
  std::vector<std::string_view> made;
  for (const char* request : {"one", "two", "three"}) {
    PlistEntry fields[] = {{"isa", PlistValue::string("PBXBuildFile")},
                           {"fileRef", maker.string(request)}};
    made.push_back(maker.add(request, fields));
  }
  EXPECT_EQ(nullptr, table->find(made[0]));
  EXPECT_EQ("one", stringField(maker.object(made[0]), "fileRef"));
  maker.finish();
  maker.finish();
  EXPECT_EQ(303u, table->size);
  for (std::size_t k = 1; k < table->size; ++k) {
    EXPECT_TRUE(keyLess(table->items[k - 1].key, table->items[k].key));
  }
  EXPECT_EQ("three", stringField(dictField(table, made[2]), "fileRef"));
  EXPECT_NE(nullptr, table->find(pairs[0].key));
}

TEST(AppendToList, AppendsOrCreatesTheList) {
  Arena arena;
  TreeBuilder t{arena};
  PlistValue group = t.dict({{"children", t.array({t.str("A")})}});
  appendToList(arena, *group.asDict(), "children", t.str("B"));
  appendToList(arena, *group.asDict(), "files", t.str("C"));
  EXPECT_EQ((std::vector<std::string_view>{"A", "B"}),
            stringElements(arrayField(group.asDict(), "children")));
  EXPECT_EQ((std::vector<std::string_view>{"C"}),
            stringElements(arrayField(group.asDict(), "files")));
}

}  // namespace
}  // namespace fcl
