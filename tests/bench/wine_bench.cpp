// ferrox.exe under Wine: click-to-byte latency on Change Direction, idle
// CPU of the program and of the session's wineserver, and start-up to a
// mapped window, beside reference_dialog.exe.

#include "tests/bench/wine_bench.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/bench/figures.h"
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

constexpr double kAddedLatencyTargetMs = 5.0;
constexpr double kRatioTarget = 1.2;

struct Program {
  std::string name;  // the .exe's file name
  std::string exe;
  std::string title;
};

std::pair<int, int> ParsePair(const std::string& text) {
  int a = 0, b = 0;
  if (std::sscanf(text.c_str(), "%d,%d", &a, &b) != 2)
    throw std::runtime_error("not two numbers: " + text);
  return {a, b};
}

// Start / Initialize through the input driver, then Change Direction with
// the mouse at the X server.
Latencies MeasureClicks(Session& session, XScreen& screen, SimTail& tail, const Options& options) {
  tail.SkipAll();
  session.driver().Do("click " + std::to_string(kStartId));
  const std::optional<StationCommand> go = tail.NextCommand(10s);
  if (!go || go->kind != "go") throw std::runtime_error("Start / Initialize sent no Go");

  // Where Change Direction is on the screen, from the harness's layout probe.
  e2e::DriverClient& probe = session.probe();
  const auto [originX, originY] = ParsePair(e2e::Field(probe.Do("window"), "origin"));
  const e2e::Quad px =
      e2e::ParseQuad(e2e::Field(probe.Do("control " + std::to_string(kDirectionId)), "px"));
  return ClickRepeatedly(screen, tail, originX + (px.a + px.c) / 2, originY + (px.b + px.d) / 2,
                         options);
}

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

double StartOnce(Session& session, XScreen& screen, const Program& program) {
  Run run = Launch(session, screen, program);
  Close(screen, run, program);
  return run.startupMs;
}

// The program's share over `idleSeconds`, once it has shown its window and
// settled; and the same with the wineserver's share in the same stretch
// (every message poll of the program is a request to the server). Nothing
// else uses the session meanwhile: the input driver waits on its pipe.
void MeasureIdle(Session& session, XScreen& screen, const Program& program, const Options& options,
                 std::vector<double>& alone, std::vector<double>& withServer) {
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
  alone.push_back(programShare);
  withServer.push_back(programShare + serverShare);
}

}  // namespace

WineFigures MeasureWine(const Options& options) {
  const Program ferrox{"ferrox.exe", e2e::Paths().ferroxExe, kPanelTitle};
  const Program reference{"reference_dialog.exe", FERROX_BENCH_REFERENCE_EXE, kReferenceTitle};
  if (!std::filesystem::is_regular_file(reference.exe))
    throw std::runtime_error("reference_dialog.exe not found at " + reference.exe +
                             ": build the Windows tree first");

  WineFigures figures;
  Progress("Wine: starting the session (Wine prefix, X server, ferrox-sim, ferrox.exe)");
  Session session("bench", {});
  XScreen screen(session.WineEnvironment().at("DISPLAY").value_or(""));
  SimTail tail(session.sim(1).path());

  Progress("Wine: clicking Change Direction " + std::to_string(options.warmup + options.clicks) +
           " times");
  figures.clicks = MeasureClicks(session, screen, tail, options);
  Progress("Wine: writing the same bytes to the pseudo-terminal " +
           std::to_string(options.warmup + options.clicks) + " times");
  std::vector<int> bytes = figures.clicks.bytes;
  if (bytes.empty()) bytes = {15, kPanelAddress};
  figures.writes = WriteRepeatedly(session.prefix() + "/com1.pty", tail, bytes, options);

  // The rest runs its own programs: the session's panel goes.
  session.driver().Do("closebox");
  if (!session.WaitForExit(20s)) throw std::runtime_error("ferrox.exe did not end on its close box");

  Progress("Wine: starting each program " + std::to_string(options.startups + 1) + " times");
  const std::vector<std::vector<double>> startups =
      AlternateStartups(options.startups, {[&] { return StartOnce(session, screen, ferrox); },
                                           [&] { return StartOnce(session, screen, reference); }});
  figures.ferroxStartup = startups[0];
  figures.referenceStartup = startups[1];
  for (int round = 0; round < options.idleRounds; ++round) {
    Progress("Wine: idle round " + std::to_string(round + 1) + " of " +
             std::to_string(options.idleRounds));
    MeasureIdle(session, screen, ferrox, options, figures.ferroxIdle, figures.ferroxIdleWithServer);
    MeasureIdle(session, screen, reference, options, figures.referenceIdle,
                figures.referenceIdleWithServer);
  }
  return figures;
}

