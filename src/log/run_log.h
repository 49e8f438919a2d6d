// The run log: one file at a fixed path, emptied at start-up, one timestamped
// line per event, each line written whole in one write with nothing buffered.
#pragma once

#include <string>
#include <string_view>

#include "os/system.h"

namespace fcl {

inline constexpr const char* kLogPath = "/tmp/flutter_tool_log.txt";

class RunLog {
 public:
  // Creates or empties the log and writes "🚀 Tool started". When the log cannot
  // be created, writes "❌ Cannot create log file: <error>" to standard output and
  // ends the process with status 1.
  static RunLog open(FileSystem& fs, Clock& clock, Process& process, StandardOutput& out,
                     const std::string& path = kLogPath);

  // "<header><message>\n" or "<header><message> <value>\n", the texts with the
  // escapes of appendEscaped, so the entry stays one line; a failed write is ignored.
  void info(std::string_view message);
  void info(std::string_view message, std::string_view value);
  // info's line, also written to standard error in a command-line run, as a
  // fatal line is (see echoFatalLines).
  void warning(std::string_view message, std::string_view value);
  // "<header><message><error>\n", escaped as info's texts except for one line
  // feed that ends the whole text, which is its line end; then exit status 1.
  // Never returns.
  [[noreturn]] void fatal(std::string_view message, std::string_view error = {});
  // The fatal line "❌ Ran out of memory. Exiting.", put together in a fixed
  // buffer so that writing it needs no memory from the heap; then exit status 1.
  [[noreturn]] void fatalOutOfMemory();
  // From now on a fatal line's text also goes to `err`, after the log line, as
  // "flutter-cocos-link: <text>\n" in one write (a run from a command line).
  void echoFatalLines(StandardOutput& err) { echo_ = &err; }

 private:
  RunLog(FileSystem& fs, Clock& clock, Process& process, FileHandle file)
      : fs_(fs), clock_(clock), process_(process), file_(file) {}
  void writeLine(std::string& line);
  std::string header();

  FileSystem& fs_;
  Clock& clock_;
  Process& process_;
  FileHandle file_;
  StandardOutput* echo_ = nullptr;
};

// "YYYY/MM/DD HH:MM:SS " for the given local time.
std::string logHeader(const LocalTime& t);

}  // namespace fcl
