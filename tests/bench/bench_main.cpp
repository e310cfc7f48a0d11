// ferrox_bench: how quickly ferrox.exe turns a click into a byte on the
// line, and what it costs at rest and at start-up, each beside a yardstick:
//
// - click-to-byte latency: a real mouse click (XTest) on Change Direction,
//   from the release of the button to the instant ferrox-sim read the
//   command, beside a bare write of the same bytes to the same
//   pseudo-terminal, both timed on CLOCK_MONOTONIC (ferrox-sim's "mono");
// - idle CPU over a quiet stretch, of ferrox.exe's process and of the
//   session's wineserver, beside reference_dialog.exe;
// - start-up: from the launch of `wine <program>` in a running Wine session
//   to the X server mapping its window, beside reference_dialog.exe.
//
// The session (prefix, Xvfb, wineserver, ferrox-sim on COM1, input driver)
// is the end-to-end tests' harness. The figures go to stdout and, with
// --out, to a file. Nothing here fails on a figure: the targets are printed
// with the figures.

#include <fcntl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/figures.h"
#include "tests/bench/sim_tail.h"
#include "tests/bench/wine_process.h"
#include "tests/bench/x_screen.h"
#include "tests/e2e/harness/session.h"

namespace ferrox::bench {
namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Session;

constexpr char kPanelTitle[] = "Ferrox v.1.0b for the Intellibox";
constexpr char kReferenceTitle[] = "Ferrox reference dialog";
constexpr int kStartId = 1026;
constexpr int kDirectionId = 1015;
constexpr int kAddress = 1;  // the panel's locomotive at start

// The targets.
constexpr double kAddedLatencyTargetMs = 5.0;
constexpr double kRatioTarget = 1.2;

struct Options {
  int clicks = 250;
  int warmup = 10;
  int startups = 12;
  int idleRounds = 3;
  double idleSeconds = 10;
  double settleSeconds = 2;
  std::string out;
};

void Progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
  std::fflush(stderr);
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Pauses of random length between clicks and writes, so that they meet the
// panel's 1 ms polling loop at every phase rather than at one.
class Pauses {
 public:
  void Between(double low, double high) { Pause(std::uniform_real_distribution(low, high)(rng_)); }

 private:
  std::mt19937 rng_{20240601};
};

struct Program {
  std::string name;  // the .exe's file name
  std::string exe;
  std::string title;
};

// --------------------------------------------------------------- latency

struct Latencies {
  std::vector<double> ms;  // one per measured click or write
  int missed = 0;          // no command within 3 s
  int unexpected = 0;      // a command other than the one wanted, or more than one
  std::vector<int> bytes;  // the command measured
};

// Takes the next command and, if it is the locomotive's change of
// direction, its latency from `sent`.
void Collect(SimTail& tail, double sent, bool measured, Latencies& out) {
  const std::optional<StationCommand> command = tail.NextCommand(3s);
  if (!command) {
    ++out.missed;
    return;
  }
  const bool direction = command->kind == "reverse" && command->bytes.size() == 2 &&
                         command->bytes[1] == kAddress;
  if (!direction) {
    ++out.unexpected;
    return;
  }
  out.bytes = command->bytes;
  if (measured) out.ms.push_back((command->mono - sent) * 1000.0);
}

std::pair<int, int> ParsePair(const std::string& text) {
  int a = 0, b = 0;
  if (std::sscanf(text.c_str(), "%d,%d", &a, &b) != 2)
    throw std::runtime_error("not two numbers: " + text);
  return {a, b};
}

// Clicks Change Direction with the mouse at the X server, as a hand would:
// press, hold 40 ms, release. The panel sends the command when the button is
// released, so that is where the time starts.
Latencies MeasureClicks(Session& session, XScreen& screen, SimTail& tail, const Options& options) {
  e2e::DriverClient& driver = session.driver();
  tail.SkipAll();
  driver.Do("click " + std::to_string(kStartId));
  const std::optional<StationCommand> go = tail.NextCommand(10s);
  if (!go || go->kind != "go") throw std::runtime_error("Start / Initialize sent no Go");

  // Where Change Direction is on the screen, from the harness's layout probe.
  e2e::DriverClient& probe = session.probe();
  const auto [originX, originY] = ParsePair(e2e::Field(probe.Do("window"), "origin"));
  const e2e::Quad px =
      e2e::ParseQuad(e2e::Field(probe.Do("control " + std::to_string(kDirectionId)), "px"));
  const int centreX = originX + (px.a + px.c) / 2;
  const int centreY = originY + (px.b + px.d) / 2;

  Latencies result;
  Pauses pauses;
  for (int i = 0; i < options.warmup + options.clicks; ++i) {
    // Two points 8 pixels apart in turn: no two clicks make a double click.
    screen.MovePointer(centreX + (i % 2 ? 4 : -4), centreY);
    pauses.Between(0.005, 0.015);
    screen.Press();
    Pause(0.04);
    const double released = screen.Release();
    Collect(tail, released, i >= options.warmup, result);
    pauses.Between(0.02, 0.06);
    result.unexpected += tail.SkipAll();
  }
  return result;
}

// Writes the same command to the same pseudo-terminal from Linux, at 2400
// 8N2 raw: what the line and the simulator take without the program.
Latencies MeasureBareWrites(const std::string& device, SimTail& tail, std::vector<int> bytes,
                            const Options& options) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + device);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
  cfsetispeed(&tio, B2400);
  cfsetospeed(&tio, B2400);
  tcsetattr(fd, TCSANOW, &tio);

  std::vector<unsigned char> command(bytes.begin(), bytes.end());
  Latencies result;
  Pauses pauses;
  tail.SkipAll();
  for (int i = 0; i < options.warmup + options.clicks; ++i) {
    const double sent = MonotonicSeconds();
    if (write(fd, command.data(), command.size()) != ssize_t(command.size())) {
      close(fd);
      throw std::runtime_error("write to " + device + " failed");
    }
    Collect(tail, sent, i >= options.warmup, result);
    pauses.Between(0.02, 0.06);
    result.unexpected += tail.SkipAll();
  }
  close(fd);
  return result;
}

