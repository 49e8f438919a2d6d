/*
 * Finds the Flutter bundles that all existing configuration folders share and decides, from a few
 * header bytes, whether each is linked statically or dynamically. findFlutterFrameworks lists the
 * folders through bundlesIn, reports what it leaves out, then asks linkageOf about each remaining
 * bundle in each folder. For an xcframework, linkageOf first gets the device binary's path from
 * deviceBinaryOf; it then hands the binary's first bytes to binaryKindOf, and for a fat file asks
 * again with the first slice's bytes. The helpers return errors as text, which gain a path on the
 * way up and end in log.fatal; the code after such a call relies on it not returning.
 */
#include "project/flutter_frameworks.h"

#include <algorithm>
#include <map>
#include <set>

#include "os/utf8.h"
#include "plist/plist_reader.h"
#include "project/objects.h"

namespace fcl {

namespace {

// Enough for any thin header, and for a fat header's first entries.
constexpr std::size_t kHeaderBytes = 4096;
// An xcframework's Info.plist holds a few kilobytes; one past this is no
// real bundle's and is not read into memory.
constexpr std::size_t kMaxInfoPlist = std::size_t{1} << 20;

// No name matches both extensions: "App.xcframework" has a "c", not a dot, before "framework". The
// order in which the two are tested therefore does not matter.
constexpr std::string_view kXcframework = ".xcframework";
constexpr std::string_view kFramework = ".framework";

// Reads four bytes from `at` without a bounds check, so the caller must have made sure that b
// holds at least at + 4 bytes. The bytes CF FA ED FE give 0xCFFAEDFE when read big-endian and
// 0xFEEDFACF when read little-endian.
std::uint32_t word32(std::string_view b, std::size_t at, bool bigEndian) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    // Without the cast to unsigned, a byte of 0x80 or more could be sign-extended and set all the
    // higher bits of v.
    const auto byte = static_cast<unsigned char>(b[at + (bigEndian ? k : 3 - k)]);
    v = (v << 8) | byte;
  }
  return v;
}

std::uint64_t word64BigEndian(std::string_view b, std::size_t at) {
  // The upper word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  return (std::uint64_t{word32(b, at, true)} << 32) | word32(b, at + 4, true);
}

// The size tests demand at least one character before the extension, so a folder named just
// ".framework" is no bundle and stem() of an accepted name is not empty.
bool isBundleName(std::string_view name) {
  return (name.ends_with(kXcframework) && name.size() > kXcframework.size()) ||
         (name.ends_with(kFramework) && name.size() > kFramework.size());
}

// Whether a path from an Info.plist stays inside the folder it is taken
// against: relative, without empty, "." or ".." elements or a NUL byte.
bool staysInside(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The test is <= so that a trailing slash is caught: for "a/" the second round starts at 2, the
  // path's size, and finds an empty element. A leading slash gives an empty first element in the
  // same way.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
}

// Cuts by length alone and does not compare the text, so the name has to end with the extension
// already: "App.framework" gives "App".
std::string stem(std::string_view name, std::string_view extension) {
  return std::string(name.substr(0, name.size() - extension.size()));
}

std::string_view linkageWord(Linkage linkage) {
  return linkage == Linkage::Static ? "static" : "dynamic";
}

// Whether a project file holds the name exactly, in both its forms: UTF-8
// without control characters (the XML form has no way to write most of
// them, and the reader would give another name back).
bool projectFileCanHold(std::string_view name) {
  for (std::size_t k = 0; k < name.size();) {
    const auto byte = static_cast<unsigned char>(name[k]);
    if (byte < 0x20 || byte == 0x7F) return false;
    char32_t cp = 0;
    const std::size_t length = decodeUtf8(name, k, cp);
    // The controls U+0080 to U+009F take two bytes in UTF-8 (U+0085 is C2 85), so the byte test
    // above cannot see them and the decoded value is tested instead. A length of 0 also has to
    // stop the loop, as k would no longer advance.
    if (length == 0 || (cp >= 0x80 && cp < 0xA0)) return false;
    k += length;
  }
  return true;
}

// The bundles of one configuration's folder, sorted by name, those whose
// names a project file cannot hold, and whether a Flutter.podspec stands there.
struct FolderContent {
  std::vector<std::string> bundles;
  std::vector<std::string> unfit;
  bool podspec = false;
};

