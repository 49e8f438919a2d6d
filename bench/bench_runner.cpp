// Runs the whole-process benchmarks side by side with their yardsticks and
// prints one table: each target, what was measured, the yardstick, the ratio
// and the ratio (or time) aimed at. The inputs are prepared by bench/run_all.sh.
//
//   fcl_bench_runner SCRATCH [RUNS [DISK_FOLDER]]
//
// SCRATCH holds project.pbxproj (50 MB, OpenStep text), project-apps.pbxproj
// (the same size, two application targets, for --embed), project.xml and
// project.bplist (the same tree in the other forms), project-1mb.pbxproj, the
// workspace ws/ (the tool beside flutter_module/, with a stand-in for its
// build/ios/framework, and game/.../Game.xcodeproj)
// and the discovery tree tree/ with the tool in its root. Every run is a fresh
// process; a project file is copied into the workspace before each run,
// outside the timing. Times are medians; memory is the peak resident set of
// the child, from wait4.
//
// The rows of the save in one pass (fcl_save_pass beside this program, and
// project-targets.pbxproj, project-random-ids.pbxproj and
// project-crafted-ids.pbxproj in SCRATCH) write into $FCL_BENCH_TMPFS
// (/dev/shm/fcl-bench by default), a file system in memory, and compare the
// minimums of interleaved runs: on a shared machine, other work only adds
// time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogPath = "/tmp/flutter_tool_log.txt";
constexpr const char* kProjectInWorkspace =
    "game/build/jsb-default/proj.ios_mac/Game.xcodeproj/project.pbxproj";

struct Sample {
  double seconds = 0;
  double peakMb = 0;
  int status = -1;
};

struct Command {
  std::vector<std::string> argv;
  std::string folder;     // working folder of the child
  std::string freshFrom;  // copied to freshTo before the run, when set
  std::string freshTo;
};

