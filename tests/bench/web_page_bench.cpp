#include "tests/bench/web_page_bench.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/bench/figures.h"
#include "tests/bench/measure.h"
#include "tests/e2e/harness/browser.h"
#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/phone_client.h"

namespace ferrox::bench {
namespace {

using e2e::Browser;
using e2e::ChildProcess;
using e2e::Json;
using namespace std::chrono_literals;

constexpr const char* kLayout = R"({"locomotives": [{"name": "BR 218 003", "address": 3,
  "functions": {"0": "Headlight", "2": {"name": "Horn", "momentary": true}}}],
  "turnouts": [{"name": "Yard:West", "address": 12}], "routes": [{"name": "Yard", "turnouts": [{"address": 12, "thrown": true}]}]})";

bool IsRenderer(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return line.find("--type=renderer") != std::string::npos;
}

// The CPU time and switches of the processes summed; the ones gone in
// between count for nothing.
ProcessUsage Summed(const std::vector<int>& pids) {
  ProcessUsage sum;
  for (int pid : pids)
    if (const std::optional<ProcessUsage> usage = UsageOf(pid)) {
      sum.cpuSeconds += usage->cpuSeconds;
      sum.switches += usage->switches;
    }
  return sum;
}

IdleStretch Stretch(const ProcessUsage& from, const ProcessUsage& to, double seconds) {
  return {(to.cpuSeconds - from.cpuSeconds) / seconds * 100, double(to.switches - from.switches) / seconds};
}

}  // namespace

WebPageFigures MeasureWebPage(const Options& options) {
  const std::string work = FERROX_BENCH_WORK_DIR "/web-page";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::ofstream(work + "/layout.json") << kLayout;
  Progress("the throttle page: ferrox-sim --p50x, ferrox --headless --web, headless Chromium");
  ChildProcess sim({FERROX_BENCH_SIMULATOR, "--p50x", "--link", work + "/com1.pty", "--log", work + "/sim.jsonl",
                    "--quiet"},
                   {}, {"", work + "/sim.err", true});
  while (const std::optional<std::string> line = sim.ReadLine(20s))
    if (line->rfind("link ", 0) == 0) break;
  const uint16_t port = e2e::FreeLoopbackPort();
  ChildProcess ferrox({FERROX_BENCH_NATIVE_FERROX, "--headless", "--protocol", "p50x", "--port",
                       "COM1=" + work + "/com1.pty", "--withrottle=" + std::to_string(e2e::FreeLoopbackPort()),
                       "--web=" + std::to_string(port), "--listen", "127.0.0.1", "--no-announce", "--layout",
                       work + "/layout.json"},
                      {{"DISPLAY", std::nullopt}, {"XDG_CONFIG_HOME", work + "/config"}},
                      {work + "/ferrox.out", work + "/ferrox.err", false}, work);
  Browser browser(work, {});
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const double end = MonotonicSeconds() + 20;
  for (;;) {
    try {
      browser.Open(origin + "/");
      if (browser.Until("return !!document.querySelector('button[aria-label=\"BR 218 003\"]')", 3s)) break;
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(200ms);
    }
    if (MonotonicSeconds() > end) throw std::runtime_error("the page did not load from " + origin);
  }
  browser.Click(browser.Named("button", "BR 218 003"));
  browser.Named("[role=tabpanel]", "BR 218 003");

  WebPageFigures figures;
  for (int round = 0; round < options.idleRounds; ++round) {
    Pause(options.settleSeconds);
    std::vector<int> all = browser.Processes();
    std::vector<int> renderers;
    for (int pid : all)
      if (IsRenderer(pid)) renderers.push_back(pid);
    const ProcessUsage rendererFrom = Summed(renderers), allFrom = Summed(all);
    Progress("the page at rest, round " + std::to_string(round + 1) + ": " + Fixed(options.idleSeconds, 0) + " s");
    Pause(options.idleSeconds);
    figures.renderers.push_back(Stretch(rendererFrom, Summed(renderers), options.idleSeconds));
    figures.browser.push_back(Stretch(allFrom, Summed(all), options.idleSeconds));
  }

  // What the page loaded, as the browser counts it, and every request the
  // browser made from its start (the DevTools protocol's log).
  const Json entries = browser.Script(
      "return performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))"
      ".map((e) => [e.name, e.transferSize, e.decodedBodySize]);");
  for (const Json& entry : entries) {
    figures.transferBytes += entry[1].get<long long>();
    figures.bodyBytes += entry[2].get<long long>();
    figures.files.push_back(entry[0].get<std::string>().substr(origin.size()) + " " +
                            std::to_string(entry[2].get<long long>()));
  }
  for (const Json& record : browser.Log("performance")) {
    const Json message = Json::parse(record.at("message").get<std::string>(), nullptr, false);
    if (message.is_discarded()) continue;
    const std::string method = message["message"].value("method", "");
    const Json& params = message["message"]["params"];
    std::string url, document;
    if (method == "Network.requestWillBeSent") {
      url = params["request"].value("url", "");
      document = params.value("documentURL", "");
    } else if (method == "Network.webSocketCreated") {
      url = document = params.value("url", "");
    } else {
      continue;
    }
    const bool own = url.rfind(origin + "/", 0) == 0 || url.rfind("ws://127.0.0.1:" + std::to_string(port) + "/", 0) == 0;
    // The page's own requests, and any that goes onto a network from
    // the browser's other documents (its start page reads chrome://
    // and data: resources, which leave nothing).
    const bool page = document.rfind(origin + "/", 0) == 0 || document.rfind("ws://", 0) == 0;
    const bool network = url.rfind("http", 0) == 0 || url.rfind("ws", 0) == 0;
    if (page) ++figures.requests;
    if (!own && (page || network)) figures.beyond.push_back(url);
  }
  ferrox.Stop(5s);
  sim.Stop(2s);
  return figures;
}

