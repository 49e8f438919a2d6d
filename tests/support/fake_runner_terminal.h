// In-memory fakes of the program runner, the terminal and the environment that
// the dialogs go through: they record what was started, written and asked for,
// and answer with what the test set.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/command_runner.h"
#include "os/environment.h"
#include "os/terminal.h"

namespace fcl::testing {

struct FakeCommandRunner final : CommandRunner {
  struct Call {
    std::string program;
    std::vector<std::string> args;
    std::string stdinText;
  };
  std::map<std::string, std::string> found;  // program name -> the path `find` gives
  RunOutcome outcome;                        // what every run gives
  std::vector<Call> calls;

  RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                 std::string_view stdinText) override {
    calls.push_back({program, args, std::string(stdinText)});
    return outcome;
  }
  std::string find(std::string_view name) override {
    auto it = found.find(std::string(name));
    return it == found.end() ? std::string() : it->second;
  }
};

// One device: `input` is read byte by byte across openings, then the end of
// input (or `readError`, when set).
struct FakeTerminal final : Terminal {
  std::string input;
  std::string openError;   // every open fails with this description
  std::string writeError;  // every write fails with this description
  std::string readError;   // reading past the input fails with this description
  std::string shown;       // everything written
  std::vector<std::string> openedPaths;
  int openNow = 0;  // opened and not yet closed
  std::size_t readAt = 0;

  Result<FileHandle> open(const std::string& path) override {
    openedPaths.push_back(path);
    if (!openError.empty()) return {kNoFile, openError};
    ++openNow;
    return {7, {}};
  }
  std::string write(FileHandle, std::string_view bytes) override {
    if (!writeError.empty()) return writeError;
    shown.append(bytes);
    return {};
  }
  Result<bool> readByte(FileHandle, char* c) override {
    if (readAt < input.size()) {
      *c = input[readAt++];
      return {true, {}};
    }
    return {false, readError};
  }
  void close(FileHandle) override { --openNow; }
};

struct FakeEnvironment final : Environment {
  std::map<std::string, std::string> variables;
  std::optional<std::string> value(const char* name) override {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace fcl::testing
