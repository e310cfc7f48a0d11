// The native ferrox on Qt: click-to-byte latency on Change Direction, idle
// CPU with no port open and with the port open, and start-up to a mapped
// window, beside reference_window; then its rows on the paced serial line
// (native_line.cpp).

#include "tests/bench/native_bench.h"

#include <QtGlobal>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "panel/layout.h"
#include "tests/bench/figures.h"
#include "tests/bench/native_desk.h"
#include "tests/bench/native_run.h"
#include "tests/bench/process_usage.h"
#include "tests/bench/x_screen.h"
#include "tests/e2e/harness/phone_client.h"

namespace ferrox::bench {
namespace {

using namespace std::chrono_literals;

constexpr char kReferenceTitle[] = "Ferrox reference window";

constexpr double kAddedLatencyTargetMs = 1.0;
constexpr double kIdleTargetPercent = 0.1;
constexpr double kStartupRatioTarget = 1.2;

const Program& Reference() {
  static const Program reference{"reference_window", {FERROX_BENCH_REFERENCE_WINDOW},
                                 kReferenceTitle};
  return reference;
}

// The yardstick with its text laid out, and so the font database loaded,
// before its window shows, as the panel's line edit and labels have it.
const Program& ReferenceTextFirst() {
  static const Program reference{"reference_window_text_first",
                                 {FERROX_BENCH_REFERENCE_WINDOW, "--text-first"}, kReferenceTitle};
  return reference;
}

// The panel serving phones on the loopback only, announcing nothing.
Program PanelWithPhones(uint16_t port) {
  return {"ferrox_phones",
          {FERROX_BENCH_NATIVE_FERROX, "--withrottle=" + std::to_string(port), "--listen",
           "127.0.0.1", "--no-announce"},
          kPanelWindow.title};
}

double StartOnce(const NativeDesk& desk, XScreen& screen, const Program& program,
                 std::vector<double>& cpuMs) {
  Run run = Launch(desk, screen, program);
  Close(screen, run, program);
  cpuMs.push_back(run.startupCpuMs);
  return run.startupMs;
}

Latencies MeasureClicks(XScreen& screen, SimTail& tail, const Run& panel, const Options& options) {
  StartAndInitialize(screen, tail, panel.window);
  const auto [x, y] = CentreOf(screen, panel.window, IDC_DIRECTION);
  Latencies clicks = ClickRepeatedly(screen, tail, x, y, options);
  screen.MovePointer(1023, 767);
  return clicks;
}

// The resident memory of a process, kB (VmRSS); 0 when it is gone.
double ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  return 0;
}

void MeasurePhones(const NativeDesk& desk, XScreen& screen, SimTail& tail, const Options& options,
                   NativeFigures& figures) {
  const uint16_t port = e2e::FreeLoopbackPort();
  const Program program = PanelWithPhones(port);
  Run panel = Launch(desk, screen, program);
  StartAndInitialize(screen, tail, panel.window);

  Progress("native: a phone reverses the locomotive " +
           std::to_string(options.warmup + options.clicks) + " times");
  std::unique_ptr<e2e::PhoneClient> driver = Phone(port, "driver", false);
  bool forward = true;
  figures.phoneLines = PhoneReverses(*driver, tail, options, forward);
  driver.reset();

  for (int round = 0; round < options.idleRounds; ++round) {
    Progress("native: idle with 4 phones keeping their heartbeats, round " +
             std::to_string(round + 1) + " of " + std::to_string(options.idleRounds));
    std::vector<std::unique_ptr<e2e::PhoneClient>> phones;
    for (int i = 0; i < 4; ++i) phones.push_back(Phone(port, "idle" + std::to_string(i), true));
    Pause(options.settleSeconds);
    figures.panelFourPhones.push_back(
        MeasureWithBeats(panel.process.pid(), phones.size(), [&](std::size_t i) { phones[i]->Send("*"); }, options));
    for (auto& phone : phones) phone->Drain(0ms);
  }

  Progress("native: memory of 16 phones");
  std::vector<std::unique_ptr<e2e::PhoneClient>> phones;
  phones.push_back(Phone(port, "first", false));
  Pause(0.5);
  const double one = ResidentKb(panel.process.pid());
  for (int i = 1; i < 16; ++i) phones.push_back(Phone(port, "phone" + std::to_string(i), false));
  Pause(0.5);
  const double sixteen = ResidentKb(panel.process.pid());
  figures.memoryPhones = 15;
  figures.memoryPerPhoneKb = (sixteen - one) / 15.0;
  phones.clear();
  Close(screen, panel, program);
}

// One field of every stretch.
std::vector<double> Each(const std::vector<IdleStretch>& stretches, double IdleStretch::*field) {
  std::vector<double> values;
  for (const IdleStretch& s : stretches) values.push_back(s.*field);
  return values;
}

double MedianCpu(const std::vector<IdleStretch>& stretches) {
  return Median(Each(stretches, &IdleStretch::cpuPercent));
}

// The panel's rows: clicks, phones, bare writes, start-ups and idle CPU.
void MeasurePanelRows(const NativeDesk& desk, XScreen& screen, SimTail& tail,
                      const Options& options, NativeFigures& figures) {
  {
    Run panel = Launch(desk, screen, Panel());
    Progress("native: clicking Change Direction " +
             std::to_string(options.warmup + options.clicks) + " times");
    figures.clicks = MeasureClicks(screen, tail, panel, options);
    // The panel holds the port for its own (TIOCEXCL), which keeps out every
    // open but root's: it goes first.
    Close(screen, panel, Panel());
  }
  MeasurePhones(desk, screen, tail, options, figures);
  Progress("native: writing the same bytes to the pseudo-terminal " +
           std::to_string(options.warmup + options.clicks) + " times");
  std::vector<int> bytes = figures.clicks.bytes;
  if (bytes.empty()) bytes = {15, kPanelAddress};
  figures.writes = WriteRepeatedly(desk.link(), tail, bytes, options);

  Progress("native: starting each program " + std::to_string(options.startups + 1) + " times");
  const std::vector<const Program*> programs = {&Panel(), &Reference(), &ReferenceTextFirst()};
  std::vector<std::vector<double>> cpu(programs.size());
  std::vector<std::function<double()>> starts;
  for (std::size_t i = 0; i < programs.size(); ++i)
    starts.push_back([&, i] { return StartOnce(desk, screen, *programs[i], cpu[i]); });
  const std::vector<std::vector<double>> startups = AlternateStartups(options.startups, starts);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    figures.startups[i] = startups[i];
    // The uncounted round is the first of each.
    figures.startupCpu[i].assign(cpu[i].begin() + 1, cpu[i].end());
  }

