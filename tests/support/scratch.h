// A scratch folder for tests that touch the real file system: created fresh
// under the test's working folder (the build tree), removed afterwards.
// Tests run as parallel processes, so nothing here may remove or resolve a
// folder that another test's scratch folder hangs under.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fcl::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = base() + name + "." + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // Give back search permission anywhere a test took it away, then remove.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

  // The prefix of every scratch folder's path: a "scratch" folder in the
  // build tree, which stays once made, unless the build tree lies in /tmp.
  // End-to-end runs get a private /tmp of their own, which would hide a
  // scratch folder there, so those go straight into /var/tmp instead.
  static std::string base() {
    std::string cwd = std::filesystem::current_path().string();
    if (cwd.rfind("/tmp/", 0) == 0 && std::filesystem::is_directory("/var/tmp")) {
      return "/var/tmp/flutter-cocos-link-test.";
    }
    return cwd + "/scratch/";
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file, creating the folders above it.
  std::string write(const std::string& rel, const std::string& content = {}) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  std::string mkdir(const std::string& rel) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(full);
    return full;
  }

 private:
  std::string path_;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fcl::testing
