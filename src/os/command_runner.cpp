#include "os/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/system.h"

extern char** environ;

namespace fcl {

namespace {

// Owns one file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends close on exec and lie above the three standard descriptors,
// so that placing a child's end onto 0, 1 or 2 never clobbers another end, even
// when the tool was started with one of its standard streams closed.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int raw[2];
#if defined(__linux__)
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
#else
  if (::pipe(raw) != 0) return false;
  ::fcntl(raw[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(raw[1], F_SETFD, FD_CLOEXEC);
#endif
  readEnd.reset(raw[0]);
  writeEnd.reset(raw[1]);
  for (UniqueFd* end : {&readEnd, &writeEnd}) {
    if (end->get() >= 3) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    end->reset(moved);
  }
  return true;
}

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Sets one signal's handling for as long as a run lasts and then puts the old
// handling back. SIGPIPE is ignored, so that a child that exits without reading
// its input makes the write fail with EPIPE instead of ending the tool; SIGCHLD
// gets its default, since an ignored SIGCHLD (inherited from whoever started
// the tool) would have the system reap the child before its status is read.
class SignalHandlingDuringRun {
 public:
  SignalHandlingDuringRun(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction during {};
    during.sa_handler = handler;
    sigemptyset(&during.sa_mask);
    ::sigaction(signal_, &during, &saved_);
  }
  SignalHandlingDuringRun(const SignalHandlingDuringRun&) = delete;
  SignalHandlingDuringRun& operator=(const SignalHandlingDuringRun&) = delete;
  ~SignalHandlingDuringRun() { ::sigaction(signal_, &saved_, nullptr); }

 private:
  int signal_;
  struct sigaction saved_ {};
};

// Starting attributes: default SIGPIPE handling and no blocked signals in the
// child whatever the tool has set, and on macOS every descriptor not placed by
// the file actions closed.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    flags = static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
#endif
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child's standard streams onto its pipe ends; with glibc, every other
// descriptor closed as well, which also covers descriptors some library opened
// without close-on-exec.
class SpawnFileActions {
 public:
  SpawnFileActions(int in, int out, int err) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_adddup2(&actions_, in, 0);
    ::posix_spawn_file_actions_adddup2(&actions_, out, 1);
    ::posix_spawn_file_actions_adddup2(&actions_, err, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Appends what is readable now, at most `limit` bytes; false once the pipe is
// at its end or broken.
bool drain(int fd, std::string& sink, std::size_t limit = SIZE_MAX) {
  char buffer[65536];
  std::size_t taken = 0;
  for (;;) {
    if (taken >= limit) return true;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      sink.append(buffer, static_cast<std::size_t>(got));
      taken += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Writes what fits now; false once everything is written or the reader is gone.
bool feed(int fd, std::string_view text, std::size_t& written) {
  while (written < text.size()) {
    ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put < 0 && errno == EAGAIN;
  }
  return false;
}

// Whether the child has ended, its status then in `status`. A child that can
// no longer be waited for counts as ended, with status -1.
bool reaped(pid_t pid, int& status) {
  for (;;) {
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) return true;
    if (waited == 0) return false;
    if (errno == EINTR) continue;
    status = -1;
    return true;
  }
}

// How often the exchange looks whether the child has ended while its pipes
// stay open.
constexpr int kEndCheckMilliseconds = 100;
// What is still read after the child's end: what it wrote last, though not an
// endless stream from something it left running.
constexpr std::size_t kAfterEndLimit = std::size_t{16} << 20;

// Feeds the input and collects both outputs at once, so a child that writes
// much to one stream before reading its input or touching the other stream
// never blocks on a full pipe. Ends when the child has ended and its outputs
// are read: at the end of both pipes, or, when something the child left running
// holds them open, with what they hold at the child's end.
int exchange(pid_t pid, UniqueFd& in, UniqueFd& out, UniqueFd& err, std::string_view stdinText,
             RunOutcome& outcome) {
  std::size_t written = 0;
  if (stdinText.empty()) in.reset();
  int status = 0;
  bool ended = false;
  while (!ended && (out.get() >= 0 || err.get() >= 0)) {
    pollfd fds[3];
    nfds_t count = 0;
    UniqueFd* owners[3];
    auto watch = [&](UniqueFd& fd, short events) {
      if (fd.get() < 0) return;
      fds[count] = pollfd{fd.get(), events, 0};
      owners[count++] = &fd;
    };
    watch(in, POLLOUT);
    watch(out, POLLIN);
    watch(err, POLLIN);
    int ready = ::poll(fds, count, kEndCheckMilliseconds);
    if (ready < 0 && errno != EINTR) break;  // unusable poll: stop reading
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = *owners[i];
      bool open;
      if (&fd == &in)
        open = feed(fd.get(), stdinText, written);
      else
        open = drain(fd.get(), &fd == &out ? outcome.out : outcome.err);
      if (!open) fd.reset();
    }
    if (out.get() >= 0 || err.get() >= 0) ended = reaped(pid, status);
  }
  if (ended) {
    if (out.get() >= 0) drain(out.get(), outcome.out, kAfterEndLimit);
    if (err.get() >= 0) drain(err.get(), outcome.err, kAfterEndLimit);
  }
  // Closing the pipes lets a child still running see their end.
  in.reset();
  out.reset();
  err.reset();
  if (!ended) {
    pid_t waited;
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) status = -1;
  }
  return status;
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    default:
      return nullptr;
  }
}

}  // namespace

std::string findProgram(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return {};
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    std::string_view folder = searchPath.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate.append(name);
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string describeEnd(const RunOutcome& outcome) {
  if (!outcome.signaled && outcome.code < 0) return "end unknown (its status could not be read)";
  if (!outcome.signaled) return "exit status " + std::to_string(outcome.code);
  std::string text = "killed by signal " + std::to_string(outcome.code);
  if (const char* name = signalName(outcome.code)) {
    text += " (";
    text += name;
    text += ')';
  }
  return text;
}

RunOutcome PosixCommandRunner::run(const std::string& program, const std::vector<std::string>& args,
                                   std::string_view stdinText) {
  RunOutcome outcome;
  std::string path =
      program.find('/') != std::string::npos ? program : findProgram(program, searchPath_);
  if (path.empty()) {
    outcome.startError = program + ": not found on the command search path";
    return outcome;
  }

  UniqueFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!makePipe(inRead, inWrite) || !makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
    outcome.startError = fileError("start", path, "pipe: " + describeErrno(errno));
    return outcome;
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SignalHandlingDuringRun brokenPipe(SIGPIPE, SIG_IGN);
  SignalHandlingDuringRun childEnd(SIGCHLD, SIG_DFL);
  pid_t pid = -1;
  {
    SpawnFileActions actions(inRead.get(), outWrite.get(), errWrite.get());
    SpawnAttributes attributes;
    int rc =
        ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (rc != 0) {
      outcome.startError = fileError("start", path, describeErrno(rc));
      return outcome;
    }
  }
  // Only the child holds these ends now, so each pipe ends when the child does.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  setNonBlocking(inWrite.get());
  setNonBlocking(outRead.get());
  setNonBlocking(errRead.get());

  const int status = exchange(pid, inWrite, outRead, errRead, stdinText, outcome);
  if (status == -1) {
    outcome.code = -1;  // the status could not be read; see describeEnd
  } else if (WIFSIGNALED(status)) {
    outcome.signaled = true;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.code = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace fcl