Sample runOnce(const Command& c) {
  if (!c.freshFrom.empty()) {
    fs::copy_file(c.freshFrom, c.freshTo, fs::copy_options::overwrite_existing);
  }
  std::vector<char*> argv;
  for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(c.folder.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Sample s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Pair {
  double measured = 0;   // median seconds
  double yardstick = 0;  // median seconds
  double peakMb = 0;     // largest peak of the measured runs
  int status = 0;        // exit status of the last measured run
};

// The same with the minimum of each command's times.
Pair fastestSideBySide(const Command& measured, const Command& yardstick, int runs) {
  (void)runOnce(yardstick);
  (void)runOnce(measured);
  Pair p{1e9, 1e9, 0, 0};
  for (int k = 0; k < runs; ++k) {
    const Sample b = runOnce(yardstick);
    const Sample a = runOnce(measured);
    p.yardstick = std::min(p.yardstick, b.seconds);
    p.measured = std::min(p.measured, a.seconds);
    p.peakMb = std::max(p.peakMb, a.peakMb);
    p.status = std::max(p.status, std::max(a.status, b.status));
  }
  return p;
}

// Alternates the two commands so both see the same machine load.
Pair sideBySide(const Command& measured, const Command& yardstick, int runs) {
  (void)runOnce(yardstick);  // warm the page cache and the binaries
  (void)runOnce(measured);
  std::vector<double> a, b;
  Pair p;
  for (int k = 0; k < runs; ++k) {
    b.push_back(runOnce(yardstick).seconds);
    Sample s = runOnce(measured);
    a.push_back(s.seconds);
    p.peakMb = std::max(p.peakMb, s.peakMb);
    p.status = s.status;
  }
  p.measured = median(a);
  p.yardstick = median(b);
  return p;
}

std::string lastLogLine() {
  std::ifstream in(kLogPath);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

void row(const char* target, const std::string& measured, const std::string& yardstick,
         double ratio, const char* aim) {
  char r[32];
  std::snprintf(r, sizeof r, "%.2f", ratio);
  std::printf("%-40s %12s %14s %7s   %s\n", target, measured.c_str(), yardstick.c_str(), r, aim);
}

std::string seconds(double s) {
  char text[32];
  if (s < 0.1) std::snprintf(text, sizeof text, "%.1f ms", s * 1000);
  else std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

std::string megabytes(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

double fileMb(const std::string& path) {
  return static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}

// A whole run of the tool on `input` against the yardstick on the same file.
// Returns false (after printing why) when the tool did not succeed.
bool projectRun(const std::string& scratch, const std::string& input, int runs, Pair& p) {
  const std::string ws = scratch + "/ws";
  Command tool{{ws + "/flutter-cocos-link"}, ws, input, ws + "/" + kProjectInWorkspace};
  const std::string yardFile = scratch + "/yardstick-input";
  Command yard{{scratch + "/read_write_yardstick", yardFile}, scratch, input, yardFile};
  Sample probe = runOnce(tool);
  if (probe.status != 0) {
    std::string last = lastLogLine();
    bool parse = last.find("Failed to parse plist") != std::string::npos;
    std::printf("%-40s %s\n", "", parse ? "reader not available" : ("failed: " + last).c_str());
    if (parse) std::printf("%-40s (%s)\n", "", last.c_str() + std::min<std::size_t>(20, last.size()));
    return false;
  }
  p = sideBySide(tool, yard, runs);
  return true;
}

// The tool on `input` with "--format xcode" against the same tool writing XML.
// Returns false (after printing why) when the tool refuses the flag or does
// not write Xcode's layout with it.
bool xcodeRun(const std::string& scratch, const std::string& input, int runs, Pair& p) {
  const std::string ws = scratch + "/ws";
  const std::string project = ws + "/" + kProjectInWorkspace;
  Command xcode{{ws + "/flutter-cocos-link", "--format", "xcode"}, ws, input, project};
  Command xml{{ws + "/flutter-cocos-link"}, ws, input, project};
  Sample probe = runOnce(xcode);
  if (probe.status != 0) {
    std::printf("%-40s skipped: the tool refuses --format xcode (exit status %d)\n", "",
                probe.status);
    return false;
  }
  std::ifstream written(project, std::ios::binary);
  std::string head(13, '\0');
  written.read(head.data(), 13);
  if (head != "// !$*UTF8*$!") {
    std::printf("%-40s skipped: with --format xcode the tool still wrote another form\n", "");
    return false;
  }
  p = sideBySide(xcode, xml, runs);
  return true;
}

// What flushing a file of `bytes` bytes to stable storage costs in `folder`:
// the save's one extra cost on a real disk (the new file's flush and the
// folder's), timed apart from the runs, which go to a memory file system.
// Median of `runs` flushes of freshly written files.
double flushSeconds(const std::string& folder, std::uintmax_t bytes, int runs) {
  const std::string path = folder + "/fcl-flush-probe";
  const std::string block(1 << 20, 'x');
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return -1;
    for (std::uintmax_t left = bytes; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
      left -= n;
    }
    const auto start = Clock::now();
    ::fsync(fd);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    ::close(fd);
    ::unlink(path.c_str());
  }
  return median(times);
}

// fcl_save_pass in `measuredForm` on `measuredInput` against `yardForm` on
// `yardInput`, each writing a new file on the file system in memory.
bool savePassRun(const std::string& self, const std::string& measuredForm,
                 const std::string& measuredInput, const std::string& yardForm,
                 const std::string& yardInput, int runs, Pair& p) {
  const char* fromEnv = std::getenv("FCL_BENCH_TMPFS");
  const std::string out = fromEnv != nullptr ? fromEnv : "/dev/shm/fcl-bench";
  fs::create_directories(out);
  // The children run in `out`: the program's path must not be relative.
  const std::string tool = (fs::absolute(self).parent_path() / "fcl_save_pass").string();
  Command measured{{tool, measuredForm, measuredInput, out + "/measured"}, out, {}, {}};
  Command yard{{tool, yardForm, yardInput, out + "/yardstick"}, out, {}, {}};
  p = fastestSideBySide(measured, yard, runs);
  if (p.status != 0) {
    std::printf("%-40s failed: fcl_save_pass exit status %d\n", "", p.status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fcl_bench_runner SCRATCH [RUNS [DISK_FOLDER]]\n");
    return 2;
  }
  const std::string scratch = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string text50 = scratch + "/project.pbxproj";
  const std::string xml50 = scratch + "/project.xml";
  const std::string bin50 = scratch + "/project.bplist";
  const std::string text1 = scratch + "/project-1mb.pbxproj";

  std::printf("median of %d runs, side by side; yardstick: read the file whole, write it back "
              "in 4 KB writes\n\n", runs);
  std::printf("%-40s %12s %14s %7s   %s\n", "target", "measured", "yardstick", "ratio", "aim");

  Pair text;
  std::printf("1. OpenStep text -> XML, %.1f MB\n", fileMb(text50));
  if (projectRun(scratch, text50, runs, text)) {
    row("   whole run", seconds(text.measured), seconds(text.yardstick),
        text.measured / text.yardstick, "<= 3.0 (stretch 1.5)");
    std::printf("2. peak memory of that run\n");
    row("   peak resident set / file size", megabytes(text.peakMb), megabytes(fileMb(text50)),
        text.peakMb / fileMb(text50), "<= 3.0");
  }

  std::printf("3. binary -> XML, %.1f MB\n", fileMb(bin50));
  Pair bin;
  if (projectRun(scratch, bin50, runs, bin)) {
    row("   whole run", seconds(bin.measured), seconds(bin.yardstick),
        bin.measured / bin.yardstick, "<= 0.55 s");
  }
  std::printf("   XML -> XML (the tool's own output), %.1f MB\n", fileMb(xml50));
  Pair xml;
  if (projectRun(scratch, xml50, runs, xml)) {
    row("   whole run", seconds(xml.measured), seconds(xml.yardstick),
        xml.measured / xml.yardstick, "<= 3.0");
  }

  std::printf("4. discovery, both searches, against one find\n");
  const std::string tree = scratch + "/tree";
  Command walk{{tree + "/flutter-cocos-link"}, tree, {}, {}};
  Command find{{"find", tree, "-name", "*pubspec.yaml"}, scratch, {}, {}};
  Pair discovery = sideBySide(walk, find, runs);
  row("   whole run (tool in the tree's root)", seconds(discovery.measured),
      seconds(discovery.yardstick), discovery.measured / discovery.yardstick, "<= 0.6");

  std::printf("5. 1 MB project, %.2f MB\n", fileMb(text1));
  Pair small;
  if (projectRun(scratch, text1, runs * 4, small)) {
    row("   whole run", seconds(small.measured), seconds(small.yardstick),
        small.measured / small.yardstick, "<= 40 ms");
  }

  std::printf("6. OpenStep text -> Xcode's layout (--format xcode), %.1f MB, against the XML run\n",
              fileMb(text50));
  Pair layout;
  if (xcodeRun(scratch, text50, runs, layout)) {
    row("   whole run", seconds(layout.measured), seconds(layout.yardstick),
        layout.measured / layout.yardstick, "<= 1.5");
    row("   peak resident set / file size", megabytes(layout.peakMb), megabytes(fileMb(text50)),
        layout.peakMb / fileMb(text50), "<= 3.0");
  }

  // --embed wires every iOS application target: a project of two, as a game
  // has, beside the same run without it.
  const std::string apps = scratch + "/project-apps.pbxproj";
  std::printf(
      "6b. --embed (link and embed Flutter's frameworks), %.1f MB, 2 app targets, against the run "
      "without it\n",
      fileMb(apps));
  {
    const std::string ws = scratch + "/ws";
    const std::string project = ws + "/" + kProjectInWorkspace;
    Command embed{{ws + "/flutter-cocos-link", "--embed"}, ws, apps, project};
    Command plain{{ws + "/flutter-cocos-link"}, ws, apps, project};
    const Sample probe = runOnce(embed);
    if (probe.status != 0) {
      std::printf("%-40s skipped: the tool refuses --embed here (exit status %d: %s)\n", "",
                  probe.status, lastLogLine().c_str());
    } else {
      const Pair p = sideBySide(embed, plain, runs);
      row("   whole run", seconds(p.measured), seconds(p.yardstick), p.measured / p.yardstick,
          "<= 1.1");
    }
  }

  // The save as it is made on the normal path: one pass straight into a new
  // file, no length worked out first; minimums of interleaved runs.
  const int savePassRuns = std::max(runs, 7);
  const struct {
    const char* title;
    std::string file;
  } shapes[] = {{"modules", text50}, {"targets", scratch + "/project-targets.pbxproj"}};
  for (const auto& shape : shapes) {
    std::printf("7. one pass into a new file in memory, Xcode's layout against XML, %s shape, "
                "%.1f MB (fastest of %d)\n", shape.title, fileMb(shape.file), savePassRuns);
    Pair pass;
    if (!savePassRun(argv[0], "xcode", shape.file, "xml", shape.file, savePassRuns, pass)) continue;
    row("   load, patch and write", seconds(pass.measured), seconds(pass.yardstick),
        pass.measured / pass.yardstick, "<= 1.5");
    row("   peak resident set / file size", megabytes(pass.peakMb), megabytes(fileMb(shape.file)),
        pass.peakMb / fileMb(shape.file), "<= 3.0");
  }

  const std::string crafted = scratch + "/project-crafted-ids.pbxproj";
  const std::string random = scratch + "/project-random-ids.pbxproj";
  std::printf("8. identifiers crafted to share one hash, against random ones, Xcode's layout, "
              "%.1f MB (fastest of %d)\n", fileMb(crafted), savePassRuns);
  Pair ids;
  if (savePassRun(argv[0], "xcode", crafted, "xcode", random, savePassRuns, ids)) {
    row("   load, patch and write", seconds(ids.measured), seconds(ids.yardstick),
        ids.measured / ids.yardstick, "<= 1.1");
  }

  // The runs above write to the scratch folder; the flushes that the save
  // adds on a disk are timed apart, in FCL_BENCH_DISK when it is set.
  if (argc > 3) {
    const std::string disk = argv[3];
    const std::uintmax_t size = fs::exists(xml50) ? fs::file_size(xml50) : fs::file_size(text50);
    std::printf("9. the save's flushes on the disk of %s (file and folder), a %.1f MB file\n",
                disk.c_str(), static_cast<double>(size) / (1024.0 * 1024.0));
    const double flush = flushSeconds(disk, size, runs);
    if (flush < 0) std::printf("%-40s cannot write there\n", "");
    else row("   flush", seconds(flush), "-", 0, "(the disk's cost, apart from the runs)");
  }
  return 0;
}