  for (int round = 0; round < options.idleRounds; ++round) {
    Progress("native: idle round " + std::to_string(round + 1) + " of " +
             std::to_string(options.idleRounds));
    Run panel = Launch(desk, screen, Panel());
    Pause(options.settleSeconds);
    figures.panelAtRest.push_back(MeasureStretch(panel, Panel(), options));
    StartAndInitialize(screen, tail, panel.window);
    Pause(options.settleSeconds);
    figures.panelPortOpen.push_back(MeasureStretch(panel, Panel(), options));
    Close(screen, panel, Panel());

    Run reference = Launch(desk, screen, Reference());
    Pause(options.settleSeconds);
    figures.reference.push_back(MeasureStretch(reference, Reference(), options));
    Close(screen, reference, Reference());
  }
  figures.panelRows = true;
}

}  // namespace

NativeFigures MeasureNative(const Options& options) {
  NativeFigures figures;
  Progress("native: starting the desktop (X server, openbox, ferrox-sim for P50 and P50X)");
  NativeDesk desk(FERROX_BENCH_WORK_DIR "/native");
  XScreen screen(desk.display());
  SimTail tail(desk.simLog());

  // The panel's rows first: the line's rows leave the P50X choice stored
  // for the panel's next run.
  if (options.native) MeasurePanelRows(desk, screen, tail, options, figures);
  if (options.nativeLine) figures.line = MeasureLine(desk, screen, options);
  return figures;
}

