// Arbitrary bytes through the real form detection and every reader. Any crash,
// sanitizer report, leak, timeout or memory blow-up is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/plist_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fcl::Arena arena;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = fcl::readPropertyList(bytes, arena);
  if (!result.ok() && result.error.rfind("plist: ", 0) != 0) __builtin_trap();
  return 0;
}
