// Memory of large and hostile documents, measured as the growth of the
// process's peak resident size. The stated budget: reading a document holds at
// most three times its size, plus 64 MB for the reader's fixed costs. Skipped
// under the sanitizers, whose shadow memory swamps the figures. CTest runs
// each test in a process of its own, so each starts from a low peak.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "plist/plist_reader.h"
#include "support/binary_plist_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define FCL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FCL_SANITIZED 1
#endif
#endif

namespace fcl {
namespace {

constexpr std::size_t kFixedCost = 64u << 20;

std::size_t peakResidentBytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

// Reads `doc`, expecting an error that contains `detail` (or success when it
// is empty), and checks the growth of the peak against `budget`.
void expectReadWithin(const std::string& doc, const std::string& detail, std::size_t budget) {
#if defined(FCL_SANITIZED) || !defined(__linux__)
  GTEST_SKIP() << "peak resident size is only meaningful without sanitizers, on Linux";
#endif
  const std::size_t before = peakResidentBytes();
  {
    Arena arena;
    Result<PlistValue> r = readPropertyList(doc, arena);
    if (detail.empty()) {
      EXPECT_EQ("", r.error);
    } else {
      EXPECT_NE(std::string::npos, r.error.find(detail)) << r.error.substr(0, 300);
    }
  }
  const std::size_t grown = peakResidentBytes() - before;
  EXPECT_LE(grown, budget) << "peak grew by " << (grown >> 20) << " MB for a document of "
                           << (doc.size() >> 20) << " MB";
}

// A project file of about `megabytes` MB in the usual text form.
std::string realisticProject(std::size_t megabytes) {
  std::string text = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n"
                     "\tobjectVersion = 46;\n\tobjects = {\n";
  for (std::size_t k = 0; text.size() < (megabytes << 20); ++k) {
    char id[25];
    std::snprintf(id, sizeof id, "%024zX", k * 7919 + 1);
    std::string n = std::to_string(k);
    switch (k % 4) {
      case 0:
        text += std::string("\t\t") + id + " /* File" + n + ".m in Sources */ = {isa = PBXBuildFile; "
                "fileRef = " + id + " /* File" + n + ".m */; };\n";
        break;
      case 1:
        text += std::string("\t\t") + id + " /* File" + n + ".m */ = {isa = PBXFileReference; "
                "fileEncoding = 4; lastKnownFileType = sourcecode.c.objc; path = \"Classes/File" +
                n + ".m\"; sourceTree = \"<group>\"; };\n";
        break;
      case 2:
        text += std::string("\t\t") + id + " /* Group" + n + " */ = {\n\t\t\tisa = PBXGroup;\n"
                "\t\t\tchildren = (\n\t\t\t\t" + id + " /* a */,\n\t\t\t\t" + id +
                " /* b */,\n\t\t\t);\n\t\t\tpath = Group" + n +
                ";\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
        break;
      default:
        text += std::string("\t\t") + id + " /* Debug */ = {\n\t\t\tisa = XCBuildConfiguration;\n"
                "\t\t\tbuildSettings = {\n\t\t\t\tCLANG_ENABLE_OBJC_ARC = YES;\n"
                "\t\t\t\tGCC_PREPROCESSOR_DEFINITIONS = (\n\t\t\t\t\t\"DEBUG=1\",\n"
                "\t\t\t\t\t\"$(inherited)\",\n\t\t\t\t);\n\t\t\t\tPRODUCT_NAME = \"$(TARGET_NAME)\";"
                "\n\t\t\t};\n\t\t\tname = Debug;\n\t\t};\n";
    }
  }
  text += "\t};\n\trootObject = 000000000000000000000001;\n}\n";
  return text;
}

TEST(ResourceBounds, LargeProjectFileLoadsWithinThreeTimesItsSize) {
  std::string doc = realisticProject(50);
  // The document itself is already held: the tree may add twice its size.
  expectReadWithin(doc, "", 2 * doc.size());
}

TEST(ResourceBounds, TextNestedBeyondTheLimitStops) {
  std::string doc(20u << 20, '(');
  expectReadWithin(doc, kNestingTooDeep, 3 * doc.size() + kFixedCost);
}

TEST(ResourceBounds, XmlNestedBeyondTheLimitStops) {
  std::string doc = "<plist>";
  for (int k = 0; k < 3'000'000; ++k) doc += "<array>";
  expectReadWithin(doc, kNestingTooDeep, 3 * doc.size() + kFixedCost);
}

TEST(ResourceBounds, BinaryHostileInputsStop) {
  struct Case {
    const char* name;
    std::string doc;
    std::string detail;
  };
  testing::BplistBuilder bomb;
  bomb.array({});
  for (std::uint64_t k = 1; k <= 64; ++k) bomb.array({k - 1, k - 1});

  testing::BplistBuilder deep;
  deep.refWidth = 4;
  deep.ascii("leaf");
  for (std::uint64_t k = 1; k <= kMaxNestingDepth + 10; ++k) deep.array({k - 1});

  // An array claiming 2^60 elements, a string claiming 2^60 bytes.
  testing::BplistBuilder huge;
  huge.add(testing::BplistBuilder::marker(0xA, std::uint64_t{1} << 60));
  testing::BplistBuilder longString;
  longString.add(testing::BplistBuilder::marker(0x5, std::uint64_t{1} << 60));

  const Case cases[] = {
      {"expansion bomb", bomb.build(64), "document expands to more than"},
      {"deep nesting", deep.build(kMaxNestingDepth + 10), kNestingTooDeep},
      {"huge array count", huge.build(0), "puts its end beyond the offset table"},
      {"huge string length", longString.build(0), "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectReadWithin(c.doc, c.detail, 3 * c.doc.size() + kFixedCost);
  }
}

}  // namespace
}  // namespace fcl
