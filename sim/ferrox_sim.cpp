// ferrox-sim: a simulated Intellibox on a pseudo-terminal.
//
//   ferrox-sim [--link PATH] [--log FILE] [--quiet] [--version]
//              [--p50x [--p50x-only] [--control PATH] [--pt-ms N] | --coil-rules]
//
// Opens a pseudo-terminal, prints "device <slave path>" (and, with --link,
// "link <PATH> -> <slave path>"), then decodes every P50 command that a
// program writes to that device and prints it in plain words. --log writes
// one JSON object per command to FILE. SIGUSR1 holds the line (the device
// stops taking the program's bytes, as under flow control) and SIGUSR2
// releases it. Ends on Ctrl+C or SIGTERM with exit code 0, or 1 when the
// log could not be written.
//
// With --p50x the box answers P50X as well (P50XBox), and takes lines
// of its own knob and keys on stdin and on the FIFO named by --control;
// --pt-ms sets the time of every programming task.
// --coil-rules keeps P50 alone but decodes it with P50XBox, for its
// turnout words and coil rules.
// All decoding lives in P50Box and P50XBox; this file only moves
// bytes and lines.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/standard_streams.h"
#include "ferrox_version.h"

#include "sim/box_report.h"
#include "sim/p50_box.h"
#include "sim/p50x_box.h"
#include "sim/port_settings.h"

namespace ferrox::sim {
namespace {

// How often the line settings are read while no byte arrives.
constexpr int kLinePollMs = 25;
// An operator line longer than this is not kept (P50XBox refuses it).
constexpr std::size_t kMaxControlLine = 256;

struct Options {
  std::string link;
  std::string log;
  std::string control;
  bool quiet = false;
  bool p50x = false;
  bool p50xOnly = false;
  bool coilRules = false;
  std::optional<int> ptMs;  // every programming task's time, instead of the box's own
};

// --pt-ms takes up to ten minutes.
constexpr int kMaxTaskMs = 600000;

void PrintUsage(FILE* to) {
  std::fputs(
      "usage: ferrox-sim [--link PATH] [--log FILE] [--quiet] [--version]\n"
      "                  [--p50x [--p50x-only] [--control PATH] [--pt-ms N] | --coil-rules]\n"
      "  --link PATH     also make PATH a symbolic link to the device\n"
      "  --log FILE      write one JSON object per decoded command to FILE\n"
      "  --quiet         print no line per command\n"
      "  --p50x          answer P50X as well (P50 and P50X side by side)\n"
      "  --p50x-only     start in P50X-only mode (implies --p50x)\n"
      "  --control PATH  with --p50x: also read operator lines from the FIFO PATH\n"
      "                  (made when missing); stdin is always read with --p50x\n"
      "  --pt-ms N       with --p50x: every programming task takes N ms (1-600000),\n"
      "                  instead of 2500 for a read and 1000 for a write\n"
      "  --coil-rules    P50 alone, with turnout words and the coil rules\n"
      "  --version       print the version and end\n"
      "operator lines (--p50x):\n",
      to);
  std::fputs(OperatorHelp(), to);
}

// Returns 0 to go on, else the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--link" || arg == "--log" || arg == "--control") && i + 1 < argc) {
      (arg == "--link" ? options.link : arg == "--log" ? options.log : options.control) = argv[++i];
    } else if (arg == "--pt-ms" && i + 1 < argc) {
      const std::string number = argv[++i];
      int ms = 0;
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
      if (error != std::errc() || end != number.data() + number.size() || ms < 1 || ms > kMaxTaskMs) {
        std::fprintf(stderr, "ferrox-sim: --pt-ms takes a whole number of milliseconds, 1-%d\n", kMaxTaskMs);
        return 2;
      }
      options.ptMs = ms;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--p50x") {
      options.p50x = true;
    } else if (arg == "--coil-rules") {
      options.coilRules = true;
    } else if (arg == "--p50x-only") {
      options.p50x = true;
      options.p50xOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::puts("ferrox-sim " FERROX_VERSION);
      std::exit(0);
    } else {
      std::fprintf(stderr, "ferrox-sim: unexpected argument '%s'\n", arg.c_str());
      PrintUsage(stderr);
      return 2;
    }
  }
  if (!options.control.empty() && !options.p50x) {
    std::fputs("ferrox-sim: --control needs --p50x\n", stderr);
    return 2;
  }
  if (options.ptMs && !options.p50x) {
    std::fputs("ferrox-sim: --pt-ms needs --p50x\n", stderr);
    return 2;
  }
  if (options.coilRules && options.p50x) {
    std::fputs("ferrox-sim: --coil-rules is for P50 alone; --p50x checks the coil rules anyway\n", stderr);
    return 2;
  }
  return 0;
}