// Whether a folder stands at the path, itself or at the end of symbolic links.
bool folderAt(FileSystem& fs, const std::string& path) {
  Result<EntryKind> kind = fs.examine(path);
  if (!kind.ok()) return false;
  // An entry that is not itself a folder may still be a link to one, so the attempt to list it
  // decides.
  return kind.value == EntryKind::Folder || fs.listFolder(path).ok();
}

Result<FolderContent> bundlesIn(FileSystem& fs, const std::string& folder) {
  Result<FolderListing> listing = fs.listFolder(folder);
  if (!listing.ok()) return {{}, listing.error};
  FolderContent content;
  for (const FolderListing::Entry& entry : listing.value.entries) {
    const std::string_view name = listing.value.name(entry);
    if (name == "Flutter.podspec") content.podspec = true;
    if (isBundleName(name)) {
      (projectFileCanHold(name) ? content.bundles : content.unfit).emplace_back(name);
    }
  }
  std::sort(content.bundles.begin(), content.bundles.end());
  return {std::move(content), {}};
}

}  // namespace

Result<BinaryKind> binaryKindOf(std::string_view b, std::uint64_t fileSize) {
  // Tested before the length check below: substr shortens itself to what is there, so fewer than
  // eight bytes simply compare unequal.
  if (b.substr(0, 8) == std::string_view("!<arch>\n", 8))
    return {{Linkage::Static, false, 0, 0}, {}};
  if (b.size() < 4) return {{}, "not a Mach-O file or archive"};
  // Read big-endian whatever the file's own order is, so the order shows in the value: a
  // little-endian 64-bit Mach-O comes out reversed, as 0xCFFAEDFE. Fat headers are stored
  // big-endian, so they need no second form.
  const std::uint32_t magic = word32(b, 0, true);
  if (magic == 0xCAFEBABE || magic == 0xCAFEBABF) {
    const bool wide = magic == 0xCAFEBABF;
    // Header: magic, count; then entries of cputype, cpusubtype, offset,
    // size, align (and a reserved word in the 64-bit form).
    const std::uint64_t entrySize = wide ? 32 : 20;
    if (b.size() < (wide ? 24u : 20u)) return {{}, "a fat file cut short"};
    const std::uint64_t count = word32(b, 4, true);
    if (count == 0) return {{}, "a fat file without slices"};
    // The whole first entry must be present, 28 bytes in all or 40 in the 64-bit form. This is
    // what covers the reads below, which reach byte 24 or byte 32.
    if (b.size() < 8 + entrySize) return {{}, "a fat file cut short"};
    const std::uint64_t tableEnd = 8 + count * entrySize;  // at most 2^37: no overflow
    // The table is measured against the file, not against b, since a long table may go on past the
    // bytes read. Two 20-byte entries, for example, end at 8 + 40 = 48, and no slice may start
    // before that.
    if (tableEnd > fileSize) return {{}, "a fat file whose slice table runs past its end"};
    const std::uint64_t offset = wide ? word64BigEndian(b, 16) : word32(b, 16, true);
    // The offset is compared with fileSize before it is subtracted, so the difference cannot wrap
    // below zero. With an offset of 16384 in a file of 17000 bytes, 616 bytes remain and a size of
    // 1000 is refused.
    const std::uint64_t size = wide ? word64BigEndian(b, 24) : word32(b, 20, true);
    // Compared without adding, which could wrap.
    if (offset < tableEnd || size == 0 || offset > fileSize || size > fileSize - offset)
      return {{}, "a fat file whose first slice lies outside it"};
    // Static is only a filler here: the slice has not been looked at yet, so a caller must test
    // `fat` before it uses the linkage.
    return {{Linkage::Static, true, offset, size}, {}};
  }
  bool bigEndian;
  if (magic == 0xCFFAEDFE || magic == 0xCEFAEDFE) {
    bigEndian = false;
  } else if (magic == 0xFEEDFACF || magic == 0xFEEDFACE) {
    bigEndian = true;
  } else {
    return {{}, "not a Mach-O file or archive"};
  }
  if (b.size() < 16) return {{}, "a Mach-O file cut short"};
  // The file type is the fourth 32-bit word in both the 32-bit and the 64-bit header, so one
  // offset serves both, and 16 bytes are enough.
  const std::uint32_t fileType = word32(b, 12, bigEndian);
  if (fileType == 6) return {{Linkage::Dynamic, false, 0, 0}, {}};  // MH_DYLIB
  if (fileType == 1) return {{Linkage::Static, false, 0, 0}, {}};   // MH_OBJECT
  return {
      {},
      "a Mach-O file of type " + std::to_string(fileType) + ", neither a library nor an object"};
}