// ---------------------------------------------------- start-up and idle load

// A program of the session, from its launch until its window is closed.
struct Run {
  ChildProcess process;
  unsigned long window = 0;
  double startupMs = 0;
};

Run Launch(Session& session, XScreen& screen, const Program& program) {
  screen.Forget();
  const std::string logs = session.workDir() + "/" + program.name;
  const double launched = MonotonicSeconds();
  ChildProcess process({"wine", program.exe}, session.WineEnvironment(),
                       {logs + ".out", logs + ".err", false}, session.workDir());
  const std::optional<XScreen::Mapped> mapped = screen.AwaitMapped(program.title, 60s);
  if (!mapped) {
    process.Stop(1s);
    throw std::runtime_error(program.name + " showed no window within 60 s");
  }
  return Run{std::move(process), mapped->window, (mapped->instant - launched) * 1000.0};
}

void Close(XScreen& screen, Run& run, const Program& program) {
  screen.RequestClose(run.window);
  if (!run.process.WaitExit(10s)) {
    Progress(program.name + " did not end on its close box: stopped");
    run.process.Stop(1s);
  }
}

struct StartupTimes {
  std::vector<double> ferrox, reference;  // ms
};

// Alternates the two programs (ABBA) so that a drift of the machine falls on
// both; the first round warms the file cache and is not counted.
StartupTimes MeasureStartups(Session& session, XScreen& screen, const Program& ferrox,
                             const Program& reference, const Options& options) {
  StartupTimes times;
  for (int round = 0; round <= options.startups; ++round) {
    for (int k = 0; k < 2; ++k) {
      const bool ferroxNow = (round % 2 == 0) == (k == 0);
      const Program& program = ferroxNow ? ferrox : reference;
      Run run = Launch(session, screen, program);
      if (round > 0) (ferroxNow ? times.ferrox : times.reference).push_back(run.startupMs);
      Close(screen, run, program);
      Pause(0.3);
    }
  }
  return times;
}

struct IdleLoad {
  std::vector<double> program, withServer;  // % of one core, one per round
};

