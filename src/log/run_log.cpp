#include "log/run_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/line_escape.h"

namespace fcl {

std::string logHeader(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

RunLog RunLog::open(FileSystem& fs, Clock& clock, Process& process, StandardOutput& out,
                    const std::string& path) {
  Result<FileHandle> created = fs.createLog(path);
  if (!created.ok()) {
    out.write("❌ Cannot create log file: " + created.error + "\n");
    process.exit(1);
  }
  const FileHandle file = created.value;
  RunLog log(fs, clock, process, file);
  log.info("🚀 Tool started");
  return log;
}

std::string RunLog::header() { return logHeader(clock_.now()); }

void RunLog::writeLine(std::string& line) {
  // One write per line; a failure is deliberately ignored.
  (void)fs_.write(file_, line);
}

void RunLog::info(std::string_view message) {
  std::string line = header();
  appendEscaped(line, message);
  line += '\n';
  writeLine(line);
}

void RunLog::info(std::string_view message, std::string_view value) {
  std::string line = header();
  appendEscaped(line, message);
  line += ' ';
  appendEscaped(line, value);
  line += '\n';
  writeLine(line);
}

namespace {

constexpr std::string_view kEchoPrefix = "flutter-cocos-link: ";

}  // namespace

void RunLog::warning(std::string_view message, std::string_view value) {
  info(message, value);
  if (echo_ == nullptr) return;
  std::string echo(kEchoPrefix);
  appendEscaped(echo, message);
  echo += ' ';
  appendEscaped(echo, value);
  echo += '\n';
  echo_->write(echo);
}

void RunLog::fatal(std::string_view message, std::string_view error) {
  std::string line = header();
  const std::size_t textStart = line.size();
  // A text that ends with a line feed keeps that one as the line's end.
  std::string_view& last = error.empty() ? message : error;
  if (last.ends_with('\n')) last.remove_suffix(1);
  appendEscaped(line, message);
  appendEscaped(line, error);
  line += '\n';
  writeLine(line);
  if (echo_ != nullptr) {
    line.replace(0, textStart, kEchoPrefix);
    echo_->write(line);
  }
  process_.exit(1);
  std::abort();  // exit never returns; this keeps the promise visible to the compiler
}

void RunLog::fatalOutOfMemory() {
  static constexpr char kMessage[] = "❌ Ran out of memory. Exiting.\n";
  const LocalTime t = clock_.now();
  char line[128];
  const int length =
      std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:%02d %s", t.year, t.month, t.day,
                    t.hour, t.minute, t.second, kMessage);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
    try {
      (void)fs_.write(file_, std::string_view(line, static_cast<std::size_t>(length)));
    } catch (const std::bad_alloc&) {
      // Only the description of a failed write can need memory; the line is
      // out or it is not.
    }
  }
  if (echo_ != nullptr) {
    // The same text behind the program's name, again in the fixed buffer.
    char echo[128];
    const std::size_t size = kEchoPrefix.size() + sizeof kMessage - 1;
    static_assert(kEchoPrefix.size() + sizeof kMessage - 1 <= sizeof echo);
    std::memcpy(echo, kEchoPrefix.data(), kEchoPrefix.size());
    std::memcpy(echo + kEchoPrefix.size(), kMessage, sizeof kMessage - 1);
    echo_->write(std::string_view(echo, size));
  }
  process_.exit(1);
  std::abort();
}

}  // namespace fcl