Result<std::string> deviceBinaryOf(std::string_view infoPlist) {
  Arena arena;
  Result<PlistValue> read = readPropertyList(infoPlist, arena);
  if (!read.ok()) return {{}, read.error};
  const PlistArray* libraries = arrayField(read.value.asDict(), "AvailableLibraries");
  if (libraries == nullptr) return {{}, "no AvailableLibraries"};
  std::string found;
  std::string_view foundIdentifier;
  // The loop runs on after a match so that a second device library is noticed. `found` doubles as
  // the mark of a first match, as it holds at least a slash once set.
  for (const PlistValue& value : libraries->elements()) {
    const PlistDict* library = value.asDict();
    if (stringField(library, "SupportedPlatform") != "ios") continue;
    // The key's presence alone rules a library out, whatever its value, which skips simulator
    // builds, for instance.
    if (library->find("SupportedPlatformVariant") != nullptr) continue;
    const std::string_view identifier = stringField(library, "LibraryIdentifier");
    const std::string_view libraryPath = stringField(library, "LibraryPath");
    if (identifier.empty() || libraryPath.empty()) {
      return {{}, "the device library has no LibraryIdentifier or LibraryPath"};
    }
    // Two device libraries leave the one Xcode links unknown.
    if (!found.empty()) {
      return {{},
              "two device libraries (" + std::string(foundIdentifier) + " and " +
                  std::string(identifier) + ")"};
    }
    // BinaryPath, like LibraryPath, is relative to the identifier's folder. Without it,
    // "ios-arm64" and "App.framework" lead to "ios-arm64/App.framework/App".
    std::string binary(stringField(library, "BinaryPath"));
    if (binary.empty()) {
      // App.framework holds App; a plain library (libfoo.a) is its own binary.
      binary = std::string(libraryPath);
      if (libraryPath.ends_with(kFramework)) {
        binary += '/';
        binary += stem(lastPathElement(libraryPath), kFramework);
      }
    }
    // Nothing outside the bundle is read on its word.
    if (!staysInside(identifier) || identifier.find('/') != std::string_view::npos ||
        !staysInside(libraryPath) || !staysInside(binary)) {
      return {{}, "the device library's paths leave the bundle"};
    }
    found = std::string(identifier) + "/" + binary;
    foundIdentifier = identifier;
  }
  if (!found.empty()) return {std::move(found), {}};
  return {{}, "no device library (SupportedPlatform ios without SupportedPlatformVariant)"};
}

Result<Linkage> linkageOf(FileSystem& fs, const std::string& bundlePath) {
  const std::string_view name = lastPathElement(bundlePath);
  std::string binary;
  if (name.ends_with(kXcframework)) {
    const std::string infoPath = bundlePath + "/Info.plist";
    Result<FilePart> info = fs.readFilePart(infoPath, 0, kMaxInfoPlist + 1);
    if (!info.ok()) return {{}, info.error};
    // Tested before parsing, so a list cut off at the read limit does not reach deviceBinaryOf.
    if (info.value.size > kMaxInfoPlist) {
      return {{},
              infoPath + ": larger than any xcframework's Info.plist (" +
                  std::to_string(info.value.size) + " bytes)"};
    }
    Result<std::string> inside = deviceBinaryOf(info.value.bytes);
    if (!inside.ok()) return {{}, infoPath + ": " + inside.error};
    binary = bundlePath + "/" + inside.value;
  } else {
    binary = bundlePath + "/" + stem(name, kFramework);
  }
  Result<FilePart> start = fs.readFilePart(binary, 0, kHeaderBytes);
  if (!start.ok()) return {{}, start.error};
  Result<BinaryKind> kind = binaryKindOf(start.value.bytes, start.value.size);
  if (kind.ok() && kind.value.fat) {
    // Only the slice's first bytes, wherever it lies.
    const std::uint64_t sliceSize = kind.value.sliceSize;
    // The smaller size is chosen in 64 bits and narrowed afterwards, so a huge slice size cannot
    // lose its upper bits first. The old header bytes can be replaced because `kind` holds
    // numbers, not views into them.
    start =
        fs.readFilePart(binary, kind.value.sliceAt,
                        static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize, kHeaderBytes)));
    if (!start.ok()) return {{}, start.error};
    // The slice is judged as a file of its own, with its own size as the limit.
    kind = binaryKindOf(start.value.bytes, sliceSize);
    if (kind.ok() && kind.value.fat) return {{}, binary + ": a fat file inside a fat file"};
  }
  if (!kind.ok()) return {{}, binary + ": " + kind.error};
  return {kind.value.linkage, {}};
}