// One source of operator lines: stdin or the control FIFO.
struct ControlSource {
  int fd = -1;
  std::string name;
  std::string partial;
  bool overlong = false;  // the line being read is too long: dropped up to its end
};

class Simulator {
 public:
  explicit Simulator(const Options& options) : options_(options) {}
  ~Simulator();

  // Opens the pseudo-terminal and its watches; false with a message on stderr.
  bool Open();
  bool MakeLink();
  // Opens the --log file, emptying it; false with a message on stderr. Only
  // once the run can go ahead, so that a refused run leaves the file as it
  // was.
  bool OpenLog();
  // Opens (and makes, when missing) the --control FIFO; false with a message.
  bool OpenControl();
  const std::string& DevicePath() const { return slavePath_; }
  // Runs until SIGINT, SIGTERM or SIGHUP. SIGUSR1 holds the line and SIGUSR2
  // releases it.
  void Run();
  // Ends the log; false, with a message on stderr, when any of it could not
  // be written.
  bool CloseLog();

 private:
  double Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  // The start on the system's monotonic clock, in seconds: steady_clock is
  // CLOCK_MONOTONIC on Linux, so the log's "mono" can be set beside the
  // instants of other programs.
  double MonotonicAtStart() const {
    return std::chrono::duration<double>(start_.time_since_epoch()).count();
  }
  PortSettings CurrentLine() const;
  // Reads every byte that waits on the master side and decodes it.
  void DrainMaster();
  void HandlePortWatch();
  void HandleSignals(bool& end);
  // Holds (true) or releases the line: flow control as a command station
  // uses it to stop a program's bytes. The device's output stops, so the
  // program's writes wait, or fail at once when they may not wait.
  void HoldLine(bool hold);
  void Emit();
  void LogFailed();
  // The station in use: P50 alone, or P50X beside P50.
  void Receive(uint8_t byte, double time) {
    x_ ? x_->Receive(byte, time, events_) : station_.Receive(byte, time, events_);
  }
  void Expire(double time) { x_ ? x_->Expire(time, events_) : station_.Expire(time, events_); }
  std::optional<double> Deadline() const { return x_ ? x_->Deadline() : station_.Deadline(); }
  void SetLine(const PortSettings& line, double time) {
    x_ ? x_->SetLine(line, time, events_) : station_.SetLine(line, time, events_);
  }
  const PortSettings& StationLine() const { return x_ ? x_->Line() : station_.Line(); }
  // Reads what waits on an operator source; false at its end.
  bool ReadControl(ControlSource& source);
  void Operate(const ControlSource& source, const std::string& line);

  const Options& options_;
  std::FILE* log_ = nullptr;
  bool logFailed_ = false;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;
  int signals_ = -1;
  std::string slavePath_;
  bool linked_ = false;
  int openCount_ = 0;  // opens of the device by other programs, still open
  P50Box station_;
  std::optional<P50XBox> x_;
  ControlSource stdin_{STDIN_FILENO, "stdin", {}, false};
  ControlSource fifo_;
  bool madeFifo_ = false;
  std::vector<BoxEvent> events_;
};

Simulator::~Simulator() {
  if (linked_) {
    // Only the link that this run made: someone may have pointed PATH
    // elsewhere meanwhile.
    char target[4096];
    const ssize_t n = readlink(options_.link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, std::size_t(n)) == slavePath_) unlink(options_.link.c_str());
  }
  for (int fd : {signals_, watch_, slave_, master_, fifo_.fd}) {
    if (fd >= 0) close(fd);
  }
  if (madeFifo_) unlink(options_.control.c_str());
  if (log_) std::fclose(log_);
}

