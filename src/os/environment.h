// The process's environment variables, as the dialogs read them.
#pragma once

#include <optional>
#include <string>

namespace fcl {

struct Environment {
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set (set and empty is "").
  virtual std::optional<std::string> value(const char* name) = 0;
};

}  // namespace fcl