std::string WebPageReport(const WebPageFigures& figures, const Options& options) {
  std::ostringstream out;
  auto percents = [](const std::vector<IdleStretch>& stretches) {
    std::vector<double> values;
    for (const IdleStretch& s : stretches) values.push_back(s.cpuPercent);
    return values;
  };
  auto wakeups = [](const std::vector<IdleStretch>& stretches) {
    std::vector<double> values;
    for (const IdleStretch& s : stretches) values.push_back(s.wakeUpsPerSecond);
    return values;
  };
  out << "\nThe throttle page in headless Chromium (390x844, touch), one locomotive held, at rest "
      << Fixed(options.idleSeconds, 0) << " s, " << figures.renderers.size() << " rounds\n\n"
      << "  renderer processes: " << List(percents(figures.renderers), 3) << " % of one core, "
      << List(wakeups(figures.renderers), 1) << " wake-ups/s\n"
      << "  the whole browser:  " << List(percents(figures.browser), 3) << " % of one core, "
      << List(wakeups(figures.browser), 1) << " wake-ups/s\n"
      << "\nThe page's bytes: " << figures.bodyBytes << " read, " << figures.transferBytes
      << " over the network (headers included)\n";
  for (const std::string& file : figures.files) out << "  " << file << "\n";
  out << "requests: " << figures.requests << ", beyond the server: " << figures.beyond.size() << "\n";
  for (const std::string& url : figures.beyond) out << "  " << url << "\n";
  return out.str();
}

std::vector<TargetRow> WebPageTargets(const WebPageFigures& figures) {
  std::vector<double> renderers;
  for (const IdleStretch& s : figures.renderers) renderers.push_back(s.cpuPercent);
  const double idle = Median(renderers);
  return {
      {"the page in Chromium, idle CPU of its renderers over 10 s, median", Fixed(idle, 3) + " %", "<= 1 %",
       idle <= 1},
      {"the page's bytes, all files", std::to_string(figures.bodyBytes) + " B", "<= 60 kB",
       figures.bodyBytes <= 60 * 1024},
      {"the page's requests beyond the server", std::to_string(figures.beyond.size()), "0", figures.beyond.empty()},
  };
}

}  // namespace ferrox::bench
