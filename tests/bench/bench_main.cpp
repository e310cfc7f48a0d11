// ferrox_bench: how quickly each of the two programs turns a click into a
// byte on the line, and what it costs at rest and at start-up, each figure
// beside its own yardstick, in one run:
//
// - ferrox.exe under Wine (wine_bench.cpp), beside reference_dialog.exe, in
//   a session of the end-to-end harness;
// - the native ferrox on Qt (native_bench.cpp), beside reference_window, on
//   a private desktop of its own (Xvfb, openbox, ferrox-sim).
//
// For each: click-to-byte latency of real mouse clicks (XTest) on Change
// Direction beside a bare write of the same bytes to the same
// pseudo-terminal, both timed on CLOCK_MONOTONIC (ferrox-sim's "mono"); idle
// CPU over quiet stretches; start-up to the X server mapping the window.
//
// The figures go to stdout and, with --out, to a file. Nothing here fails on
// a figure: the targets are printed with the figures.

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/figures.h"
#include "tests/bench/web_server_bench.h"
#include "tests/bench/native_bench.h"
#include "tests/bench/report.h"
#include "tests/bench/web_page_bench.h"
#include "tests/bench/wine_bench.h"

namespace ferrox::bench {
namespace {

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

// ------------------------------------------------------------- the run

void PrintUsage(std::FILE* to) {
  std::fputs(
      "usage: ferrox_bench [--only wine|native|native-line|web-server|web-page] [--clicks N]\n"
      "                    [--startups N] [--idle-rounds N] [--idle-seconds S] [--out FILE]\n"
      "  --only wine       only ferrox.exe under Wine (beside reference_dialog.exe)\n"
      "  --only native     only the native ferrox on Qt (beside reference_window), with\n"
      "                    its rows on the paced line, the page server's and the page's\n"
      "  --only native-line  only the native ferrox's rows on a line paced at 2400 baud:\n"
      "                    P50X click to answer, slider drag, the box's knob, idle CPU\n"
      "                    (the panel's, and the headless program's at rest and with a\n"
      "                    contact changing), and a route of 10 turnouts in P50 and P50X\n"
      "  --only web-server only ferrox --headless --web: a page's message to the byte\n"
      "                    beside a phone's line, and idle CPU with 4 pages (no display;\n"
      "                    also measured with --only native)\n"
      "  --only web-page   only the throttle page in headless Chromium: its idle CPU, its\n"
      "                    bytes and its requests\n"
      "  --clicks N        clicks and bare writes measured per program (default 250)\n"
      "  --startups N      start-ups of each program measured (default 12)\n"
      "  --idle-rounds N   idle stretches of each program (default 3)\n"
      "  --idle-seconds S  length of one idle stretch (default 10)\n"
      "  --out FILE        also write the figures to FILE\n",
      to);
}

// The options, or empty with `error` set: the argument that is wrong.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--clicks" && hasValue) options.clicks = std::atoi(argv[++i]);
    else if (arg == "--startups" && hasValue) options.startups = std::atoi(argv[++i]);
    else if (arg == "--idle-rounds" && hasValue) options.idleRounds = std::atoi(argv[++i]);
    else if (arg == "--idle-seconds" && hasValue) options.idleSeconds = std::atof(argv[++i]);
    else if (arg == "--out" && hasValue) options.out = argv[++i];
    else if (arg == "--only" && hasValue) {
      const std::string which = argv[++i];
      const bool known = which == "wine" || which == "native" || which == "native-line" || which == "web-server" ||
                         which == "web-page";
      if (!known) {
        error = "--only takes wine, native, native-line, web-server or web-page, not '" + which + "'";
        return std::nullopt;
      }
      options.wine = which == "wine";
      options.native = which == "native";
      options.nativeLine = which == "native" || which == "native-line";
      options.webServer = which == "native" || which == "web-server";
      options.webPage = which == "native" || which == "web-page";
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      std::exit(0);
    } else {
      const bool needsValue = arg == "--clicks" || arg == "--startups" ||
                              arg == "--idle-rounds" || arg == "--idle-seconds" ||
                              arg == "--out" || arg == "--only";
      error = needsValue ? arg + " needs a value" : "unexpected argument '" + arg + "'";
      return std::nullopt;
    }
  }
  if (options.clicks < 1 || options.startups < 1 || options.idleRounds < 1 ||
      options.idleSeconds <= 0) {
    error = "the counts and the idle seconds must be positive";
    return std::nullopt;
  }
  return options;
}

int Main(int argc, char** argv) {
  std::string error;
  const std::optional<Options> parsed = ParseOptions(argc, argv, error);
  if (!parsed) {
    std::fprintf(stderr, "ferrox_bench: %s\n", error.c_str());
    PrintUsage(stderr);
    return 2;
  }
  const Options& options = *parsed;

  utsname system{};
  uname(&system);
  const std::string loadBefore = LoadAverages();
  const auto [busyBefore, totalBefore] = CpuJiffies();
  const double began = MonotonicSeconds();

  std::optional<WineFigures> wine;
  std::optional<NativeFigures> native;
  if (options.wine) wine = MeasureWine(options);
  if (options.native || options.nativeLine) native = MeasureNative(options);
  std::optional<WebServerFigures> webServer;
  if (options.webServer) webServer = MeasureWebServer(options);
  std::optional<WebPageFigures> page;
  if (options.webPage) page = MeasureWebPage(options);

  const auto [busyAfter, totalAfter] = CpuJiffies();
  const double busyShare = (busyAfter - busyBefore) / (totalAfter - totalBefore) * 100.0;
  std::ostringstream report;
  report << "Ferrox benchmark\n"
         << Timestamp() << ", " << system.sysname << " " << system.release << ", "
         << sysconf(_SC_NPROCESSORS_ONLN) << " x " << CpuModel();
  if (wine) report << ", " << WineVersion();
  if (native) report << ", Qt " << QtVersion();
  report << "\nload average before " << loadBefore << ", after " << LoadAverages()
         << "; all cores " << Fixed(busyShare, 0)
         << " % busy over the run (this benchmark included), "
         << Fixed(MonotonicSeconds() - began, 0) << " s\n";

  std::vector<TargetRow> targets;
  // One part's figures in the report, its targets in the table at the end.
  const auto add = [&](const std::string& text, const std::vector<TargetRow>& rows) {
    report << text;
    targets.insert(targets.end(), rows.begin(), rows.end());
  };
  if (wine) add(WineReport(*wine, options), WineTargets(*wine));
  if (native) add(NativeReport(*native, options), NativeTargets(*native));
  if (webServer) add(WebServerReport(*webServer, options), WebServerTargets(*webServer));
  if (page) add(WebPageReport(*page, options), WebPageTargets(*page));
  report << "\nTargets\n\n" << TargetTable(targets);

  const std::string text = report.str();
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (!options.out.empty()) {
    std::filesystem::path out(options.out);
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
    std::ofstream file(out);
    file << text;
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
