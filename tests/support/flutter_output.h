// A stand-in for what `flutter build ios-framework` writes: one folder per
// configuration, each with the xcframeworks of a Flutter module (their
// Info.plist and a few bytes of Mach-O header or archive per slice, no real
// code). Used in memory by the tests and on disk by fake_flutter_output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fcl::testing {

// The header forms a binary can take.
enum class FakeBinary {
  ThinDylib,    // 64-bit little-endian Mach-O, MH_DYLIB
  ThinObject,   // 64-bit little-endian Mach-O, MH_OBJECT
  BigDylib32,   // 32-bit big-endian Mach-O, MH_DYLIB
  FatDylib,     // fat file (CA FE BA BE), its first slice a dylib
  Fat64Object,  // fat file with 64-bit offsets (CA FE BA BF), first slice an object
  Archive,      // "!<arch>\n": a static library
  Executable,   // Mach-O MH_EXECUTE: neither static nor dynamic
};

struct FakeFramework {
  std::string name;  // "App": App.xcframework, App.framework inside
  FakeBinary binary = FakeBinary::ThinDylib;
  bool xcframework = true;     // false: an old Flutter's plain App.framework
  bool withBinaryPath = true;  // Info.plist lists BinaryPath
};

struct FakeFlutterBuild {
  std::vector<std::string> configurations{"Debug", "Profile", "Release"};
  // What Flutter writes for a module with one plugin: the Dart code, the
  // engine, the plugin registrant (static) and the plugin.
  std::vector<FakeFramework> frameworks{
      {"App", FakeBinary::ThinDylib},
      {"Flutter", FakeBinary::FatDylib},
      {"FlutterPluginRegistrant", FakeBinary::Archive},
      {"url_launcher_ios", FakeBinary::ThinDylib},
  };
  // Flutter.podspec in place of Flutter.xcframework (flutter build
  // ios-framework --cocoapods).
  bool podspec = false;
};

inline void putWord32(std::string& out, std::size_t at, std::uint32_t v, bool bigEndian) {
  for (std::size_t k = 0; k < 4; ++k) {
    const unsigned shift =
        bigEndian ? 24 - 8 * static_cast<unsigned>(k) : 8 * static_cast<unsigned>(k);
    out[at + k] = static_cast<char>((v >> shift) & 0xFF);
  }
}

// The first bytes of a binary of that form.
inline std::string fakeBinaryBytes(FakeBinary form) {
  auto thin = [](std::uint32_t magic, std::uint32_t fileType, bool bigEndian) {
    std::string h(32, '\0');
    putWord32(h, 0, magic, bigEndian);
    putWord32(h, 4, 0x0100000C, bigEndian);  // CPU_TYPE_ARM64
    putWord32(h, 12, fileType, bigEndian);
    return h;
  };
  constexpr std::uint32_t kOffset = 0x4000;
  switch (form) {
    case FakeBinary::ThinDylib:
      return thin(0xFEEDFACF, 6, false);
    case FakeBinary::ThinObject:
      return thin(0xFEEDFACF, 1, false);
    case FakeBinary::BigDylib32:
      return thin(0xFEEDFACE, 6, true);
    case FakeBinary::Executable:
      return thin(0xFEEDFACF, 2, false);
    case FakeBinary::Archive:
      return std::string("!<arch>\n#1/20           0           0     0     644     8         `\n",
                         68);
    case FakeBinary::FatDylib:
    case FakeBinary::Fat64Object: {
      const bool wide = form == FakeBinary::Fat64Object;
      std::string f(kOffset, '\0');
      putWord32(f, 0, wide ? 0xCAFEBABF : 0xCAFEBABE, true);
      putWord32(f, 4, 2, true);
      putWord32(f, 8, 0x0100000C, true);
      constexpr std::uint32_t kSliceSize = 32;  // the thin header that follows
      if (wide) {
        putWord32(f, 20, kOffset, true);  // the low words of 64-bit offset and size
        putWord32(f, 28, kSliceSize, true);
      } else {
        putWord32(f, 16, kOffset, true);
        putWord32(f, 20, kSliceSize, true);
      }
      return f + thin(0xFEEDFACF, wide ? 1 : 6, false);
    }
  }
  return {};
}

inline std::string fakeXcframeworkInfoPlist(const FakeFramework& fw) {
  auto library = [&fw](const char* identifier, bool simulator) {
    std::string d = "\t\t<dict>\n";
    if (fw.withBinaryPath) {
      d += "\t\t\t<key>BinaryPath</key>\n\t\t\t<string>" + fw.name + ".framework/" + fw.name +
           "</string>\n";
    }
    d += std::string("\t\t\t<key>LibraryIdentifier</key>\n\t\t\t<string>") + identifier +
         "</string>\n";
    d += "\t\t\t<key>LibraryPath</key>\n\t\t\t<string>" + fw.name + ".framework</string>\n";
    d += "\t\t\t<key>SupportedArchitectures</key>\n\t\t\t<array>\n\t\t\t\t<string>arm64</string>\n";
    if (simulator) d += "\t\t\t\t<string>x86_64</string>\n";
    d += "\t\t\t</array>\n\t\t\t<key>SupportedPlatform</key>\n\t\t\t<string>ios</string>\n";
    if (simulator) {
      d += "\t\t\t<key>SupportedPlatformVariant</key>\n\t\t\t<string>simulator</string>\n";
    }
    return d + "\t\t</dict>\n";
  };
  // The simulator slice first, as Xcode often lists it: the device slice must
  // be picked by its keys, not its place.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n\t<key>AvailableLibraries</key>\n\t<array>\n" +
         library("ios-arm64_x86_64-simulator", true) + library("ios-arm64", false) +
         "\t</array>\n\t<key>CFBundlePackageType</key>\n\t<string>XFWK</string>\n"
         "\t<key>XCFrameworkFormatVersion</key>\n\t<string>1.0</string>\n</dict>\n</plist>\n";
}

// Every file of the build, by its path under the output folder
// ("Debug/App.xcframework/Info.plist").
inline std::map<std::string, std::string> fakeFlutterFiles(const FakeFlutterBuild& build) {
  std::map<std::string, std::string> files;
  for (const std::string& configuration : build.configurations) {
    for (const FakeFramework& fw : build.frameworks) {
      if (build.podspec && fw.name == "Flutter") {
        files[configuration + "/Flutter.podspec"] =
            "Pod::Spec.new do |s|\n  s.name = 'Flutter'\nend\n";
        continue;
      }
      const std::string binary = fakeBinaryBytes(fw.binary);
      if (!fw.xcframework) {
        files[configuration + "/" + fw.name + ".framework/" + fw.name] = binary;
        continue;
      }
      const std::string bundle = configuration + "/" + fw.name + ".xcframework/";
      files[bundle + "Info.plist"] = fakeXcframeworkInfoPlist(fw);
      for (const char* slice : {"ios-arm64", "ios-arm64_x86_64-simulator"}) {
        files[bundle + slice + "/" + fw.name + ".framework/" + fw.name] = binary;
      }
    }
  }
  return files;
}

}  // namespace fcl::testing
