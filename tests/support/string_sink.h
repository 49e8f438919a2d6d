// A writer's sink that keeps every byte it is given.
#pragma once

#include <string>
#include <string_view>

#include "plist/piece_output.h"

namespace fcl::testing {

struct StringSink final : ByteSink {
  std::string text;
  std::string write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
};

}  // namespace fcl::testing
