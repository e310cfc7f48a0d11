#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ferrox::e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Variables to set in a child's environment, on top of ChildBaseEnvironment();
// an empty optional removes the variable.
using Environment = std::map<std::string, std::optional<std::string>>;

// What every child starts from, whatever the shell that ran the tests holds:
// the system's PATH, LANG=C.UTF-8, a home folder and a runtime folder (mode
// 0700) of this process's own, made at the first call and removed when this
// process ends, and no session or system bus (both addresses name a socket
// that does not exist, so nothing tries another bus or starts one). Only the
// sanitizers' options are taken from this process: the sanitizer tree's test
// presets set them for the programs under test. A session adds the display,
// its own configuration folder and whatever its programs need.
const Environment& ChildBaseEnvironment();

// Where a child's standard streams go. Files are truncated; an empty name
// means /dev/null. With `pipes`, the child's stdin and stdout are pipes to
// this process (stdoutFile is then ignored).
struct Streams {
  std::string stdoutFile;
  std::string stderrFile;
  bool pipes = false;
};

// One child process, started with fork and exec. It is killed (SIGKILL) if
// this process dies first, and killed and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const Environment& env,
               const Streams& streams, const std::string& workDir = "");
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code once the child has ended (128 + signal number when a
  // signal ended it); empty while it runs.
  std::optional<int> ExitCode();
  std::optional<int> WaitExit(Millis timeout);
  bool Running() { return Started() && !ExitCode(); }

  void Signal(int sig);
  // SIGTERM, then SIGKILL after `grace`; reaps the child.
  void Stop(Millis grace);

  // Pipes (Streams::pipes): write end of the child's stdin, read end of its
  // stdout.
  int in() const { return in_; }
  int out() const { return out_; }
  void CloseInput();

  // Reads one line from the stdout pipe, without the line end; empty when
  // nothing came within the timeout or the pipe closed.
  std::optional<std::string> ReadLine(Millis timeout);

 private:
  void Release();

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;  // read from out_ but not yet returned
};

// Runs a program to its end; returns its exit code, or -1 if it did not end
// within the timeout (it is then killed). Its stdout (and stderr) goes into
// `output` when given.
int Run(const std::vector<std::string>& argv, const Environment& env, Millis timeout,
        std::string* output = nullptr);

}  // namespace ferrox::e2e
