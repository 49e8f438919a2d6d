// The frameworks of a `flutter build ios-framework` output: which bundles each
// configuration's folder holds, and whether each is a static or a dynamic
// framework, told by its device binary's header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/run_log.h"
#include "os/result.h"
#include "os/system.h"

namespace fcl {

enum class Linkage { Static, Dynamic };

// What a binary's first bytes say: an archive ("!<arch>\n") or a Mach-O
// object file is static, a Mach-O dynamic library dynamic; a fat file goes by
// its first slice (`sliceAt` and `sliceSize` are then set to that slice's
// place, checked against `fileSize`, and the caller asks again with the
// bytes from there). The error says what the bytes are instead ("not a
// Mach-O file or archive", "a Mach-O file of type 2", "a fat file whose first
// slice lies outside it").
struct BinaryKind {
  Linkage linkage = Linkage::Static;
  bool fat = false;
  std::uint64_t sliceAt = 0;
  std::uint64_t sliceSize = 0;
};
Result<BinaryKind> binaryKindOf(std::string_view firstBytes, std::uint64_t fileSize);

// The path, inside an .xcframework bundle, of the device slice's binary as
// its Info.plist (`infoPlist`, any property-list form) lists it: the library
// with SupportedPlatform "ios" and no SupportedPlatformVariant, at its
// BinaryPath, else LibraryPath/<LibraryPath without ".framework">. The error
// names what is missing, a second device library, or paths that would leave
// the bundle (absolute, "..", empty elements).
Result<std::string> deviceBinaryOf(std::string_view infoPlist);

// Static or dynamic, from the bundle at `bundlePath` (an .xcframework or a
// .framework). Only regular files are read, an Info.plist up to 1 MiB and a
// few kilobytes of each header. The error is complete ("read <p>: ...",
// "<p>: not a Mach-O ...").
Result<Linkage> linkageOf(FileSystem& fs, const std::string& bundlePath);

struct FlutterFramework {
  std::string name;  // the bundle's file name: "App.xcframework"
  Linkage linkage = Linkage::Static;
};

// The frameworks to wire, by name.
struct FlutterOutput {
  std::vector<FlutterFramework> frameworks;
  // The configurations whose folders exist.
  std::vector<std::string> configurations;
};

// Looks in `outputDir` (absolute and clean) for one folder per configuration name and takes the
// bundles present in every folder that exists. Warning lines ("⚠️ ...") for
// a configuration without a folder, a bundle missing from some folders and a
// Flutter.podspec in place of Flutter.xcframework. Fatal stops: no folder for
// any configuration, no framework at all, a kind that cannot be told or that
// differs between folders. `flutterPath` names the project in the stop that
// asks for a build.
FlutterOutput findFlutterFrameworks(RunLog& log, FileSystem& fs, const std::string& outputDir,
                                    const std::vector<std::string>& configurationNames,
                                    const std::string& flutterPath);

}  // namespace fcl
