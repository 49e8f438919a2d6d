// A result next to its error text, the way every operation that can fail
// reports: no exceptions, and the stage that meets the error makes its stop.
#pragma once

#include <string>

namespace fcl {

// A result next to its error text; the error is empty on success and otherwise a
// complete text such as "read p/x: no such file or directory". `code` is the
// errno value behind a failure, where a system call failed, else 0.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  std::string error;
  int code = 0;
  bool ok() const { return error.empty(); }
};

// The result of an operation that gives nothing but success or its failure.
struct Done {};
using Status = Result<Done>;

}  // namespace fcl