std::string WineReport(const WineFigures& f, const Options& options) {
  std::ostringstream out;
  const std::string command = BytesText(f.clicks.bytes);
  out << "\nferrox.exe under Wine: click-to-byte latency at the simulated command station\n"
      << "  Change Direction clicked with the mouse (XTest), from the release of the button to\n"
      << "  the instant ferrox-sim read the command [" << command << "]; the bare write puts\n"
      << "  the same bytes on the same pseudo-terminal from Linux at 2400 8N2.\n"
      << "  Both ends on CLOCK_MONOTONIC; " << options.warmup << " warm-up rounds each, not counted.\n\n"
      << LatencyTable("click on ferrox.exe", f.clicks, f.writes);

  out << "\nferrox.exe under Wine: idle CPU, % of one core over " << Fixed(options.idleSeconds, 0)
      << " s, median of " << options.idleRounds << " rounds\n"
      << "  Each program launched alone in the running session, measured from "
      << Fixed(options.settleSeconds, 0) << " s after its\n"
      << "  window showed: utime + stime of its own process, and the same plus the session's\n"
      << "  wineserver (which answers each of its message polls).\n\n";
  const std::vector<int> idleWidths = {34, 10, 16, 26};
  out << Row({"", "process", "+ wineserver", "rounds (process + server)"}, idleWidths)
      << Row({"ferrox.exe", Fixed(Median(f.ferroxIdle), 2) + " %",
              Fixed(Median(f.ferroxIdleWithServer), 2) + " %", List(f.ferroxIdleWithServer, 2)},
             idleWidths)
      << Row({"reference_dialog.exe", Fixed(Median(f.referenceIdle), 2) + " %",
              Fixed(Median(f.referenceIdleWithServer), 2) + " %",
              List(f.referenceIdleWithServer, 2)},
             idleWidths);

  out << "\nferrox.exe under Wine: start-up to a visible window, median of " << options.startups
      << " runs\n"
      << "  From the launch of `wine <program>` in the running session (wineserver up) to\n"
      << "  the X server mapping the program's window; the two programs in turn, after one\n"
      << "  uncounted round.\n\n";
  const std::vector<int> startWidths = {34, 10, 10, 10};
  auto startRow = [&](const std::string& label, const std::vector<double>& ms) {
    return Row({label, Fixed(Median(ms), 0) + " ms", Fixed(Smallest(ms), 0) + " ms",
                Fixed(Largest(ms), 0) + " ms"},
               startWidths);
  };
  out << Row({"", "median", "min", "max"}, startWidths)
      << startRow("ferrox.exe", f.ferroxStartup)
      << startRow("reference_dialog.exe", f.referenceStartup);
  return out.str();
}

std::vector<TargetRow> WineTargets(const WineFigures& f) {
  const double added = Median(f.clicks.ms) - Median(f.writes.ms);
  const double idleRatio = Median(f.ferroxIdle) / Median(f.referenceIdle);
  const double totalRatio = Median(f.ferroxIdleWithServer) / Median(f.referenceIdleWithServer);
  const double startRatio = Median(f.ferroxStartup) / Median(f.referenceStartup);
  const std::string ratioTarget = "<= " + Fixed(kRatioTarget, 1) + " x";
  return {
      {"ferrox.exe: added median latency (click - write)", Ms(added),
       "< " + Fixed(kAddedLatencyTargetMs, 0) + " ms", added < kAddedLatencyTargetMs},
      {"ferrox.exe: idle CPU, process, / reference", Fixed(idleRatio, 2) + " x", ratioTarget,
       idleRatio <= kRatioTarget},
      {"ferrox.exe: idle CPU, + wineserver, / reference", Fixed(totalRatio, 2) + " x",
       ratioTarget, totalRatio <= kRatioTarget},
      {"ferrox.exe: start-up / reference", Fixed(startRatio, 2) + " x", ratioTarget,
       startRatio <= kRatioTarget},
  };
}

std::string WineVersion() {
  // The last line that `wine --version` prints (Debian's wine prints a
  // warning about its 32-bit half first).
  std::string output;
  e2e::Run({"wine", "--version"}, {}, 30s, &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  const std::size_t nl = output.rfind('\n');
  return nl == std::string::npos ? output : output.substr(nl + 1);
}

}  // namespace ferrox::bench
