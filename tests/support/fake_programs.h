// A scratch folder for one test, in the temporary folder, and fake dialog
// programs in it: small shell scripts that stand in for osascript, zenity or
// kdialog when the folder is the whole search path.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fcl::testing {

class ProgramFolder {
 public:
  ProgramFolder() {
    std::string pattern = ::testing::TempDir();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "fcl-prompts-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
    EXPECT_FALSE(path_.empty()) << "cannot make a scratch folder from " << pattern;
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
  ~ProgramFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    std::ofstream(file(name), std::ios::binary) << content;
    ::chmod(file(name).c_str(), mode);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool exists(const std::string& name) const { return ::access(file(name).c_str(), F_OK) == 0; }

  // A program `name` that records its arguments (each followed by a NUL byte)
  // in "<name>.args" and its standard input in "<name>.stdin", then runs `body`.
  void fakeProgram(const std::string& name, const std::string& body) const {
    write(name,
          "#!/bin/sh\n"
          "printf '%s\\000' \"$@\" > '" +
              file(name + ".args") +
              "'\n"
              "cat > '" +
              file(name + ".stdin") + "'\n" + body + "\n",
          0755);
  }

 private:
  std::string path_;
};

// The recorded arguments, split at their NUL bytes.
inline std::vector<std::string> splitArguments(const std::string& recorded) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = recorded.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(recorded.substr(start, end - start));
  }
  return args;
}

}  // namespace fcl::testing