bool Simulator::OpenLog() {
  if (options_.log.empty()) return true;
  // Never the device itself (--log naming the --link path): the log would
  // go to the program on the other side.
  struct stat target {}, device {};
  if (stat(options_.log.c_str(), &target) == 0 && fstat(slave_, &device) == 0 && S_ISCHR(target.st_mode) &&
      target.st_rdev == device.st_rdev) {
    std::fprintf(stderr, "ferrox-sim: the log %s is the simulated device itself\n", options_.log.c_str());
    return false;
  }
  log_ = std::fopen(options_.log.c_str(), "w");
  if (!log_) {
    std::fprintf(stderr, "ferrox-sim: cannot write %s: %s\n", options_.log.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool Simulator::OpenControl() {
  if (options_.control.empty()) return true;
  const std::string& path = options_.control;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || mkfifo(path.c_str(), 0600) != 0) {
      std::fprintf(stderr, "ferrox-sim: cannot make the FIFO %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    madeFifo_ = true;
  } else if (!S_ISFIFO(st.st_mode)) {
    std::fprintf(stderr, "ferrox-sim: %s is not a FIFO (make one with mkfifo)\n", path.c_str());
    return false;
  }
  // Read and write: the FIFO then never reads as ended when a writer goes
  // away, and the next writer's lines still arrive.
  fifo_.fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_.fd < 0) {
    std::fprintf(stderr, "ferrox-sim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  fifo_.name = path;
  return true;
}

bool Simulator::ReadControl(ControlSource& source) {
  char buffer[1024];
  const ssize_t n = read(source.fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = buffer[i];
    if (c == '\n') {
      if (source.overlong) {
        std::fprintf(stderr, "ferrox-sim: %s: a line longer than %zu bytes, ignored\n", source.name.c_str(),
                     kMaxControlLine);
      } else {
        Operate(source, source.partial);
      }
      source.partial.clear();
      source.overlong = false;
    } else if (!source.overlong) {
      source.partial += c;
      if (source.partial.size() > kMaxControlLine) {
        source.overlong = true;
        source.partial.clear();
      }
    }
  }
  Emit();
  return true;
}

void Simulator::Operate(const ControlSource& source, const std::string& raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '#') return;
  const auto error = x_->Operate(line, Now(), events_);
  if (!error) return;
  // The line as typed, with anything unprintable shown as '?'.
  std::string shown = line;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  std::fprintf(stderr, "ferrox-sim: %s: %s: \"%s\" ignored\n", source.name.c_str(), error->c_str(), shown.c_str());
}

bool Simulator::CloseLog() {
  if (!log_) return !logFailed_;
  if (std::fclose(log_) != 0) LogFailed();
  log_ = nullptr;
  return !logFailed_;
}

void Simulator::LogFailed() {
  if (logFailed_) return;
  logFailed_ = true;
  std::fprintf(stderr, "ferrox-sim: cannot write the log %s: %s\n", options_.log.c_str(),
               std::strerror(errno));
}

bool Simulator::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char path[256];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, path, sizeof path) != 0) {
    std::fprintf(stderr, "ferrox-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  slavePath_ = path;
  // Our own descriptor on the slave side stays open for the whole run: with
  // no slave open, reads on the master fail with EIO and poll reports a
  // hang-up without end, each time the other program closes its port.
  slave_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
    std::fprintf(stderr, "ferrox-sim: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  // Raw, so that a program that sets only the speed still has its bytes
  // arrive unchanged (no newline translation, no XON/XOFF).
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  station_ = P50Box(PortSettingsOf(tio));
  if (options_.p50x || options_.coilRules) {
    TaskTimes taskTimes;
    if (options_.ptMs) taskTimes = TaskTimes{*options_.ptMs / 1000.0, *options_.ptMs / 1000.0};
    x_.emplace(PortSettingsOf(tio),
               options_.coilRules  ? StationMode::P50Only
               : options_.p50xOnly ? StationMode::P50XOnly
                                   : StationMode::Mixed,
               taskTimes);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  // Opens and closes of the device by the other program. Our own open came
  // before the watch, so only theirs are counted. Without the watch the
  // simulator still works, but it cannot tell when the port was closed.
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && inotify_add_watch(watch_, path, IN_OPEN | IN_CLOSE) < 0) {
    close(watch_);
    watch_ = -1;
  }
  if (watch_ < 0) std::fprintf(stderr, "ferrox-sim: cannot watch %s: port closes will not be seen\n", path);

  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGHUP);
  sigaddset(&mask, SIGUSR1);
  sigaddset(&mask, SIGUSR2);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signals_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) {
    std::fprintf(stderr, "ferrox-sim: cannot receive signals: %s\n", std::strerror(errno));
    return false;
  }
  // A reader of our output that goes away must not end the simulator.
  std::signal(SIGPIPE, SIG_IGN);
  // Started in the background of an interactive shell, reading the
  // terminal would stop the simulator; the read fails instead, and stdin is
  // then no longer read.
  std::signal(SIGTTIN, SIG_IGN);
  return true;
}

bool Simulator::MakeLink() {
  const std::string& link = options_.link;
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    std::fprintf(stderr, "ferrox-sim: %s exists and is not a symbolic link; not replacing it\n", link.c_str());
    return false;
  }
  // A new link beside the old one, renamed over it: the path never goes
  // missing for a program that opens it meanwhile. The new link takes a
  // name that nothing has yet; whatever has one is someone else's.
  const std::string base = link + ".ferrox-sim-" + std::to_string(getpid());
  std::string temporary = base;
  int made = -1;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    made = symlink(slavePath_.c_str(), temporary.c_str());
    if (made == 0 || errno != EEXIST) break;
    temporary = base + "." + std::to_string(attempt);
  }
  if (made != 0) {
    std::fprintf(stderr, "ferrox-sim: cannot make the link %s: %s\n", link.c_str(), std::strerror(errno));
    return false;
  }
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "ferrox-sim: cannot make the link %s: %s\n", link.c_str(), std::strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  linked_ = true;
  return true;
}