// The program's share over `idleSeconds`, once it has shown its window and
// settled; and the same with the wineserver's share in the same stretch
// (every message poll of the program is a request to the server). Nothing
// else uses the session meanwhile: the input driver waits on its pipe.
void MeasureIdle(Session& session, XScreen& screen, const Program& program, const Options& options,
                 IdleLoad& load) {
  Run run = Launch(session, screen, program);
  Pause(options.settleSeconds);
  const std::optional<pid_t> pid = FindWineProgram(program.name, session.prefix());
  const std::optional<pid_t> server = FindWineServer(session.prefix());
  if (!pid || !server) {
    Close(screen, run, program);
    throw std::runtime_error("cannot find the processes of " + program.name + " and wineserver");
  }
  const double start = MonotonicSeconds();
  const double programBefore = CpuSeconds(*pid), serverBefore = CpuSeconds(*server);
  Pause(options.idleSeconds);
  const double programAfter = CpuSeconds(*pid), serverAfter = CpuSeconds(*server);
  const double elapsed = MonotonicSeconds() - start;
  Close(screen, run, program);
  const double programShare = (programAfter - programBefore) / elapsed * 100.0;
  const double serverShare = (serverAfter - serverBefore) / elapsed * 100.0;
  load.program.push_back(programShare);
  load.withServer.push_back(programShare + serverShare);
}

// ------------------------------------------------------------- the machine

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown CPU";
}

// Busy and total jiffies of all cores since boot.
std::pair<double, double> CpuJiffies() {
  std::istringstream fields(FirstLine("/proc/stat"));
  std::string cpu;
  fields >> cpu;
  double total = 0, idle = 0, value = 0;
  for (int i = 0; fields >> value; ++i) {
    total += value;
    if (i == 3 || i == 4) idle += value;  // idle, iowait
  }
  return {total - idle, total};
}

