// A terminal to ask on, reached by its device path (the controlling terminal
// is /dev/tty): opened for one question, written to, and read from one byte
// at a time so that nothing after the answer is taken from it.
#pragma once

#include <string>
#include <string_view>

#include "os/result.h"
#include "os/system.h"

namespace fcl {

struct Terminal {
  virtual ~Terminal() = default;
  // Opens the device for reading and writing, never as the process's
  // controlling terminal; error: the system's description of the failure.
  virtual Result<FileHandle> open(const std::string& path) = 0;
  // Writes all bytes; "" or the system's description.
  virtual std::string write(FileHandle terminal, std::string_view bytes) = 0;
  // Reads one byte into *c: true, or false at the end of input; error: the
  // system's description.
  virtual Result<bool> readByte(FileHandle terminal, char* c) = 0;
  virtual void close(FileHandle terminal) = 0;
};

}  // namespace fcl