PortSettings Simulator::CurrentLine() const {
  termios tio{};
  if (tcgetattr(slave_, &tio) != 0) return StationLine();
  return PortSettingsOf(tio);
}

void Simulator::DrainMaster() {
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const double now = Now();
    // The settings first: they were made before the bytes were written.
    SetLine(CurrentLine(), now);
    for (ssize_t i = 0; i < n; ++i) Receive(buffer[i], now);
    Emit();
  }
}

void Simulator::HandlePortWatch() {
  // Every event that waits, first: a close and the reopen after it are
  // then seen together.
  std::vector<uint32_t> masks;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      masks.push_back(event->mask);
    }
  }
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (masks[i] & IN_OPEN) {
      if (++openCount_ == 1) x_ ? x_->PortOpened(Now(), events_) : station_.PortOpened(Now(), events_);
    } else if ((masks[i] & IN_CLOSE) && openCount_ > 0) {
      if (--openCount_ > 0) continue;
      // Whatever was written before the close is already on its way:
      // decode it first, so that only a command really cut off by the close
      // counts as one. Unless the port is open again already: what waits
      // may then be the new opener's first command, whose answer must not
      // go with the old one's.
      const bool reopened = std::any_of(masks.begin() + std::ptrdiff_t(i) + 1, masks.end(),
                                        [](uint32_t mask) { return (mask & IN_OPEN) != 0; });
      if (!reopened) DrainMaster();
      x_ ? x_->PortClosed(Now(), events_) : station_.PortClosed(Now(), events_);
      // A closed serial port loses what the device sent meanwhile; and
      // exclusive use (TIOCEXCL) ends with the last close, which our own
      // descriptor would otherwise prevent, so that a reopen by the same
      // program would fail.
      tcflush(slave_, TCIFLUSH);
      ioctl(slave_, TIOCNXCL);
    }
  }
  Emit();
}

void Simulator::HandleSignals(bool& end) {
  signalfd_siginfo info{};
  while (read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
    if (info.ssi_signo == SIGUSR1) HoldLine(true);
    else if (info.ssi_signo == SIGUSR2) HoldLine(false);
    else end = true;
  }
}

