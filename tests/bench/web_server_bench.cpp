#include "tests/bench/web_server_bench.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/bench/figures.h"
#include "tests/bench/native_run.h"
#include "tests/bench/sim_tail.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"
#include "tests/e2e/harness/web_client.h"

namespace ferrox::bench {
namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;

constexpr double kAddedOverPhoneTargetMs = 2.0;
constexpr double kIdleTargetPercent = 0.1;

// ferrox-sim (P50) and ferrox --headless serving phones and pages on the
// loopback, announcing nothing; ended with the object.
struct HeadlessServers {
  explicit HeadlessServers(const std::string& work) : work(work) {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    simulator = ChildProcess({FERROX_BENCH_SIMULATOR, "--link", work + "/com1.pty", "--log", work + "/sim.jsonl",
                              "--quiet"},
                             {}, {"", work + "/sim.err", true});
    bool linked = false;
    while (auto line = simulator.ReadLine(20s))
      if ((linked = line->rfind("link ", 0) == 0)) break;
    if (!linked) throw std::runtime_error("ferrox-sim did not start: " + e2e::ReadFile(work + "/sim.err"));
    phonePort = e2e::FreeLoopbackPort();
    pagePort = e2e::FreeLoopbackPort();
    ferrox = ChildProcess({FERROX_BENCH_NATIVE_FERROX, "--headless", "--withrottle=" + std::to_string(phonePort),
                           "--web=" + std::to_string(pagePort), "--listen", "127.0.0.1", "--no-announce", "--port",
                           "COM1=" + work + "/com1.pty"},
                          {{"DISPLAY", std::nullopt}, {"XDG_CONFIG_HOME", work + "/config"},
                           {"FERROX_LAYOUT", std::nullopt}, {"FERROX_WEB_CODE_FILE", std::nullopt}},
                          {work + "/ferrox.out", work + "/ferrox.err", false}, work);
    if (!e2e::Poll(20s, [&] { return e2e::ReadFile(work + "/ferrox.out").find("browser throttle at") != std::string::npos; }))
      throw std::runtime_error("ferrox --headless --web did not start: " + e2e::ReadFile(work + "/ferrox.err"));
  }
  ~HeadlessServers() {
    ferrox.Stop(5s);
    simulator.Stop(5s);
  }

  std::string work;
  ChildProcess simulator;
  ChildProcess ferrox;
  uint16_t phonePort = 0;
  uint16_t pagePort = 0;
};

// A page that has acquired the benchmark's locomotive, with track power on.
std::unique_ptr<e2e::WebClient> Page(uint16_t port, const std::string& name) {
  auto page = std::make_unique<e2e::WebClient>(port, name);
  if (!page->Await("hello")) throw std::runtime_error(name + ": no hello from the server");
  page->Send(nlohmann::json{{"type", "acquire"}, {"address", kPanelAddress}});
  if (!page->Await("acquired")) throw std::runtime_error(name + ": no acquire");
  return page;
}

// The page's and the phone's latencies side by side, with the actions that
// gave no command or another.
std::string Latency(const Latencies& page, const Latencies& phone) {
  const std::vector<int> widths = {34, 5, 10, 10, 10, 10};
  auto line = [&](const std::string& label, const Latencies& l) {
    return Row({label, std::to_string(l.ms.size()), Ms(Median(l.ms)), Ms(Percentile(l.ms, 95)), Ms(Smallest(l.ms)),
                Ms(Largest(l.ms))},
               widths);
  };
  return Row({"", "n", "median", "p95", "min", "max"}, widths) + line("page message to byte", page) +
         line("phone line to byte", phone) + "  without a command: page " + std::to_string(page.missed) +
         ", phone " + std::to_string(phone.missed) + "; other or extra commands: page " +
         std::to_string(page.unexpected) + ", phone " + std::to_string(phone.unexpected) + "\n";
}

}  // namespace

