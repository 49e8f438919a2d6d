// fake_flutter_output DIR [--configurations Debug,Release] [--podspec] [--static-plugin]
// Writes a stand-in for the output of `flutter build ios-framework --output DIR`
// (tests/support/flutter_output.h): Info.plist files and binary headers only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/flutter_output.h"

// Turns the command line into a FakeFlutterBuild, then writes below DIR each path and content that
// fakeFlutterFiles gives for it. No file is written until every option has been accepted, so a
// usage error exits with 2 and leaves DIR untouched.
int main(int argc, char** argv) {
  using namespace fcl::testing;
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: fake_flutter_output DIR [--configurations Debug,Release] [--podspec] "
                 "[--static-plugin]\n");
    return 2;
  }
  FakeFlutterBuild build;
  for (int k = 2; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--podspec") {
      build.podspec = true;
    } else if (arg == "--static-plugin") {
      // Changes only the last framework of the default list, which must not be empty.
      build.frameworks.back().binary = FakeBinary::Archive;
    } else if (arg == "--configurations" && k + 1 < argc) {
      build.configurations.clear();
      std::string list = argv[++k];
      // Empty names are dropped: "Debug,,Release" finds a comma at 5, then at 6 where `at` is
      // already 6, and yields Debug and Release.
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at) build.configurations.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else {
      // Also reached when --configurations comes last, with no value after it.
      std::fprintf(stderr, "fake_flutter_output: unknown argument '%s'\n", argv[k]);
      return 2;
    }
  }
  const std::filesystem::path root = argv[1];
  for (const auto& [path, bytes] : fakeFlutterFiles(build)) {
    const std::filesystem::path file = root / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  return 0;
}