void Simulator::HoldLine(bool hold) {
  if (tcflow(slave_, hold ? TCOOFF : TCOON) != 0) {
    std::fprintf(stderr, "ferrox-sim: cannot %s the line: %s\n", hold ? "hold" : "release",
                 std::strerror(errno));
    return;
  }
  // Printed even with --quiet: a script waits for it before it goes on.
  std::fputs(hold ? "line held\n" : "line released\n", stdout);
  std::fflush(stdout);
}

void Simulator::Emit() {
  for (const BoxEvent& event : events_) {
    if (!options_.quiet) {
      const std::string text = DescribeEvent(event) + '\n';
      std::fputs(text.c_str(), stdout);
    }
    if (log_) {
      const std::string json = EventJson(event, MonotonicAtStart()) + '\n';
      if (std::fputs(json.c_str(), log_) < 0 || std::fflush(log_) != 0) LogFailed();
    }
    if (!event.answer.empty()) {
      // The other side may never read: drop what does not fit rather than
      // stop decoding.
      const ssize_t n = write(master_, event.answer.data(), event.answer.size());
      if (n < ssize_t(event.answer.size())) {
        std::fprintf(stderr, "ferrox-sim: %s not taken by the port, %zu bytes dropped\n",
                     event.kind == EventKind::Feedback ? "feedback answer" : "answer",
                     event.answer.size() - std::size_t(n < 0 ? 0 : n));
      }
    }
  }
  if (!events_.empty()) std::fflush(stdout);
  events_.clear();
}

void Simulator::Run() {
  x_ ? x_->ReportLine(Now(), events_) : station_.ReportLine(Now(), events_);
  Emit();
  // Operator lines come only to the P50X box; stdin is read until it ends.
  bool readStdin = options_.p50x;

  for (;;) {
    int timeout = kLinePollMs;
    if (const auto deadline = Deadline()) {
      const double wait = (*deadline - Now()) * 1000.0;
      timeout = std::min(timeout, std::max(0, int(std::ceil(wait)) + 1));
    }
    pollfd fds[5] = {{signals_, POLLIN, 0},
                     {watch_, POLLIN, 0},
                     {master_, POLLIN, 0},
                     {readStdin ? stdin_.fd : -1, POLLIN, 0},
                     {fifo_.fd, POLLIN, 0}};
    if (poll(fds, 5, timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      bool end = false;
      HandleSignals(end);
      if (end) break;
    }
    // Opens before bytes: a reopened port's first command then follows the
    // "port opened" record.
    if (fds[1].revents & POLLIN) HandlePortWatch();
    if (fds[2].revents) DrainMaster();
    if (fds[3].revents && !ReadControl(stdin_)) readStdin = false;
    if (fds[4].revents) ReadControl(fifo_);
    const double now = Now();
    SetLine(CurrentLine(), now);
    Expire(now);
    Emit();
  }

  DrainMaster();
  x_ ? x_->Finish(Now(), events_) : station_.Finish(Now(), events_);
  Emit();
  if (!options_.quiet) {
    std::fputs((x_ ? DescribeRailway(*x_) : DescribeRailway(station_)).c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace ferrox::sim

int main(int argc, char** argv) {
  using namespace ferrox::sim;
  ferrox::KeepStandardStreamsOpen();
  Options options;
  if (const int code = ParseOptions(argc, argv, options); code != 0) return code;

  Simulator simulator(options);
  if (!simulator.Open()) return 1;
  if (!options.link.empty() && !simulator.MakeLink()) return 1;
  if (!simulator.OpenControl()) return 1;
  if (!simulator.OpenLog()) return 1;
  std::printf("device %s\n", simulator.DevicePath().c_str());
  if (!options.link.empty()) std::printf("link %s -> %s\n", options.link.c_str(), simulator.DevicePath().c_str());
  if (!options.control.empty()) std::printf("control %s\n", options.control.c_str());
  std::fflush(stdout);
  simulator.Run();
  return simulator.CloseLog() ? 0 : 1;
}
