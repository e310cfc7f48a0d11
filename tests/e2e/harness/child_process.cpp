#include "tests/e2e/harness/child_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ferrox::e2e {
namespace {

int OpenOrNull(const std::string& file, int flags) {
  int fd = open(file.empty() ? "/dev/null" : file.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open " + file + ": " + std::strerror(errno));
  return fd;
}

// The private folders of ChildBaseEnvironment(), removed with this process.
class PrivateFolders {
 public:
  PrivateFolders() {
    char folder[] = "/tmp/ferrox-child-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error(std::string("cannot make a folder in /tmp: ") + std::strerror(errno));
    root_ = folder;
    for (const char* sub : {"/home", "/runtime"})
      if (mkdir((root_ + sub).c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + root_ + sub + ": " + std::strerror(errno));
  }
  ~PrivateFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string Home() const { return root_ + "/home"; }
  std::string Runtime() const { return root_ + "/runtime"; }

 private:
  std::string root_;
};

std::vector<std::string> MergedEnvironment(const Environment& env) {
  std::map<std::string, std::string> all;
  for (const auto& [name, value] : ChildBaseEnvironment())
    if (value) all[name] = *value;
  for (const auto& [name, value] : env) {
    if (value)
      all[name] = *value;
    else
      all.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

const Environment& ChildBaseEnvironment() {
  static const PrivateFolders folders;
  static const Environment base = [] {
    const std::string noBus = "unix:path=" + folders.Runtime() + "/no-bus";
    Environment env = {
        {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
        {"LANG", "C.UTF-8"},
        {"HOME", folders.Home()},
        {"XDG_RUNTIME_DIR", folders.Runtime()},
        {"DBUS_SESSION_BUS_ADDRESS", noBus},
        {"DBUS_SYSTEM_BUS_ADDRESS", noBus},
    };
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env[name] = value;
    return env;
  }();
  return base;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env,
                           const Streams& streams, const std::string& workDir) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = MergedEnvironment(env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(envStrings);

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  int stdinFd = -1, stdoutFd = -1;
  if (streams.pipes) {
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make pipes");
    stdinFd = inPipe[0];
    stdoutFd = outPipe[1];
  } else {
    stdinFd = OpenOrNull("", O_RDONLY);
    stdoutFd = OpenOrNull(streams.stdoutFile, O_WRONLY | O_CREAT | O_TRUNC);
  }
  int stderrFd = !streams.pipes && !streams.stdoutFile.empty() &&
                         streams.stderrFile == streams.stdoutFile
                     ? fcntl(stdoutFd, F_DUPFD_CLOEXEC, 0)
                     : OpenOrNull(streams.stderrFile, O_WRONLY | O_CREAT | O_TRUNC);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (pid == 0) {
    // The child: only system calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    // Out of the way first: where this process started without a standard
    // stream, one of them may be 0, 1 or 2 already, and a dup2 onto itself
    // would leave it to close at exec.
    const int streamFds[] = {fcntl(stdinFd, F_DUPFD, 3), fcntl(stdoutFd, F_DUPFD, 3),
                             fcntl(stderrFd, F_DUPFD, 3)};
    for (int target = 0; target < 3; ++target) {
      if (streamFds[target] < 0 || dup2(streamFds[target], target) < 0) _exit(127);
      close(streamFds[target]);
    }
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  close(stderrFd);
  if (streams.pipes) {
    close(inPipe[0]);
    close(outPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
  } else {
    close(stdinFd);
    close(stdoutFd);
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = other.pid_;
    exitCode_ = other.exitCode_;
    in_ = other.in_;
    out_ = other.out_;
    pending_ = std::move(other.pending_);
    other.pid_ = -1;
    other.in_ = other.out_ = -1;
    other.exitCode_.reset();
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  if (pid_ > 0 && !ExitCode()) {
    kill(pid_, SIGKILL);
    WaitExit(5s);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
  pid_ = -1;
}

std::optional<int> ChildProcess::ExitCode() {
  if (exitCode_ || pid_ <= 0) return exitCode_;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) exitCode_ = DecodeStatus(status);
  return exitCode_;
}

std::optional<int> ChildProcess::WaitExit(Millis timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto code = ExitCode()) return code;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void ChildProcess::Signal(int sig) {
  if (Running()) kill(pid_, sig);
}

void ChildProcess::Stop(Millis grace) {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (!WaitExit(grace)) {
    kill(pid_, SIGKILL);
    WaitExit(5s);
  }
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<std::string> ChildProcess::ReadLine(Millis timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd p = {out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

int Run(const std::vector<std::string>& argv, const Environment& env, Millis timeout,
        std::string* output) {
  char path[] = "/tmp/ferrox-e2e-run-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  close(fd);
  int code = -1;
  {
    ChildProcess child(argv, env, {path, path, false});
    if (auto exit = child.WaitExit(timeout)) code = *exit;
  }
  if (output) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  unlink(path);
  return code;
}

}  // namespace ferrox::e2e
