/*
 * Runs the lexical path helpers over tables of made-up paths and compares the exact strings
 * returned, so no result depends on what exists on disk. Each loop puts its row's input in a
 * trace, because the one shared expectation would not tell which row failed.
 */
#include "os/paths.h"

#include <gtest/gtest.h>

namespace fcl {
namespace {

TEST(CleanPath, LexicalRules) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A ".." removes the element before it, and at the root it is dropped. "a/../.." first shrinks
  // to nothing, then its second ".." has nothing to remove and stays. "..." and "..a" are ordinary
  // names.
  const Case cases[] = {
      {"", "."},          {"/", "/"},           {"//", "/"},         {"/..", "/"},
      {"/../x", "/x"},    {"..", ".."},         {"../a/..", ".."},   {"../..", "../.."},
      {"a/../..", ".."},  {"a//b/", "a/b"},     {"a/./b/..", "a"},   {"./", "."},
      {"a/..", "."},      {"/a/b/../../..", "/"}, {"abc/./../def", "def"},
      {"/a/b/c/", "/a/b/c"}, {"...", "..."},    {"a/.../b", "a/.../b"}, {"..a/b", "..a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, cleanPath(c.in));
  }
}

TEST(JoinPath, JoinsAndCleans) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  };
  // Two empty parts give "", not the "." that cleanPath gives for "". "rel" and "../up" meet as
  // "rel/../up", which cleans to "up".
  const Case cases[] = {
      {"", "", ""},
      {"", "b/", "b"},
      {"a", "", "a"},
      {"/", "project.pbxproj", "/project.pbxproj"},
      {"/x/Flutter/", "build/ios/Release-iphoneos", "/x/Flutter/build/ios/Release-iphoneos"},
      {"rel", "../up", "up"},
      {"a/b", "../../..", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ(c.want, joinPath(c.a, c.b));
  }
}

TEST(ParentDir, FolderPartCleaned) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The cut comes before the cleaning: "/a/b/" has an empty last element, so its folder is "/a/b",
  // not "/a".
  const Case cases[] = {
      {"name", "."}, {"/name", "/"}, {"/a/b", "/a"}, {"/a/b/", "/a/b"},
      {"/work/./tool", "/work"}, {"/w/x/../tool", "/w"}, {"", "."}, {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, parentDir(c.in));
  }
}

// Split by text at the last "/": a ".." or "." in the folder part stays,
// unlike parentDir, since a link target's ".." is the system's to resolve.
TEST(LastElementAndFolderOf, SplitAtTheLastSlashUncleaned) {
  struct Case {
    const char* in;
    const char* folder;
    const char* element;
  };
  // Only the last slash goes, so "/a/./b//p" keeps the other one in "/a/./b/".
  const Case cases[] = {
      {"project.pbxproj", ".", "project.pbxproj"},
      {"/project.pbxproj", "/", "project.pbxproj"},
      {"/a/G.xcodeproj/project.pbxproj", "/a/G.xcodeproj", "project.pbxproj"},
      {"../x/../G.xcodeproj/p", "../x/../G.xcodeproj", "p"},
      {"/a/./b//p", "/a/./b/", "p"},
      {"/a/b/", "/a/b", ""},
      {"", ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.folder, folderOf(c.in));
    EXPECT_EQ(c.element, lastElement(c.in));
  }
}

TEST(RelativePath, ClimbsThenDescends) {
  struct Case {
    const char* from;
    const char* to;
    const char* want;
  };
  // Paths are compared by whole elements: "/ws/ab" and "/ws/a/x" share only "/ws", giving one
  // climb and then "a/x".
  const Case cases[] = {
      {"/ws/game/proj.ios_mac", "/ws/flutter/build", "../../flutter/build"},
      {"/ws/game", "/ws/game/build/ios", "build/ios"},
      {"/ws/game/", "/ws/game", "."},
      {"/ws/ab", "/ws/a/x", "../a/x"},
      {"/", "/a/b", "a/b"},
      {"/a/b", "/", "../.."},
      {"/a/./b/../c", "/a/c/d", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(c.want, relativePath(c.from, c.to));
  }
}

}  // namespace
}  // namespace fcl
