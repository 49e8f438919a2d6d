// Starting a helper program (a dialog runner) with arguments and input text,
// and collecting how it ended and what it wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fcl {

// How one run of a program went. When the program could not be started,
// `startError` says why and the other fields are empty.
struct RunOutcome {
  std::string startError;
  bool signaled = false;  // ended by a signal rather than by exiting
  int code = 0;           // the exit status, the signal number when signaled, or -1
                          // when the system could not tell how the program ended
  std::string out;        // everything written to standard output
  std::string err;        // everything written to the error output
  bool started() const { return startError.empty(); }
};

struct CommandRunner {
  virtual ~CommandRunner() = default;
  // Runs `program` with `args` (not including the program name), hands it
  // `stdinText` on standard input and waits, without a time limit, until it has
  // ended. A program name without "/" is looked up on the search path.
  virtual RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                         std::string_view stdinText) = 0;
  // The path `run` would start for a program name without "/"; "" when the
  // search path has none.
  virtual std::string find(std::string_view name) = 0;
};

// The full path of the first executable regular file called `name` in the
// folders of `searchPath` (":"-separated, empty elements skipped); "" if none.
std::string findProgram(std::string_view name, std::string_view searchPath);

// How a started run ended: "exit status 2", "killed by signal 9 (SIGKILL)".
std::string describeEnd(const RunOutcome& outcome);

// The real runner on POSIX systems: no shell, the arguments as the argument
// vector, standard input, output and error output each through a pipe of its
// own, so the child never sees the tool's own standard streams.
class PosixCommandRunner final : public CommandRunner {
 public:
  explicit PosixCommandRunner(std::string searchPath) : searchPath_(std::move(searchPath)) {}
  RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                 std::string_view stdinText) override;
  std::string find(std::string_view name) override { return findProgram(name, searchPath_); }

 private:
  std::string searchPath_;
};

}  // namespace fcl