FlutterOutput findFlutterFrameworks(RunLog& log, FileSystem& fs, const std::string& outputDir,
                                    const std::vector<std::string>& configurationNames,
                                    const std::string& flutterPath) {
  const std::string noOutput = "❌ No Flutter frameworks in " + outputDir +
                               ": run flutter build ios-framework in " + flutterPath;
  if (!folderAt(fs, outputDir)) log.fatal(noOutput);

  FlutterOutput output;
  // Runs parallel to output.configurations: contents[k] is the folder of configurations[k]. Both
  // grow together below, and a configuration without a folder enters neither.
  std::vector<FolderContent> contents;
  for (const std::string& configuration : configurationNames) {
    const std::string folder = outputDir + "/" + configuration;
    if (!folderAt(fs, folder)) {
      log.info("⚠️ No Flutter frameworks for the " + configuration +
                   " configuration: its builds will not find them (flutter build ios-framework "
                   "writes Debug, Profile and Release; no folder",
               folder + ")");
      continue;
    }
    Result<FolderContent> content = bundlesIn(fs, folder);
    if (!content.ok()) log.fatal("❌ Failed to read the Flutter frameworks:", content.error);
    output.configurations.push_back(configuration);
    contents.push_back(std::move(content.value));
  }
  if (contents.empty()) log.fatal(noOutput);

  // A bundle goes in when every folder has it; the others are named once.
  std::map<std::string, std::vector<std::string>> foldersOf;
  // A folder holds a name once, so a bundle is in every folder exactly when its list is as long as
  // `contents`. With folders for Debug and Release but not Profile, two entries are enough.
  for (std::size_t k = 0; k < contents.size(); ++k) {
    for (const std::string& bundle : contents[k].bundles) {
      foldersOf[bundle].push_back(output.configurations[k]);
    }
  }
  std::set<std::string> unfit;
  for (const FolderContent& content : contents)
    unfit.insert(content.unfit.begin(), content.unfit.end());
  for (const std::string& bundle : unfit) {
    log.info("⚠️ " + bundle +
             " is not linked: a project file cannot hold its name (bytes that are not UTF-8, or "
             "control characters); rename it");
  }
  bool podspec = false;
  for (const FolderContent& content : contents) podspec = podspec || content.podspec;
  for (const auto& [bundle, folders] : foldersOf) {
    if (folders.size() == contents.size()) continue;
    std::string in;
    for (const std::string& f : folders) in += (in.empty() ? "" : ", ") + f;
    log.info("⚠️ " + bundle + " is only in the folder of " + in +
             ", not linked (linking it would break the other configurations' builds): run "
             "flutter build ios-framework again for every configuration");
  }
  // One Flutter.xcframework in any folder silences this note; if other folders lack it, the loop
  // above has already said so.
  if (podspec && foldersOf.count("Flutter.xcframework") == 0) {
    log.info(
        "⚠️ Flutter.podspec stands in place of Flutter.xcframework (a --cocoapods build): "
        "Flutter itself then comes from the Podfile (pod 'Flutter', :podspec => ...)");
  }

  // A separate pass, so that the warnings above are all written before an unreadable or mismatched
  // bundle can stop the run.
  for (const auto& [bundle, folders] : foldersOf) {
    if (folders.size() != contents.size()) continue;
    FlutterFramework framework{bundle, Linkage::Static};
    for (std::size_t k = 0; k < folders.size(); ++k) {
      const std::string path = outputDir + "/" + folders[k] + "/" + bundle;
      Result<Linkage> linkage = linkageOf(fs, path);
      if (!linkage.ok()) {
        log.fatal("❌ Cannot tell whether " + bundle + " is a static or a dynamic framework:",
                  linkage.error);
      }
      // The first folder sets the linkage and the later ones must agree with it; the initial
      // Static is not compared with anything.
      if (k > 0 && linkage.value != framework.linkage) {
        log.fatal("❌ " + bundle + " is " + std::string(linkageWord(framework.linkage)) + " in " +
                  folders[0] + " but " + std::string(linkageWord(linkage.value)) + " in " +
                  folders[k] + ": run flutter build ios-framework again");
      }
      framework.linkage = linkage.value;
    }
    output.frameworks.push_back(std::move(framework));
  }
  // Reached with existing folders too, when they hold no bundle in common.
  if (output.frameworks.empty()) log.fatal(noOutput);
  return output;
}

}  // namespace fcl