// The last line that the command prints (Debian's wine prints a warning
// about its 32-bit half first).
std::string LastLine(const std::vector<std::string>& argv) {
  std::string output;
  e2e::Run(argv, {}, 30s, &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output.substr(output.rfind('\n') == std::string::npos ? 0 : output.rfind('\n') + 1);
}

std::string LoadAverages() {
  std::istringstream fields(FirstLine("/proc/loadavg"));
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return text;
}

// ------------------------------------------------------------- the report

struct Figures {
  Latencies clicks, writes;
  IdleLoad ferroxIdle, referenceIdle;
  StartupTimes startups;
};

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

std::string Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string line = " ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string cell = cells[i];
    const int width = i < widths.size() ? widths[i] : 0;
    if (int(cell.size()) < width) {
      // The first column is left-aligned, the figures right-aligned.
      cell = i == 0 ? cell + std::string(width - cell.size(), ' ')
                    : std::string(width - cell.size(), ' ') + cell;
    }
    line += " " + cell;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string Ms(double value) { return Fixed(value, 2) + " ms"; }

std::string Report(const Figures& f, const Options& options, const std::string& machine) {
  std::ostringstream out;
  out << "Ferrox benchmark\n" << machine << "\n";

  const double clickMedian = Median(f.clicks.ms), writeMedian = Median(f.writes.ms);
  const double added = clickMedian - writeMedian;
  std::string command;
  for (int b : f.clicks.bytes) {
    if (!command.empty()) command += ',';
    command += std::to_string(b);
  }
  out << "\nClick-to-byte latency at the simulated command station\n"
      << "  Change Direction clicked with the mouse (XTest), from the release of the button to\n"
      << "  the instant ferrox-sim read the command [" << command << "]; the bare write puts\n"
      << "  the same bytes on the same pseudo-terminal from Linux at 2400 8N2.\n"
      << "  Both ends on CLOCK_MONOTONIC; " << options.warmup << " warm-up rounds each, not counted.\n\n"
      << Row({"", "n", "median", "p95", "min", "max"}, {34, 5, 10, 10, 10, 10})
      << Row({"click on ferrox.exe", std::to_string(f.clicks.ms.size()), Ms(clickMedian),
              Ms(Percentile(f.clicks.ms, 95)), Ms(Smallest(f.clicks.ms)), Ms(Largest(f.clicks.ms))},
             {34, 5, 10, 10, 10, 10})
      << Row({"bare write to the pseudo-terminal", std::to_string(f.writes.ms.size()),
              Ms(writeMedian), Ms(Percentile(f.writes.ms, 95)), Ms(Smallest(f.writes.ms)),
              Ms(Largest(f.writes.ms))},
             {34, 5, 10, 10, 10, 10});
  out << "  clicks without a command: " << f.clicks.missed
      << ", other or extra commands: " << f.clicks.unexpected
      << "; writes without a record: " << f.writes.missed
      << ", other records: " << f.writes.unexpected << "\n";

  const double ferroxIdle = Median(f.ferroxIdle.program);
  const double referenceIdle = Median(f.referenceIdle.program);
  const double ferroxTotal = Median(f.ferroxIdle.withServer);
  const double referenceTotal = Median(f.referenceIdle.withServer);
  auto rounds = [](const std::vector<double>& v) {
    std::string text;
    for (double x : v) {
      if (!text.empty()) text += ' ';
      text += Fixed(x, 2);
    }
    return text;
  };
  out << "\nIdle CPU, % of one core over " << Fixed(options.idleSeconds, 0)
      << " s, median of " << options.idleRounds << " rounds\n"
      << "  Each program launched alone in the running session, measured from "
      << Fixed(options.settleSeconds, 0) << " s after its\n"
      << "  window showed: utime + stime of its own process, and the same plus the session's\n"
      << "  wineserver (which answers each of its message polls).\n\n";
  const std::vector<int> idleWidths = {34, 10, 16, 26};
  out << Row({"", "process", "+ wineserver", "rounds (process + server)"}, idleWidths)
      << Row({"ferrox.exe", Fixed(ferroxIdle, 2) + " %", Fixed(ferroxTotal, 2) + " %",
              rounds(f.ferroxIdle.withServer)},
             idleWidths)
      << Row({"reference_dialog.exe", Fixed(referenceIdle, 2) + " %",
              Fixed(referenceTotal, 2) + " %", rounds(f.referenceIdle.withServer)},
             idleWidths);

  const double ferroxStart = Median(f.startups.ferrox);
  const double referenceStart = Median(f.startups.reference);
  out << "\nStart-up to a visible window, median of " << options.startups << " runs\n"
      << "  From the launch of `wine <program>` in the running session (wineserver up) to\n"
      << "  the X server mapping the program's window; the two programs in turn, after one\n"
      << "  uncounted round.\n\n";
  const std::vector<int> startWidths = {34, 10, 10, 10};
  out << Row({"", "median", "min", "max"}, startWidths)
      << Row({"ferrox.exe", Fixed(ferroxStart, 0) + " ms", Fixed(Smallest(f.startups.ferrox), 0) + " ms",
              Fixed(Largest(f.startups.ferrox), 0) + " ms"},
             startWidths)
      << Row({"reference_dialog.exe", Fixed(referenceStart, 0) + " ms",
              Fixed(Smallest(f.startups.reference), 0) + " ms",
              Fixed(Largest(f.startups.reference), 0) + " ms"},
             startWidths);

  const double idleRatio = ferroxIdle / referenceIdle;
  const double totalRatio = ferroxTotal / referenceTotal;
  const double startRatio = ferroxStart / referenceStart;
  const std::vector<int> targetWidths = {42, 12, 10, 8};
  out << "\nTargets\n\n"
      << Row({"", "figure", "target", ""}, targetWidths)
      << Row({"added median latency (click - bare write)", Ms(added),
              "< " + Fixed(kAddedLatencyTargetMs, 0) + " ms", Verdict(added < kAddedLatencyTargetMs)},
             targetWidths)
      << Row({"idle CPU, process, ferrox / reference", Fixed(idleRatio, 2) + " x",
              "<= " + Fixed(kRatioTarget, 1) + " x", Verdict(idleRatio <= kRatioTarget)},
             targetWidths)
      << Row({"idle CPU, + wineserver, ferrox / reference", Fixed(totalRatio, 2) + " x",
              "<= " + Fixed(kRatioTarget, 1) + " x", Verdict(totalRatio <= kRatioTarget)},
             targetWidths)
      << Row({"start-up, ferrox / reference", Fixed(startRatio, 2) + " x",
              "<= " + Fixed(kRatioTarget, 1) + " x", Verdict(startRatio <= kRatioTarget)},
             targetWidths);
  return out.str();
}

// ------------------------------------------------------------- the run

// A variable of a harness environment, whether it holds texts or optional
// texts (an empty one unsets the variable).
[[maybe_unused]] std::string Value(const std::string& text) { return text; }
[[maybe_unused]] std::string Value(const std::optional<std::string>& text) {
  return text.value_or("");
}

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: ferrox_bench [--clicks N] [--startups N] [--idle-rounds N] [--idle-seconds S]\n"
      "                    [--out FILE]\n"
      "  --clicks N        clicks and bare writes measured (default 250, at least 200)\n"
      "  --startups N      start-ups of each program measured (default 12)\n"
      "  --idle-rounds N   idle stretches of each program (default 3)\n"
      "  --idle-seconds S  length of one idle stretch (default 10)\n"
      "  --out FILE        also write the figures to FILE\n",
      to);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--clicks" && hasValue) options.clicks = std::atoi(argv[++i]);
    else if (arg == "--startups" && hasValue) options.startups = std::atoi(argv[++i]);
    else if (arg == "--idle-rounds" && hasValue) options.idleRounds = std::atoi(argv[++i]);
    else if (arg == "--idle-seconds" && hasValue) options.idleSeconds = std::atof(argv[++i]);
    else if (arg == "--out" && hasValue) options.out = argv[++i];
    else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      std::exit(0);
    } else return std::nullopt;
  }
  if (options.clicks < 1 || options.startups < 1 || options.idleRounds < 1 ||
      options.idleSeconds <= 0)
    return std::nullopt;
  return options;
}