WebServerFigures MeasureWebServer(const Options& options) {
  WebServerFigures figures;
  HeadlessServers servers(std::string(FERROX_BENCH_WORK_DIR) + "/web-server");
  SimTail tail(servers.work + "/sim.jsonl");
  const int times = options.warmup + options.clicks;

  // The same command both ways: every message reverses the locomotive (the
  // P50 reverse command, as Change Direction on the panel).
  Progress("web server: a page reverses the locomotive " + std::to_string(times) + " times");
  std::unique_ptr<e2e::WebClient> page = Page(servers.pagePort, "driver");
  bool forward = true;
  figures.pageMessages = ActRepeatedly(
      tail,
      [&] {
        page->Drain(0ms);
        forward = !forward;
        const std::string message = nlohmann::json{
            {"type", "direction"}, {"address", kPanelAddress}, {"forward", forward}}.dump();
        const double sent = MonotonicSeconds();
        page->Send(message);
        return sent;
      },
      options);
  page.reset();

  Progress("web server: a phone reverses the locomotive " + std::to_string(times) + " times");
  std::unique_ptr<e2e::PhoneClient> phone = Phone(servers.phonePort, "driver", false);
  figures.phoneLines = PhoneReverses(*phone, tail, options, forward);
  phone.reset();

  for (int round = 0; round < options.idleRounds; ++round) {
    Progress("web server: idle with 4 pages keeping their heartbeats, round " + std::to_string(round + 1) + " of " +
             std::to_string(options.idleRounds));
    std::vector<std::unique_ptr<e2e::WebClient>> pages;
    for (int i = 0; i < 4; ++i) pages.push_back(Page(servers.pagePort, "idle" + std::to_string(i)));
    Pause(options.settleSeconds);
    figures.fourPages.push_back(MeasureWithBeats(
        servers.ferrox.pid(), pages.size(), [&](std::size_t i) { pages[i]->Send(R"({"type":"ping"})"); }, options));
    for (auto& page : pages) page->Drain(0ms);
  }
  return figures;
}

std::string WebServerReport(const WebServerFigures& f, const Options& options) {
  std::ostringstream out;
  out << "\nferrox --headless: the browser throttle's server (--web, 127.0.0.1, P50)\n"
      << "  A test page (a WebSocket client of the benchmark's own) acquires a locomotive\n"
      << "  and sends a direction message that differs each time, timed from just before\n"
      << "  the message goes out to the instant ferrox-sim read the reverse command; then\n"
      << "  a test phone the same with its direction line, on the same program. Idle: the\n"
      << "  program with 4 pages that send only a ping each every 4 s, over "
      << Fixed(options.idleSeconds, 0) << " s.\n\n"
      << Latency(f.pageMessages, f.phoneLines) << "  page - phone, medians: " << Ms(Median(f.pageMessages.ms) - Median(f.phoneLines.ms))
      << "; p95s: " << Ms(Percentile(f.pageMessages.ms, 95) - Percentile(f.phoneLines.ms, 95)) << "\n\n";
  std::vector<double> cpu;
  std::vector<double> wakeUps;
  for (const IdleStretch& s : f.fourPages) {
    cpu.push_back(s.cpuPercent);
    wakeUps.push_back(s.wakeUpsPerSecond);
  }
  const std::vector<int> widths = {34, 10, 12, 22};
  out << Row({"", "CPU", "wake-ups/s", "rounds (CPU %)"}, widths)
      << Row({"ferrox --headless, 4 pages", Fixed(Median(cpu), 3) + " %", Fixed(Median(wakeUps), 1), List(cpu, 3)},
             widths);
  return out.str();
}

std::vector<TargetRow> WebServerTargets(const WebServerFigures& f) {
  const double added = Median(f.pageMessages.ms) - Median(f.phoneLines.ms);
  std::vector<double> cpu;
  for (const IdleStretch& s : f.fourPages) cpu.push_back(s.cpuPercent);
  const double idle = Median(cpu);
  return {
      {"ferrox --web: page to byte over a phone (median)", Ms(added),
       "<= " + Ms(kAddedOverPhoneTargetMs) + " more", added <= kAddedOverPhoneTargetMs},
      {"ferrox --web: idle CPU, 4 pages", Fixed(idle, 3) + " %",
       "<= " + Fixed(kIdleTargetPercent, 1) + " %", idle <= kIdleTargetPercent},
  };
}

}  // namespace ferrox::bench
