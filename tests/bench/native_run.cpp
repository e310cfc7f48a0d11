#include "tests/bench/native_run.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "panel/layout.h"
#include "tests/bench/figures.h"
#include "tests/bench/measure.h"
#include "tests/bench/process_usage.h"

namespace ferrox::bench {

using namespace std::chrono_literals;

const Program& Panel() {
  static const Program panel{"ferrox", {FERROX_BENCH_NATIVE_FERROX}, kPanelWindow.title};
  return panel;
}

Run Launch(const NativeDesk& desk, XScreen& screen, const Program& program) {
  screen.Forget();
  const double launched = MonotonicSeconds();
  ChildProcess process = desk.Launch(program.argv, program.name);
  const std::optional<XScreen::Mapped> mapped = screen.AwaitMapped(program.title, 30s);
  // At once: the program goes on (it paints) while this reads.
  const std::optional<ProcessUsage> usage = UsageOf(process.pid());
  if (!mapped || !usage) {
    const std::optional<int> code = process.ExitCode();
    process.Stop(1s);
    throw std::runtime_error(program.name + " showed no window within 30 s (" +
                             (code ? "exit code " + std::to_string(*code) : "still running") +
                             "; its output is in " + FERROX_BENCH_WORK_DIR "/native)");
  }
  return Run{std::move(process), mapped->window, (mapped->instant - launched) * 1000.0,
             usage->cpuSeconds * 1000.0};
}

void Close(XScreen& screen, Run& run, const Program& program) {
  screen.RequestClose(run.window);
  if (!run.process.WaitExit(10s)) {
    Progress(program.name + " did not end on its close box: stopped");
    run.process.Stop(1s);
  }
}

std::pair<int, int> CentreOf(XScreen& screen, unsigned long window, int id) {
  const ControlSpec* row = FindControl(id);
  if (!row) throw std::runtime_error("the panel has no control " + std::to_string(id));
  const PixelRect r = DialogToPixels(row->x, row->y, row->w, row->h);
  const auto [x, y] = screen.Origin(window);
  return {x + r.x + r.w / 2, y + r.y + r.h / 2};
}

void StartAndInitialize(XScreen& screen, SimTail& tail, unsigned long window,
                        const std::string& power) {
  tail.SkipAll();
  const auto [x, y] = CentreOf(screen, window, IDC_START);
  screen.MovePointer(x, y);
  Pause(0.01);
  screen.Press();
  Pause(0.04);
  screen.Release();
  const double end = MonotonicSeconds() + 10;
  std::optional<StationCommand> command;
  do {
    command = tail.NextCommand(Millis(std::max(1, int((end - MonotonicSeconds()) * 1000))));
  } while (command && command->kind != power && MonotonicSeconds() < end);
  if (!command || command->kind != power)
    throw std::runtime_error("Start / Initialize sent no " + power);
  screen.MovePointer(1023, 767);
}

IdleStretch MeasureStretch(const Run& run, const Program& program, const Options& options,
                           const std::function<void()>& eachSecond) {
  const pid_t pid = run.process.pid();
  const double start = MonotonicSeconds();
  const std::optional<ProcessUsage> before = UsageOf(pid);
  if (eachSecond) {
    for (int second = 0; second < options.idleSeconds; ++second) {
      Pause(std::max(0.0, start + second - MonotonicSeconds()));
      eachSecond();
    }
  }
  Pause(std::max(0.0, start + options.idleSeconds - MonotonicSeconds()));
  const std::optional<ProcessUsage> after = UsageOf(pid);
  const double elapsed = MonotonicSeconds() - start;
  if (!before || !after) throw std::runtime_error(program.name + " ended while at rest");
  if (before->threads != after->threads)
    Progress(program.name + " went from " + std::to_string(before->threads) + " to " +
             std::to_string(after->threads) + " threads while at rest");
  return {(after->cpuSeconds - before->cpuSeconds) / elapsed * 100.0,
          double(after->switches - before->switches) / elapsed};
}

std::unique_ptr<e2e::PhoneClient> Phone(uint16_t port, const std::string& name, bool heartbeat,
                                        const std::string& steps) {
  auto phone = std::make_unique<e2e::PhoneClient>(port, name);
  if (phone->Await("*10").empty()) throw std::runtime_error(name + ": no greeting from the panel");
  phone->Send("N" + name);
  if (heartbeat) phone->Send("*+");
  std::string key = "S";
  key += std::to_string(kPanelAddress);
  phone->Send("MT+" + key + "<;>" + key);
  if (phone->Await("MTA" + key + "<;>" + steps).empty()) throw std::runtime_error(name + ": no acquire");
  return phone;
}

Latencies PhoneReverses(e2e::PhoneClient& phone, SimTail& tail, const Options& options, bool& forward) {
  const std::string action = "MTAS" + std::to_string(kPanelAddress) + "<;>";
  return ActRepeatedly(
      tail,
      [&] {
        phone.Drain(0ms);
        forward = !forward;
        const double sent = MonotonicSeconds();
        phone.Send(action + (forward ? "R1" : "R0"));
        return sent;
      },
      options);
}

IdleStretch MeasureWithBeats(pid_t pid, std::size_t clients, const std::function<void(std::size_t)>& beat,
                             const Options& options) {
  const double start = MonotonicSeconds();
  const std::optional<ProcessUsage> before = UsageOf(pid);
  double next = start;
  std::size_t turn = 0;
  const double every = 4.0 / double(clients);
  while (MonotonicSeconds() - start < options.idleSeconds) {
    if (MonotonicSeconds() >= next) {
      beat(turn++ % clients);
      next += every;
    }
    Pause(0.05);
  }
  const std::optional<ProcessUsage> after = UsageOf(pid);
  const double elapsed = MonotonicSeconds() - start;
  if (!before || !after) throw std::runtime_error("the program ended while its clients kept their heartbeats");
  return {(after->cpuSeconds - before->cpuSeconds) / elapsed * 100.0,
          double(after->switches - before->switches) / elapsed};
}

}  // namespace ferrox::bench