int Main(int argc, char** argv) {
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    PrintUsage(stderr);
    return 2;
  }
  const Options& options = *parsed;
  const Program ferrox{"ferrox.exe", e2e::Paths().ferroxExe, kPanelTitle};
  const Program reference{"reference_dialog.exe", FERROX_BENCH_REFERENCE_EXE, kReferenceTitle};
  if (!std::filesystem::is_regular_file(reference.exe))
    throw std::runtime_error("reference_dialog.exe not found at " + reference.exe +
                             ": build the Windows tree first");

  utsname system{};
  uname(&system);
  const std::string loadBefore = LoadAverages();
  const auto [busyBefore, totalBefore] = CpuJiffies();
  const double began = MonotonicSeconds();

  Figures figures;
  {
    Progress("starting the session (Wine prefix, X server, ferrox-sim, ferrox.exe)");
    Session session("bench", {});
    XScreen screen(Value(session.WineEnvironment().at("DISPLAY")));
    SimTail tail(session.sim(1).path());

    Progress("clicking Change Direction " + std::to_string(options.warmup + options.clicks) + " times");
    figures.clicks = MeasureClicks(session, screen, tail, options);
    Progress("writing the same bytes to the pseudo-terminal " +
             std::to_string(options.warmup + options.clicks) + " times");
    std::vector<int> bytes = figures.clicks.bytes;
    if (bytes.empty()) bytes = {15, kAddress};
    figures.writes = MeasureBareWrites(session.prefix() + "/com1.pty", tail, bytes, options);

    // The rest runs its own programs: the session's panel goes.
    session.driver().Do("closebox");
    if (!session.WaitForExit(20s)) throw std::runtime_error("ferrox.exe did not end on its close box");

    Progress("starting each program " + std::to_string(options.startups + 1) + " times");
    figures.startups = MeasureStartups(session, screen, ferrox, reference, options);
    for (int round = 0; round < options.idleRounds; ++round) {
      Progress("idle round " + std::to_string(round + 1) + " of " + std::to_string(options.idleRounds));
      MeasureIdle(session, screen, ferrox, options, figures.ferroxIdle);
      MeasureIdle(session, screen, reference, options, figures.referenceIdle);
    }
  }

  const auto [busyAfter, totalAfter] = CpuJiffies();
  const double busyShare = (busyAfter - busyBefore) / (totalAfter - totalBefore) * 100.0;
  std::ostringstream machine;
  machine << Timestamp() << ", " << system.sysname << " " << system.release << ", "
          << sysconf(_SC_NPROCESSORS_ONLN) << " x " << CpuModel() << ", "
          << LastLine({"wine", "--version"}) << "\n"
          << "load average before " << loadBefore << ", after " << LoadAverages()
          << "; all cores " << Fixed(busyShare, 0) << " % busy over the run (this benchmark included), "
          << Fixed(MonotonicSeconds() - began, 0) << " s";
  const std::string report = Report(figures, options, machine.str());
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  if (!options.out.empty()) {
    std::filesystem::path out(options.out);
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
    std::ofstream file(out);
    file << report;
    if (!file) throw std::runtime_error("cannot write " + options.out);
    Progress("figures written to " + options.out);
  }
  return 0;
}

}  // namespace
}  // namespace ferrox::bench

int main(int argc, char** argv) {
  try {
    return ferrox::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ferrox_bench: %s\n", e.what());
    return 1;
  }
}
