// A result next to its error text, the way every operation that can fail
// reports: no exceptions, and the stage that meets the error makes its stop.
#pragma once

#include <string>

namespace fcl {

// A result next to its error text; the error is empty on success and otherwise a
// complete text such as "read p/x: no such file or directory".
template <class T>
struct [[nodiscard]] Result {
  T value{};
  std::string error;
  bool ok() const { return error.empty(); }
};

}  // namespace fcl