namespace {

std::string PanelReport(const NativeFigures& f, const Options& options) {
  std::ostringstream out;
  const std::string command = BytesText(f.clicks.bytes);
  out << "\nferrox (native, Qt " << QtVersion()
      << "): click-to-byte latency at the simulated command station\n"
      << "  After Start / Initialize, Change Direction clicked with the mouse (XTest) on the\n"
      << "  panel under openbox, from the release of the button to the instant ferrox-sim read\n"
      << "  the command [" << command << "]; the bare write puts the same bytes on the same\n"
      << "  pseudo-terminal from Linux at 2400 8N2, once the panel has closed it.\n"
      << "  Both ends on CLOCK_MONOTONIC; " << options.warmup << " warm-up rounds each, not counted.\n\n"
      << LatencyTable("click on ferrox", f.clicks, f.writes);

  out << "\nferrox (native): idle CPU, % of one core over " << Fixed(options.idleSeconds, 0)
      << " s, median of " << options.idleRounds << " rounds\n"
      << "  Time on a CPU of all the program's threads (the scheduler's count, in ns), from\n"
      << "  " << Fixed(options.settleSeconds, 0)
      << " s after its window showed; for the panel, before Start / Initialize and again\n"
      << "  " << Fixed(options.settleSeconds, 0)
      << " s after it (port open). Wake-ups: context switches of its threads.\n\n";
  const std::vector<int> idleWidths = {34, 10, 12, 26};
  auto idleRow = [&](const std::string& label, const std::vector<IdleStretch>& s) {
    return Row({label, Fixed(MedianCpu(s), 3) + " %",
                Fixed(Median(Each(s, &IdleStretch::wakeUpsPerSecond)), 1),
                List(Each(s, &IdleStretch::cpuPercent), 3)},
               idleWidths);
  };
  out << Row({"", "CPU", "wake-ups/s", "rounds (CPU %)"}, idleWidths)
      << idleRow("ferrox, no port open", f.panelAtRest)
      << idleRow("ferrox, port open", f.panelPortOpen)
      << idleRow("reference_window", f.reference);

  out << "\nferrox (native): the phone server (--withrottle, 127.0.0.1)\n"
      << "  A test phone acquires the panel's locomotive and sends a direction line that\n"
      << "  differs each time (the same reverse command as Change Direction), timed from\n"
      << "  just before the line goes out to the instant ferrox-sim read the command. Idle:\n"
      << "  the panel with 4 phones that send only a heartbeat each every 4 s, measured as\n"
      << "  above. Memory: resident size with 16 phones (each holding the locomotive) less\n"
      << "  that with 1, per phone.\n\n"
      << LatencyTable("phone line on ferrox", f.phoneLines, f.writes)
      << "  phone line - click on ferrox, medians: "
      << Ms(Median(f.phoneLines.ms) - Median(f.clicks.ms)) << "\n\n"
      << Row({"", "CPU", "wake-ups/s", "rounds (CPU %)"}, idleWidths)
      << idleRow("ferrox, 4 phones, heartbeats", f.panelFourPhones)
      << "  memory per phone: " << Fixed(f.memoryPerPhoneKb, 1) << " kB (over "
      << f.memoryPhones << " phones)\n";

  out << "\nferrox (native): start-up to a visible window, median of " << options.startups
      << " runs\n"
      << "  From the launch of the program to the X server mapping openbox's frame around its\n"
      << "  window; the programs in turn, after one uncounted round. CPU: the time on a CPU\n"
      << "  of all its threads until then (median), which other work on the machine stretches\n"
      << "  less than the elapsed time.\n\n";
  const std::vector<int> startWidths = {34, 10, 10, 10, 14};
  auto startRow = [&](const std::string& label, const std::vector<double>& ms,
                      const std::vector<double>& cpuMs) {
    return Row({label, Fixed(Median(ms), 0) + " ms", Fixed(Smallest(ms), 0) + " ms",
                Fixed(Largest(ms), 0) + " ms", Fixed(Median(cpuMs), 0) + " ms"},
               startWidths);
  };
  out << Row({"", "median", "min", "max", "CPU"}, startWidths)
      << startRow("ferrox", f.startups[kPanel], f.startupCpu[kPanel])
      << startRow("reference_window", f.startups[kReference], f.startupCpu[kReference])
      << startRow("reference_window --text-first", f.startups[kReferenceTextFirst],
                  f.startupCpu[kReferenceTextFirst])
      << "  reference_window loads the font database after its window is mapped, before it\n"
      << "  first paints; with --text-first it lays out its button's text, and so loads\n"
      << "  the fonts, before it shows, as the panel's line edit and labels make it do.\n"
      << "  ferrox / reference_window --text-first: "
      << Fixed(Median(f.startups[kPanel]) / Median(f.startups[kReferenceTextFirst]), 2)
      << " x (for comparison; the target is on reference_window).\n";
  return out.str();
}

std::vector<TargetRow> PanelTargets(const NativeFigures& f) {
  const double added = Median(f.clicks.ms) - Median(f.writes.ms);
  const double atRest = MedianCpu(f.panelAtRest), portOpen = MedianCpu(f.panelPortOpen);
  const double startRatio = Median(f.startups[kPanel]) / Median(f.startups[kReference]);
  const std::string idleTarget = "<= " + Fixed(kIdleTargetPercent, 1) + " %";
  const double phoneOverClick = Median(f.phoneLines.ms) - Median(f.clicks.ms);
  const double fourPhones = MedianCpu(f.panelFourPhones);
  return {
      {"ferrox: added median latency (click - write)", Ms(added),
       "<= " + Fixed(kAddedLatencyTargetMs, 0) + " ms", added <= kAddedLatencyTargetMs},
      {"ferrox: idle CPU, no port open", Fixed(atRest, 3) + " %", idleTarget,
       atRest <= kIdleTargetPercent},
      {"ferrox: idle CPU, port open", Fixed(portOpen, 3) + " %", idleTarget,
       portOpen <= kIdleTargetPercent},
      {"ferrox: phone line - click, medians", Ms(phoneOverClick),
       "<= " + Fixed(kAddedLatencyTargetMs, 0) + " ms", phoneOverClick <= kAddedLatencyTargetMs},
      {"ferrox: idle CPU, 4 phones with heartbeats", Fixed(fourPhones, 3) + " %", idleTarget,
       fourPhones <= kIdleTargetPercent},
      {"ferrox: start-up / reference_window", Fixed(startRatio, 2) + " x",
       "<= " + Fixed(kStartupRatioTarget, 1) + " x", startRatio <= kStartupRatioTarget},
  };
}

}  // namespace

std::string NativeReport(const NativeFigures& figures, const Options& options) {
  std::string report;
  if (figures.panelRows) report += PanelReport(figures, options);
  if (figures.line) report += LineReport(*figures.line, options);
  return report;
}

std::vector<TargetRow> NativeTargets(const NativeFigures& figures) {
  std::vector<TargetRow> rows;
  if (figures.panelRows) rows = PanelTargets(figures);
  if (figures.line) {
    const std::vector<TargetRow> line = LineTargets(*figures.line);
    rows.insert(rows.end(), line.begin(), line.end());
  }
  return rows;
}

std::string QtVersion() { return qVersion(); }

}  // namespace ferrox::bench
