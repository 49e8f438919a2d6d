// Xcode's layout of a project whose identifiers were crafted to collide in
// the layout's hash tables, against the same project with ordinary ones.
// Each project holds 80,000 file references, a build file for each, one
// group and one phase that list them all (160,000 identifiers); a run makes
// the layout and writes it to a sink that only counts.
//
// Identifiers: "random_hex" (24 hex digits, as Xcode makes them);
// "crafted_hex", whose halves combine to one number as high ^ (low << 17);
// "random_text" (16 bytes that are no hex identifier); "crafted_text", 16
// bytes that all give one value of this standard library's std::hash (its
// 64-bit Murmur-style hash of the bytes: the second 8-byte block undoes what
// the first did to the state). Where std::hash is another function, that row
// is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist.h"
#include "project/xcode_writer.h"

namespace fcl {
namespace {

constexpr std::size_t kFiles = 80'000;

struct CountingSink final : ByteSink {
  std::uint64_t total = 0;
  std::string write(std::string_view bytes) override {
    total += bytes.size();
    return {};
  }
};

std::string hex24(std::uint64_t high, std::uint32_t low) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id(24, '0');
  for (int k = 0; k < 16; ++k) id[15 - k] = kDigits[(high >> (4 * k)) & 15];
  for (int k = 0; k < 8; ++k) id[23 - k] = kDigits[(low >> (4 * k)) & 15];
  return id;
}

// The block step and its inverse of a 64-bit Murmur-style hash of bytes, as
// libstdc++'s std::hash for strings is made.
constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
std::uint64_t shiftMix(std::uint64_t v) { return v ^ (v >> 47); }
std::uint64_t inverseOfMul() {
  std::uint64_t inverse = kMul;  // Newton's iteration doubles the correct bits each step
  for (int k = 0; k < 5; ++k) inverse *= 2 - kMul * inverse;
  return inverse;
}
std::uint64_t block(std::uint64_t data) { return shiftMix(data * kMul) * kMul; }
std::uint64_t unblock(std::uint64_t mixed) {
  const std::uint64_t inverse = inverseOfMul();
  return shiftMix(mixed * inverse) * inverse;  // shiftMix by 47 undoes itself
}
std::uint64_t load8(const std::string& s, std::size_t at) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}
std::string store8(std::uint64_t v) {
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[k] = static_cast<char>((v >> (8 * k)) & 255);
  return s;
}

// 16-byte keys whose hash state after both blocks is one fixed value.
std::vector<std::string> craftedTextIds(std::size_t count) {
  constexpr std::uint64_t kSeed = 0xc70f6907;
  constexpr std::uint64_t kTarget = 0x0123456789abcdefULL;
  const std::uint64_t start = kSeed ^ (16 * kMul);
  std::vector<std::string> ids;
  for (std::uint64_t k = 0; ids.size() < count; ++k) {
    // 8 bytes, distinct, in no particular order (7919 is prime to 9,000,000).
    std::string first = std::to_string(1'000'000 + (k * 7919) % 9'000'000);
    first.insert(first.begin(), 'o');
    const std::uint64_t state = (start ^ block(load8(first, 0))) * kMul;
    // (state ^ block(second)) * kMul must be kTarget.
    const std::uint64_t second = unblock(state ^ (kTarget * inverseOfMul()));
    ids.push_back(first + store8(second));
  }
  return ids;
}

std::vector<std::string> makeIds(std::string_view kind, std::size_t count) {
  std::mt19937_64 random(42);
  std::vector<std::string> ids;
  if (kind == "crafted_text") return craftedTextIds(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (kind == "random_hex") {
      ids.push_back(hex24(random(), static_cast<std::uint32_t>(random())));
    } else if (kind == "crafted_hex") {
      const auto low = static_cast<std::uint32_t>((k + 1) * 2654435761u);
      ids.push_back(hex24(0x5EED5EED5EED5EEDULL ^ (std::uint64_t{low} << 17), low));
    } else {
      std::string id = std::to_string(random() % 9'000'000'000'000ULL + 1'000'000'000'000ULL);
      id.insert(0, "obj");
      ids.push_back(id);
    }
  }
  return ids;
}

struct Project {
  Arena arena;
  PlistValue root;
};

void makeProject(Project& p, const std::vector<std::string>& ids) {
  Arena& arena = p.arena;
  auto str = [&](std::string_view s) { return PlistValue::string(arena.copy(s)); };
  auto dict = [&](std::vector<PlistEntry> entries) {
    return PlistValue::dict(makeDict(arena, entries));
  };
  std::vector<PlistEntry> objects;
  std::vector<PlistValue> files, builds;
  for (std::size_t k = 0; k < kFiles; ++k) {
    const std::string_view file = arena.copy(ids[2 * k]);
    const std::string_view build = arena.copy(ids[2 * k + 1]);
    objects.push_back({file, dict({{"isa", str("PBXFileReference")},
                                   {"path", str(std::to_string(k) + ".m")},
                                   {"sourceTree", str("<group>")}})});
    objects.push_back({build, dict({{"isa", str("PBXBuildFile")}, {"fileRef", str(file)}})});
    files.push_back(PlistValue::string(file));
    builds.push_back(PlistValue::string(build));
  }
  objects.push_back({"GROUP", dict({{"isa", str("PBXGroup")},
                                    {"children", PlistValue::array(makeArray(arena, files))}})});
  objects.push_back(
      {"PHASE", dict({{"isa", str("PBXSourcesBuildPhase")},
                      {"files", PlistValue::array(makeArray(arena, builds))}})});
  p.root = dict({{"objectVersion", str("77")}, {"objects", dict(objects)}});
}

void BM_XcodeLayoutIdentifiers(benchmark::State& state, std::string_view kind) {
  const std::vector<std::string> ids = makeIds(kind, 2 * kFiles);
  if (kind == "crafted_text" &&
      std::hash<std::string_view>{}(ids[0]) != std::hash<std::string_view>{}(ids[1])) {
    state.SkipWithError("std::hash here is not the function the keys were crafted for");
    return;
  }
  Project project;
  makeProject(project, ids);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    const XcodeProjectText text(project.root, "P");
    if (std::string error = text.write(sink); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    bytes = sink.total;
  }
  state.counters["output_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK_CAPTURE(BM_XcodeLayoutIdentifiers, random_hex, "random_hex")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_XcodeLayoutIdentifiers, crafted_hex, "crafted_hex")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_XcodeLayoutIdentifiers, random_text, "random_text")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_XcodeLayoutIdentifiers, crafted_text, "crafted_text")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace fcl
