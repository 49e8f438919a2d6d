// Reads a property list in any form and writes it as XML to standard output;
// used to make the XML seeds of the fuzz corpora.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "plist/plist_reader.h"
#include "plist/xml_writer.h"

namespace {
struct StdoutSink final : fcl::ByteSink {
  std::string write(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return {};
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plist_convert FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fcl::Arena arena;
  auto result = fcl::readPropertyList(bytes, arena);
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  StdoutSink sink;
  return fcl::writeXmlPlist(sink, result.value).empty() ? 0 : 1;
}
