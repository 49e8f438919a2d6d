/*
 * Checks how the tool's own path is built from its start path and the working folder, by running
 * one table of cases through a fake process.
 */
#include "discovery/executable_path.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace fcl {
namespace {

TEST(OwnExecutablePath, StartPathRules) {
  struct Case {
    const char* start;
    const char* cwd;
    const char* cwdError;
    const char* want;
    const char* wantError;
  };
  // One leading "./" is dropped if something follows it, and the rest is joined uncleaned:
  // "././tool" gives "/w/./tool". The working folder's error matters for relative paths alone.
  const Case cases[] = {
      {"/abs/./tool", "/w", "", "/abs/./tool", ""},
      {"./tool", "/w", "", "/w/tool", ""},
      {"././tool", "/w", "", "/w/./tool", ""},
      {"./", "/w", "", "/w/./", ""},
      {"sub/../tool", "/w", "", "/w/sub/../tool", ""},
      {"", "/w", "", "", "cannot find executable path"},
      {"./tool", "", "getwd: no such file or directory", "", "getwd: no such file or directory"},
      {"/abs/tool", "", "getwd: permission denied", "/abs/tool", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    testing::FakeProcess process;
    process.start = c.start;
    process.cwd = {c.cwd, c.cwdError};
    Result<std::string> got = ownExecutablePath(process);
    EXPECT_EQ(c.want, got.value);
    EXPECT_EQ(c.wantError, got.error);
  }
}

}  // namespace
}  // namespace fcl
