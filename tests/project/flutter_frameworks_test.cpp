/*
 * Checks how Flutter framework bundles are found and how each is told to be static or dynamic,
 * from raw header bytes up to a whole build folder. The tests climb in layers: binaryKindOf reads
 * a header, deviceBinaryOf picks a binary's path out of an Info.plist, linkageOf joins the two for
 * one bundle, and findFlutterFrameworks compares bundles across configurations. Files live in a
 * FakeWorld, and each test or table case that needs one builds its own, so no state passes between
 * them. Most tests are tables whose results are flattened to one string, so a value and an error
 * compare the same way.
 */
#include "project/flutter_frameworks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_system.h"
#include "support/flutter_output.h"

namespace fcl {
namespace {

using testing::ExitRequested;
using testing::FakeBinary;
using testing::FakeFlutterBuild;
using testing::FakeWorld;

// Holds one folder per configuration, such as Debug. The expected messages further down spell this
// path and kFlutter out in full, so a change here must be made there too.
constexpr const char* kOut = "/ws/flutter_module/build/ios/framework";
constexpr const char* kFlutter = "/ws/flutter_module";

// Flattens a result to one string for the tables. Fat is tested before linkage because a fat
// header gives only the place of its first slice; the linkage has to be read from the slice
// itself.
std::string kindText(std::string_view bytes) {
  Result<BinaryKind> kind = binaryKindOf(bytes, bytes.size());
  if (!kind.ok()) return "error: " + kind.error;
  if (kind.value.fat) return "fat at " + std::to_string(kind.value.sliceAt);
  return kind.value.linkage == Linkage::Static ? "static" : "dynamic";
}

// A fat header of `count` slices whose first lies at `offset`, `size` bytes
// long, followed by a 32-byte thin header at 0x4000.
std::string fat(bool wide, std::uint32_t count, std::uint64_t offset, std::uint64_t size) {
  // The file is 0x4000 zero bytes plus the 32-byte thin header, 0x4020 (16416) bytes in all. A
  // slice at 0x4000 of size 32 therefore ends exactly at the end of the file, and size 33 is one
  // byte too long.
  std::string f(0x4000, '\0');
  // Fat headers are big-endian on disk; the last digit of the magic tells 64-bit slice entries
  // (BF) from 32-bit ones (BE). The first entry starts at byte 8, and its CPU fields at 8 and 12
  // stay zero.
  testing::putWord32(f, 0, wide ? 0xCAFEBABF : 0xCAFEBABE, true);
  testing::putWord32(f, 4, count, true);
  // A wide entry holds an 8-byte offset at 16 and an 8-byte size at 24, high word first: offset
  // 0xFFFFFFFFFFFFF000 becomes 0xFFFFFFFF at 16 and 0xFFFFF000 at 20.
  if (wide) {
    testing::putWord32(f, 16, static_cast<std::uint32_t>(offset >> 32), true);
    testing::putWord32(f, 20, static_cast<std::uint32_t>(offset), true);
    testing::putWord32(f, 24, static_cast<std::uint32_t>(size >> 32), true);
    testing::putWord32(f, 28, static_cast<std::uint32_t>(size), true);
  } else {
    // A narrow entry has only 32 bits for each value, so anything larger passed in with wide false
    // would lose its high half.
    testing::putWord32(f, 16, static_cast<std::uint32_t>(offset), true);
    testing::putWord32(f, 20, static_cast<std::uint32_t>(size), true);
  }
  return f + testing::fakeBinaryBytes(FakeBinary::ThinDylib);
}

TEST(BinaryKindOf, HeadersOfEveryForm) {
  struct Case {
    std::string bytes;
    const char* want;
  };
  // The file type is the 32-bit word at offset 12. In a big-endian header its low byte comes last,
  // at 15, so this one byte turns the library into an object.
  std::string bigObject = testing::fakeBinaryBytes(FakeBinary::BigDylib32);
  bigObject[15] = 1;  // MH_OBJECT, big-endian
  // Literals with zero bytes are given an explicit length, since a plain C string would end at the
  // first zero. Eight bytes of fat header are reported as cut short even with a count of 0; only
  // at 20 bytes is the zero count itself reported. In the narrow case 0xFFFFFFF0 + 0x20 would wrap
  // to 0x10 in 32 bits, and in the wide one 0xFFFFFFFFFFFFF000 + 0x2000 wraps to 0x1000, which
  // would look as if it lay inside the file.
  const Case cases[] = {
      {testing::fakeBinaryBytes(FakeBinary::ThinDylib), "dynamic"},
      {testing::fakeBinaryBytes(FakeBinary::ThinObject), "static"},
      {testing::fakeBinaryBytes(FakeBinary::BigDylib32), "dynamic"},
      {bigObject, "static"},
      {testing::fakeBinaryBytes(FakeBinary::Archive), "static"},
      {testing::fakeBinaryBytes(FakeBinary::FatDylib), "fat at 16384"},
      {testing::fakeBinaryBytes(FakeBinary::Fat64Object), "fat at 16384"},
      {testing::fakeBinaryBytes(FakeBinary::Executable),
       "error: a Mach-O file of type 2, neither a library nor an object"},
      {"#!/bin/sh\n", "error: not a Mach-O file or archive"},
      {"", "error: not a Mach-O file or archive"},
      {std::string("\xCF\xFA\xED\xFE\x0C\x00\x00\x01", 8), "error: a Mach-O file cut short"},
      {std::string("\xCA\xFE\xBA\xBE\x00\x00\x00\x00", 8), "error: a fat file cut short"},
      {std::string("\xCA\xFE\xBA\xBE\x00\x00\x00\x00", 8) + std::string(12, '\0'),
       "error: a fat file without slices"},
      {fat(false, 0xFFFFFFFF, 0x4000, 32), "error: a fat file whose slice table runs past its end"},
      {fat(true, 0xFFFFFFFF, 0x4000, 32), "error: a fat file whose slice table runs past its end"},
      {fat(false, 1, 0, 32), "error: a fat file whose first slice lies outside it"},
      {fat(false, 1, 0x4000, 0), "error: a fat file whose first slice lies outside it"},
      {fat(false, 1, 0x4000, 33), "error: a fat file whose first slice lies outside it"},
      {fat(false, 1, 0xFFFFFFF0, 0x20), "error: a fat file whose first slice lies outside it"},
      // offset + size wraps to a small number
      {fat(true, 1, 0xFFFFFFFFFFFFF000, 0x2000),
       "error: a fat file whose first slice lies outside it"},
      {fat(true, 1, 0x4000, 0xFFFFFFFFFFFFFFFF),
       "error: a fat file whose first slice lies outside it"},
      {fat(true, 1, 0x4000, 32), "fat at 16384"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, kindText(c.bytes));
  }
}

// Every header cut short or with a byte changed: never a read past the
// bytes given, and a fat slice found always lies after the slice table and
// inside the file.
TEST(BinaryKindOf, MangledHeadersStayInsideTheFile) {
  const std::string forms[] = {fat(false, 1, 0x4000, 32), fat(true, 1, 0x4000, 32),
                               testing::fakeBinaryBytes(FakeBinary::ThinDylib),
                               testing::fakeBinaryBytes(FakeBinary::BigDylib32)};
  // Counts the runs that reach the checks below. Without it the test would also pass if every
  // mangled header were refused and no slice were ever checked.
  int fatFound = 0;
  for (const std::string& form : forms) {
    // Forty bytes span the 8-byte fat header and one 32-byte wide entry, so each header field of
    // both fat forms gets changed.
    for (std::size_t at = 0; at < 40; ++at) {
      // 0x7F and 0x80 lie on either side of the sign bit, which shows up byte reads that
      // sign-extend.
      for (const int byte : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        std::string bytes = form;
        // The thin library is only 32 bytes long, so positions 32 to 39 leave it unchanged.
        if (at < bytes.size()) bytes[at] = static_cast<char>(byte);
        // Length `at` stops just before the changed byte, so over the loop the header is cut at
        // each length from 0 to 39. substr clamps, so 64 means the whole of a shorter form.
        for (const std::size_t length : {std::size_t{0}, at, std::size_t{64}, bytes.size()}) {
          const std::string_view cut = std::string_view(bytes).substr(0, length);
          // Copied, so that a read past the end is one past an allocation.
          const std::string exact(cut);
          Result<BinaryKind> kind = binaryKindOf(exact, exact.size());
          if (!kind.ok() || !kind.value.fat) continue;
          ++fatFound;
          // 28 is the 8-byte header plus one 20-byte narrow entry, the smallest slice table there
          // can be.
          EXPECT_GE(kind.value.sliceAt, 28u);
          EXPECT_GT(kind.value.sliceSize, 0u);
          EXPECT_LE(kind.value.sliceAt + kind.value.sliceSize, exact.size());
        }
      }
    }
  }
  EXPECT_GT(fatFound, 100);
}

TEST(LinkageOf, ReadsTheDeviceSliceOfEachBundleForm) {
  FakeWorld w;
  FakeFlutterBuild build;
  build.configurations = {"Release"};
  // The first flag chooses an .xcframework over a plain .framework, the second whether its
  // Info.plist names a BinaryPath. The fat entries make linkageOf go on from the fat header to the
  // slice to get an answer.
  build.frameworks = {{"App", FakeBinary::ThinDylib},
                      {"Flutter", FakeBinary::FatDylib},
                      {"Reg", FakeBinary::Archive, true, false},  // no BinaryPath
                      {"Old", FakeBinary::ThinObject, false},     // a plain .framework
                      {"Wide", FakeBinary::Fat64Object},
                      {"Tool", FakeBinary::Executable}};
  for (const auto& [path, bytes] : testing::fakeFlutterFiles(build)) {
    w.fs.addFile(std::string("/out/") + path, bytes);
  }
  // The simulator slice says otherwise: only the device slice counts.
  w.fs.files["/out/Release/App.xcframework/ios-arm64_x86_64-simulator/App.framework/App"] =
      testing::fakeBinaryBytes(FakeBinary::Archive);
  struct Case {
    const char* bundle;
    const char* want;
  };
  // Errors begin with the path of the file that failed: the binary for Tool, the Info.plist for
  // Gone, whose folder does not exist.
  const Case cases[] = {
      {"App.xcframework", "dynamic"},
      {"Flutter.xcframework", "dynamic"},
      {"Reg.xcframework", "static"},
      {"Old.framework", "static"},
      {"Wide.xcframework", "static"},
      {"Tool.xcframework",
       "error: /out/Release/Tool.xcframework/ios-arm64/Tool.framework/Tool: a Mach-O file of type "
       "2, neither a library nor an object"},
      {"Gone.xcframework",
       "error: open /out/Release/Gone.xcframework/Info.plist: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    Result<Linkage> linkage = linkageOf(w.fs, std::string("/out/Release/") + c.bundle);
    const std::string got = !linkage.ok()                      ? "error: " + linkage.error
                            : linkage.value == Linkage::Static ? "static"
                                                               : "dynamic";
    EXPECT_EQ(c.want, got);
  }
}

TEST(LinkageOf, HostileFilesAreRefusedWithoutReadingThemWhole) {
  const std::string bundle = "/out/Release/App.xcframework";
  const std::string info = bundle + "/Info.plist";
  const std::string binary = bundle + "/ios-arm64/App.framework/App";
  struct Case {
    const char* name;
    std::function<void(FakeWorld&)> arrange;
    std::string want;
  };
  // Each case spoils one thing in an otherwise sound App bundle, so the error can be put down to
  // that. The lambdas hold `info` and `binary` by reference, so those strings must outlive the
  // table. 2 << 20 adds 2097152 spaces, and `want` stops after 209 to leave the exact figure open.
  const std::vector<Case> cases{
      {"huge Info.plist",
       [&](FakeWorld& w) { w.fs.files[info] += std::string(std::size_t{2} << 20, ' '); },
       info + ": larger than any xcframework's Info.plist (209"},
      {"Info.plist a device", [&](FakeWorld& w) { w.fs.metaOf(info).regular = false; },
       "read " + info + ": not a regular file"},
      {"binary a named pipe", [&](FakeWorld& w) { w.fs.metaOf(binary).regular = false; },
       "read " + binary + ": not a regular file"},
      {"binary a folder",
       [&](FakeWorld& w) {
         // The file goes first, so that the path names a folder and nothing else.
         w.fs.files.erase(binary);
         w.fs.addFolder(binary);
       },
       "read " + binary + ": is a directory"},
      {"binary cut short", [&](FakeWorld& w) { w.fs.files[binary].resize(10); },
       binary + ": a Mach-O file cut short"},
      {"fat slice past the end",
       [&](FakeWorld& w) { w.fs.files[binary] = fat(true, 2, 0x10000, 32); },
       binary + ": a fat file whose first slice lies outside it"},
      {"fat slice a fat file",
       [&](FakeWorld& w) {
         // The first 0x4000 bytes are an outer header, followed by a complete fat file of 0x4020
         // bytes. The outer slice ends at 0x4000 + 0x4020 = 0x8020, exactly the file's length, so
         // the bounds check passes and only the nesting is refused.
         w.fs.files[binary] =
             fat(false, 1, 0x4000, 0x4020).substr(0, 0x4000) + fat(false, 1, 0x4000, 32);
       },
       binary + ": a fat file inside a fat file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    FakeFlutterBuild build;
    build.configurations = {"Release"};
    build.frameworks = {{"App", FakeBinary::ThinDylib}};
    for (const auto& [path, bytes] : testing::fakeFlutterFiles(build)) {
      w.fs.addFile("/out/" + path, bytes);
    }
    // Must run after the build's files are in place, since the cases change or remove files that
    // exist.
    c.arrange(w);
    Result<Linkage> linkage = linkageOf(w.fs, bundle);
    EXPECT_FALSE(linkage.ok());
    // Only the start is compared. substr clamps, so a message shorter than `want` fails the
    // comparison instead of throwing.
    EXPECT_EQ(c.want, linkage.error.substr(0, c.want.size()));
  }
}

TEST(DeviceBinaryOf, PicksTheIosLibraryWithoutVariant) {
  struct Case {
    std::string plist;
    const char* want;
  };
  auto library = [](const std::string& keys) {
    return "<plist><dict><key>AvailableLibraries</key><array>" + keys + "</array></dict></plist>";
  };
  // libraryPath is a whole XML element, not just its text, so a case can pass an integer or an
  // empty string.
  auto ios = [](const char* identifier, const char* libraryPath) {
    return std::string("<dict><key>LibraryIdentifier</key><string>") + identifier +
           "</string><key>LibraryPath</key>" + libraryPath +
           "<key>SupportedPlatform</key><string>ios</string></dict>";
  };
  // Without a BinaryPath the binary is derived: App.framework gives App.framework/App, while
  // libfoo.a is itself the binary. An empty string or a value of the wrong type counts as missing,
  // array items that are not dictionaries are passed over, and two matching libraries are an error
  // rather than a choice of the first.
  const Case cases[] = {
      {testing::fakeXcframeworkInfoPlist({"App"}), "ios-arm64/App.framework/App"},
      {testing::fakeXcframeworkInfoPlist({"App", FakeBinary::ThinDylib, true, false}),
       "ios-arm64/App.framework/App"},
      {library("<dict><key>LibraryIdentifier</key><string>ios-arm64</string>"
               "<key>LibraryPath</key><string>libfoo.a</string>"
               "<key>SupportedPlatform</key><string>ios</string></dict>"),
       "ios-arm64/libfoo.a"},
      {library("<dict><key>LibraryIdentifier</key><string>macos-arm64</string>"
               "<key>LibraryPath</key><string>A.framework</string>"
               "<key>SupportedPlatform</key><string>macos</string></dict>"),
       "error: no device library (SupportedPlatform ios without SupportedPlatformVariant)"},
      {library("<dict><key>SupportedPlatform</key><string>ios</string></dict>"),
       "error: the device library has no LibraryIdentifier or LibraryPath"},
      {"<plist><dict/></plist>", "error: no AvailableLibraries"},
      {"<plist><dict><key>AvailableLibraries</key><string>x</string></dict></plist>",
       "error: no AvailableLibraries"},
      {"<plist><array/></plist>", "error: no AvailableLibraries"},
      {library("<string>ios</string><integer>1</integer>"),
       "error: no device library (SupportedPlatform ios without SupportedPlatformVariant)"},
      {library(ios("ios-arm64", "<integer>7</integer>")),
       "error: the device library has no LibraryIdentifier or LibraryPath"},
      {library(ios("ios-arm64", "<string></string>")),
       "error: the device library has no LibraryIdentifier or LibraryPath"},
      {library(ios("ios-arm64", "<string>A.framework</string>") +
               ios("ios-arm64e", "<string>A.framework</string>")),
       "error: two device libraries (ios-arm64 and ios-arm64e)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Result<std::string> got = deviceBinaryOf(c.plist);
    EXPECT_EQ(c.want, got.ok() ? got.value : "error: " + got.error);
  }
  // The text after this start comes from the parse failure and is not pinned.
  EXPECT_TRUE(deviceBinaryOf("<plist><dict>").error.starts_with("plist: error parsing"));
}

TEST(DeviceBinaryOf, RefusesPathsThatLeaveTheBundle) {
  // Columns are LibraryIdentifier, LibraryPath and BinaryPath; an empty third one leaves the key
  // out. The rule is stricter than staying inside: a/b is refused because an identifier must be a
  // single name, and so are empty parts such as a trailing or doubled slash.
  // ios-arm64/A.framework/../../../x climbs three levels and ends beside the bundle.
  const char* const escapes[][3] = {
      {"..", "A.framework", ""},
      {"ios-arm64/..", "A.framework", ""},
      {"a/b", "A.framework", ""},
      {".", "A.framework", ""},
      {"ios-arm64", "../../../etc", ""},
      {"ios-arm64", "/etc/passwd", ""},
      {"ios-arm64", "A.framework/", ""},
      {"ios-arm64", "A.framework", "/etc/passwd"},
      {"ios-arm64", "A.framework", "A.framework/../../../x"},
      {"ios-arm64", "A.framework", "A.framework//A"},
  };
  for (const auto& [identifier, libraryPath, binaryPath] : escapes) {
    // The dict opened here stays open so that BinaryPath can be added; the closing tag comes with
    // `plist` below.
    std::string keys = std::string("<dict><key>LibraryIdentifier</key><string>") + identifier +
                       "</string><key>LibraryPath</key><string>" + libraryPath +
                       "</string><key>SupportedPlatform</key><string>ios</string>";
    if (*binaryPath != '\0')
      keys += std::string("<key>BinaryPath</key><string>") + binaryPath + "</string>";
    const std::string plist = "<plist><dict><key>AvailableLibraries</key><array>" + keys +
                              "</dict></array></dict></plist>";
    SCOPED_TRACE(plist);
    Result<std::string> got = deviceBinaryOf(plist);
    EXPECT_EQ("the device library's paths leave the bundle", got.ok() ? got.value : got.error);
  }
}

// What one run left behind. A status of -1 means the call returned normally; after an exit
// `output` stays empty.
struct Found {
  int status = -1;
  FlutterOutput output;
  std::vector<std::string> log;
};

Found find(FakeWorld& w, const std::vector<std::string>& configurations) {
  Found f;
  RunLog log = RunLog::open(w.fs, w.clock, w.process, w.out, FakeWorld::kLog);
  // An exit requested by the code under test arrives as an exception, so the test process lives on
  // and the log can still be read.
  try {
    f.output = findFlutterFrameworks(log, w.fs, kOut, configurations, kFlutter);
  } catch (const ExitRequested& e) {
    f.status = e.status;
  }
  f.log = w.logLines();
  // Needs at least one line in the log, since erasing begin() of an empty vector is undefined.
  f.log.erase(f.log.begin());  // "🚀 Tool started"
  return f;
}

void addBuild(FakeWorld& w, const FakeFlutterBuild& build) {
  for (const auto& [path, bytes] : testing::fakeFlutterFiles(build)) {
    w.fs.addFile(std::string(kOut) + "/" + path, bytes);
  }
}

// Keeps the order of the frameworks, so the tests that compare it pin that order as well as the
// kinds.
std::string summary(const FlutterOutput& output) {
  std::string s;
  for (const FlutterFramework& f : output.frameworks) {
    s += f.name + (f.linkage == Linkage::Static ? " static" : " dynamic") + "; ";
  }
  return s;
}

TEST(FindFlutterFrameworks, EveryBundleOfEveryFolderWithItsKind) {
  FakeWorld w;
  // The default build has both Debug and Release folders. A bundle present in both must be listed
  // once, not once per folder.
  addBuild(w, {});
  Found f = find(w, {"Debug", "Release"});
  EXPECT_EQ(-1, f.status);
  EXPECT_EQ(
      "App.xcframework dynamic; Flutter.xcframework dynamic; FlutterPluginRegistrant.xcframework "
      "static; url_launcher_ios.xcframework dynamic; ",
      summary(f.output));
  EXPECT_EQ((std::vector<std::string>{"Debug", "Release"}), f.output.configurations);
  // The streamed message is evaluated only when the expectation fails, so log[0] is not touched on
  // an empty log.
  EXPECT_TRUE(f.log.empty()) << f.log[0];
}

TEST(FindFlutterFrameworks, WarningsNameTheConfigurationOrTheFramework) {
  FakeWorld w;
  FakeFlutterBuild build;
  build.configurations = {"Debug", "Release"};
  // With a podspec the build has no Flutter.xcframework, which is why Flutter is absent from the
  // summary below.
  build.podspec = true;
  addBuild(w, build);
  // A name a project file cannot hold.
  for (const char* configuration : {"Debug", "Release"}) {
    // The escape ends at n, which is not a hex digit; a letter from a to f there would be read as
    // part of it. The bundle goes into both folders so that its name is the only reason to leave
    // it out.
    w.fs.addFile(std::string(kOut) + "/" + configuration + "/bad\xFFname.framework/bad\xFFname",
                 testing::fakeBinaryBytes(FakeBinary::ThinDylib));
  }
  // A plugin added and built for Debug only.
  w.fs.addFile(std::string(kOut) + "/Debug/new_plugin.xcframework/Info.plist", "");
  // Staging has no folder and is left out of the comparison; otherwise App, missing there too,
  // would count as incomplete and not be linked.
  Found f = find(w, {"Debug", "Staging", "Release"});
  EXPECT_EQ(-1, f.status);
  EXPECT_EQ(
      "App.xcframework dynamic; FlutterPluginRegistrant.xcframework static; "
      "url_launcher_ios.xcframework dynamic; ",
      summary(f.output));
  // The whole list is compared, so the order counts: missing configurations, unusable names,
  // bundles not in every folder, then the podspec.
  const std::vector<std::string> want{
      "⚠️ No Flutter frameworks for the Staging configuration: its builds will not find them "
      "(flutter build ios-framework writes Debug, Profile and Release; no folder "
      "/ws/flutter_module/build/ios/framework/Staging)",
      "⚠️ bad\\xFFname.framework is not linked: a project file cannot hold its name (bytes "
      "that "
      "are not UTF-8, or control characters); rename it",
      "⚠️ new_plugin.xcframework is only in the folder of Debug, not linked (linking it would "
      "break the other configurations' builds): run flutter build ios-framework again for every "
      "configuration",
      "⚠️ Flutter.podspec stands in place of Flutter.xcframework (a --cocoapods build): "
      "Flutter "
      "itself then comes from the Podfile (pod 'Flutter', :podspec => ...)",
  };
  EXPECT_EQ(want, f.log);
}

TEST(FindFlutterFrameworks, StopsWhereNothingCanBeWired) {
  const std::string noOutput =
      "❌ No Flutter frameworks in /ws/flutter_module/build/ios/framework: run flutter build "
      "ios-framework in /ws/flutter_module";
  struct Case {
    const char* name;
    std::function<void(FakeWorld&)> arrange;
    std::string want;
  };
  const std::vector<Case> cases{
      {"no output", [](FakeWorld&) {}, noOutput},
      {"no folder for any configuration",
       [](FakeWorld& w) {
         // A build exists, but only for a configuration that was not asked for, so it counts as no
         // output.
         FakeFlutterBuild build;
         build.configurations = {"Profile"};
         addBuild(w, build);
       },
       noOutput},
      {"folders without frameworks",
       [](FakeWorld& w) {
         w.fs.addFolder(std::string(kOut) + "/Debug");
         w.fs.addFolder(std::string(kOut) + "/Release");
       },
       noOutput},
      {"kind differs",
       [](FakeWorld& w) {
         addBuild(w, {});
         // Only the Release device binary changes, so the same bundle is dynamic in one folder and
         // static in the other.
         w.fs.files[std::string(kOut) + "/Release/App.xcframework/ios-arm64/App.framework/App"] =
             testing::fakeBinaryBytes(FakeBinary::Archive);
       },
       "❌ App.xcframework is dynamic in Debug but static in Release: run flutter build "
       "ios-framework again"},
      {"kind unknown",
       [](FakeWorld& w) {
         addBuild(w, {});
         // The unclosed element makes parsing fail. A bundle whose kind is unknown stops the run
         // instead of being skipped with a warning.
         w.fs.files[std::string(kOut) + "/Debug/Flutter.xcframework/Info.plist"] = "<plist>";
       },
       "❌ Cannot tell whether Flutter.xcframework is a static or a dynamic framework:"
       "/ws/flutter_module/build/ios/framework/Debug/Flutter.xcframework/Info.plist: plist: "
       "error parsing XML property list: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld w;
    c.arrange(w);
    Found f = find(w, {"Debug", "Release"});
    EXPECT_EQ(1, f.status);
    // ASSERT rather than EXPECT: back() on an empty vector is undefined, so the test must stop
    // here.
    ASSERT_FALSE(f.log.empty());
    EXPECT_EQ(c.want, f.log.back().substr(0, c.want.size()));
  }
}

}  // namespace
}  // namespace fcl
