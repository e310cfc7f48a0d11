// The native ferrox on the serial line itself, over a wire paced at 2400
// baud 8N2 (PacedWire) to the desktop's simulators: in P50X, a click to the
// box's answer, a phone's slider drag, the box's knob to the panel and to a
// phone, and the idle load with the poll running; in P50 and P50X, a route
// of ten turnouts set from a phone.

#include "tests/bench/native_line.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "panel/layout.h"
#include "tests/bench/figures.h"
#include "tests/bench/native_run.h"
#include "tests/bench/paced_wire.h"

namespace ferrox::bench {
namespace {

using namespace std::chrono_literals;

constexpr double kRoundTripRatioTarget = 1.3;
constexpr double kKnobTargetMs = 200;
constexpr double kP50xIdleTargetPercent = 0.2;
constexpr double kRouteRatioTarget = 1.1;

// A phone's slider dragged steadily from the bottom to the top: a V line
// every 40 ms for 2 s (25 a second, half of what the server takes from a
// phone), several times.
constexpr int kDrags = 10;
constexpr int kDragLines = 51;
constexpr double kDragSeconds = 2.0;
constexpr int kKnobRounds = 20;
constexpr int kKnobWarmup = 2;
constexpr int kRouteRounds = 3;
constexpr int kWireWrites = 50;
constexpr int kRouteTurnouts = 10;
constexpr int kFirstRouteTurnout = 11;
constexpr int kCoilMs = 250;

// The time `bytes` bytes take on the wire, ms.
double WireMs(std::size_t bytes) { return double(bytes) * PacedWire::kByteSeconds * 1000.0; }

std::string LocoKey() { return "S" + std::to_string(kPanelAddress); }

// The panel, its COM1 on `device`, speaking `protocol`; with the phone
// server on the loopback when `phonePort` is set, and the layout file when
// one is named.
Program PanelOn(const std::string& name, const std::string& device, const std::string& protocol,
                uint16_t phonePort = 0, const std::string& layout = "") {
  Program program{name,
                  {FERROX_BENCH_NATIVE_FERROX, "--protocol", protocol, "--port", "COM1=" + device},
                  kPanelWindow.title};
  if (phonePort) {
    program.argv.push_back("--withrottle=" + std::to_string(phonePort));
    program.argv.insert(program.argv.end(), {"--listen", "127.0.0.1", "--no-announce"});
  }
  if (!layout.empty()) {
    program.argv.push_back("--layout");
    program.argv.push_back(layout);
  }
  return program;
}

// A P50X command's bytes without the lead-in (X) that the box takes them with.
std::vector<int> Body(const StationCommand& command) {
  std::vector<int> body = command.bytes;
  if (!body.empty() && (body[0] == 0x58 || body[0] == 0x78)) body.erase(body.begin());
  return body;
}

// What the panel asks the box every 100 ms, and what it reads when the
// answer says something changed.
bool Polled(const StationCommand& command) {
  return command.kind == "x_events" || command.kind == "x_loco_events" ||
         command.kind == "x_turnout_events" || command.kind == "x_status" ||
         command.kind == "x_turnout_query";
}

// A speed command (0x80) for the panel's locomotive.
bool LocoCommand(const StationCommand& command) {
  const std::vector<int> body = Body(command);
  return command.kind == "x_loco" && body.size() == 5 && body[0] == 0x80 &&
         body[1] + 256 * body[2] == kPanelAddress;
}

// ------------------------------------------------------------- P50X clicks

Latencies MeasureClicks(XScreen& screen, SimTail& tail, const Run& panel, const Options& options) {
  const auto [x, y] = CentreOf(screen, panel.window, IDC_DIRECTION);
  Latencies clicks = ClickRepeatedly(screen, tail, x, y, options, {LocoCommand, Polled});
  screen.MovePointer(1023, 767);
  return clicks;
}

// ------------------------------------------------------------- the drag

SliderDrag DragOnce(e2e::PhoneClient& phone, SimTail& tail, LineFigures& figures) {
  const std::string action = "MTA" + LocoKey() + "<;>V";
  phone.Send(action + "0");
  Pause(0.5);
  phone.Drain(0ms);
  tail.TakeAll();

  SliderDrag drag;
  const double began = MonotonicSeconds();
  double lastSent = began;
  int lastSpeed = 0;
  for (int i = 0; i < kDragLines; ++i) {
    const double due = began + i * kDragSeconds / (kDragLines - 1);
    Pause(std::max(0.0, due - MonotonicSeconds()));
    // 2 to 126, rising at every line.
    lastSpeed = 2 + (124 * i + (kDragLines - 1) / 2) / (kDragLines - 1);
    lastSent = MonotonicSeconds();
    phone.Send(action + std::to_string(lastSpeed));
    ++drag.lines;
    if (i % 10 == 9) phone.Drain(0ms);
  }
  // Everything on the line up to a second after the release.
  std::optional<StationCommand> last;
  for (double left; (left = lastSent + 1.0 - MonotonicSeconds()) > 0;) {
    std::optional<StationCommand> command = tail.NextCommand(Millis(int(left * 1000) + 1));
    if (!command) break;
    if (!LocoCommand(*command)) continue;
    ++drag.commands;
    last = std::move(command);
  }
  phone.Drain(0ms);
  if (!last) return drag;
  drag.lastMs = (last->mono - lastSent) * 1000.0;
  // Fine speed 1-126 is wire speed 2-127.
  drag.lastRight = Body(*last)[3] == lastSpeed + 1;
  figures.dragCommand = last->bytes;
  figures.dragAnswer = last->answer;
  return drag;
}

// ------------------------------------------------------------- the knob

// Sets the locomotive's speed on the box's knob and waits until the panel's
// slider looks different on the screen and the phone has been told.
void KnobOnce(const NativeDesk& desk, XScreen& screen, const Run& panel, e2e::PhoneClient& phone,
              int round, LineFigures& figures) {
  const ControlSpec* slider = FindControl(IDC_SPEED_SLIDER);
  if (!slider) throw std::runtime_error("the panel has no speed slider");
  const PixelRect r = DialogToPixels(slider->x, slider->y, slider->w, slider->h);
  // Two speeds that the panel shows as different steps (6 and 11 of 14).
  const int wire = round % 2 ? 50 : 100;
  const std::string told = "<;>V" + std::to_string(wire - 1);
  phone.Drain(0ms);
  const std::string before = screen.Pixels(panel.window, r.x, r.y, r.w, r.h);
  const double sent =
      desk.Operate("loco " + std::to_string(kPanelAddress) + " speed " + std::to_string(wire));
  std::optional<double> shown, heard;
  while ((!shown || !heard) && MonotonicSeconds() < sent + 2.0) {
    if (!shown && screen.Pixels(panel.window, r.x, r.y, r.w, r.h) != before)
      shown = MonotonicSeconds();
    if (!heard) {
      for (const std::string& line : phone.Drain(0ms))
        if (line.size() >= told.size() && line.compare(line.size() - told.size(), told.size(), told) == 0)
          heard = MonotonicSeconds();
    }
    Pause(0.0005);
  }
  if (round < kKnobWarmup) return;
  ++figures.knobRounds;
  if (shown) figures.knobToPanel.push_back((*shown - sent) * 1000.0);
  else ++figures.knobPanelMissed;
  if (heard) figures.knobToPhone.push_back((*heard - sent) * 1000.0);
  else ++figures.knobPhoneMissed;
}

// ------------------------------------------------------------- routes

// The layout file: kRouteTurnouts turnouts and one route that throws them
// all, in address order.
std::string WriteRouteLayout(const std::string& path) {
  std::ostringstream json;
  json << "{\n  \"turnouts\": [";
  for (int i = 0; i < kRouteTurnouts; ++i)
    json << (i ? ", " : "") << "{\"name\": \"Bench " << i + 1
         << "\", \"address\": " << kFirstRouteTurnout + i << "}";
  json << "],\n  \"routes\": [{\"name\": \"Bench route\", \"turnouts\": [";
  for (int i = 0; i < kRouteTurnouts; ++i)
    json << (i ? ", " : "") << "{\"address\": " << kFirstRouteTurnout + i << ", \"thrown\": true}";
  json << "]}],\n  \"coil_ms\": " << kCoilMs << "\n}\n";
  std::ofstream file(path);
  file << json.str();
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

// How a command set's coil commands look in the simulator's log.
struct Coils {
  bool (*on)(const StationCommand&);
  bool (*off)(const StationCommand&);
};

// P50: 33/34 and the address switch a coil on; 32 alone switches it off.
const Coils kP50Coils = {[](const StationCommand& c) { return c.kind == "solenoid"; },
                         [](const StationCommand& c) { return c.kind == "solenoid_off"; }};

// P50X: 0x90 with the coil bit (0x40 of the high byte) set, then clear.
bool X90(const StationCommand& c, bool coil) {
  const std::vector<int> body = Body(c);
  return c.kind == "x_turnout" && body.size() == 3 && body[0] == 0x90 && bool(body[2] & 0x40) == coil;
}
const Coils kP50xCoils = {[](const StationCommand& c) { return X90(c, true); },
                          [](const StationCommand& c) { return X90(c, false); }};

// The phone sets route 1 and the line is followed until the last coil is
// off; `on` and `off` get one coil command of each kind.
RouteSetting SetRoute(e2e::PhoneClient& phone, SimTail& tail, const Coils& coils,
                      std::vector<int>& on, std::vector<int>& off, std::vector<int>* onAnswer,
                      std::vector<int>* offAnswer) {
  phone.Drain(0ms);
  tail.TakeAll();
  RouteSetting route;
  const double sent = MonotonicSeconds();
  phone.Send("PRA2R1");
  const double end = sent + kRouteTurnouts * (kCoilMs / 1000.0 + 0.5) + 2.0;
  double lastOff = sent;
  double coilOn = -1;  // the coil command's read, while its coil-off has not come
  while (route.coilsOff < kRouteTurnouts) {
    const double left = end - MonotonicSeconds();
    if (left <= 0) break;
    const std::optional<StationCommand> command = tail.NextCommand(Millis(int(left * 1000) + 1));
    if (!command) break;
    if (coils.on(*command)) {
      ++route.coilsOn;
      coilOn = command->mono;
      on = command->bytes;
      if (onAnswer) *onAnswer = command->answer;
    } else if (coils.off(*command)) {
      ++route.coilsOff;
      lastOff = command->mono;
      if (coilOn >= 0) route.coilOnMs.push_back((command->mono - coilOn) * 1000.0);
      coilOn = -1;
      off = command->bytes;
      if (offAnswer) *offAnswer = command->answer;
    }
  }
  route.ms = (lastOff - sent) * 1000.0;
  phone.Drain(0ms);
  return route;
}

// The route's floor: each turnout's coil command, its coil time and its
// coil-off command, with the box's answers (P50X), back to back.
double RouteFloorMs(const std::vector<int>& on, const std::vector<int>& off,
                    const std::vector<int>& onAnswer, const std::vector<int>& offAnswer) {
  return kRouteTurnouts *
         (WireMs(on.size() + onAnswer.size() + off.size() + offAnswer.size()) + kCoilMs);
}

// Whether every setting of the route switched every coil on and off.
bool Complete(const std::vector<RouteSetting>& routes) {
  for (const RouteSetting& r : routes)
    if (r.coilsOn != kRouteTurnouts || r.coilsOff != kRouteTurnouts) return false;
  return !routes.empty();
}

std::vector<double> RouteMs(const std::vector<RouteSetting>& routes) {
  std::vector<double> ms;
  for (const RouteSetting& r : routes) ms.push_back(r.ms);
  return ms;
}

// The measured round trip of each click: from the release to the last byte
// of the box's answer arriving back at the program, which the answer's bytes
// take after the box read the command.
std::vector<double> RoundTrips(const Latencies& clicks) {
  std::vector<double> ms;
  for (double toCommand : clicks.ms) ms.push_back(toCommand + WireMs(clicks.answer.size()));
  return ms;
}

double ClickFloorMs(const Latencies& clicks) {
  return WireMs(clicks.bytes.size() + clicks.answer.size());
}

double DragCommandMs(const LineFigures& f) { return WireMs(f.dragCommand.size() + f.dragAnswer.size()); }

std::vector<double> DragLastMs(const LineFigures& f) {
  std::vector<double> ms;
  for (const SliderDrag& d : f.drags) ms.push_back(d.lastMs);
  return ms;
}

std::vector<double> Cpu(const std::vector<IdleStretch>& stretches) {
  std::vector<double> values;
  for (const IdleStretch& s : stretches) values.push_back(s.cpuPercent);
  return values;
}

}  // namespace

LineFigures MeasureLine(const NativeDesk& desk, XScreen& screen, const Options& options) {
  LineFigures figures;
  const std::string work = FERROX_BENCH_WORK_DIR "/native";
  SimTail p50xTail(desk.p50xLog());

  {
    PacedWire wire(desk.p50xLink(), work + "/com1x_wire.pty");
    const uint16_t port = e2e::FreeLoopbackPort();
    const Program program = PanelOn("ferrox_p50x", wire.link(), "p50x", port);
    Run panel = Launch(desk, screen, program);
    StartAndInitialize(screen, p50xTail, panel.window, "x_power");

    Progress("native P50X: clicking Change Direction " +
             std::to_string(options.warmup + options.clicks) + " times");
    figures.clicks = MeasureClicks(screen, p50xTail, panel, options);

    std::unique_ptr<e2e::PhoneClient> phone = Phone(port, "slider", false, "s1");
    Progress("native P50X: a phone's speed slider dragged for 2 s, " + std::to_string(kDrags) +
             " times");
    for (int i = 0; i < kDrags; ++i) figures.drags.push_back(DragOnce(*phone, p50xTail, figures));

    Progress("native P50X: the box's knob to the panel and the phone, " +
             std::to_string(kKnobRounds) + " times");
    Pauses pauses;
    for (int round = 0; round < kKnobWarmup + kKnobRounds; ++round) {
      KnobOnce(desk, screen, panel, *phone, round, figures);
      // The next turn meets the 100 ms poll at another phase.
      pauses.Between(0.2, 0.3);
    }

    phone.reset();
    Close(screen, panel, program);
  }

  const std::string layout = WriteRouteLayout(work + "/route_layout.json");
  {
    Progress("native P50X: a route of " + std::to_string(kRouteTurnouts) + " turnouts, " +
             std::to_string(kRouteRounds) + " times");
    PacedWire wire(desk.p50xLink(), work + "/com1x_wire.pty");
    const uint16_t port = e2e::FreeLoopbackPort();
    const Program program = PanelOn("ferrox_p50x_route", wire.link(), "p50x", port, layout);
    Run panel = Launch(desk, screen, program);
    StartAndInitialize(screen, p50xTail, panel.window, "x_power");
    std::unique_ptr<e2e::PhoneClient> phone = Phone(port, "routes", false, "s1");
    for (int i = 0; i < kRouteRounds; ++i) {
      figures.p50xRoutes.push_back(SetRoute(*phone, p50xTail, kP50xCoils, figures.p50xCoilOn,
                                            figures.p50xCoilOff, &figures.p50xCoilOnAnswer,
                                            &figures.p50xCoilOffAnswer));
      Pause(0.5);
    }
    phone.reset();
    Close(screen, panel, program);
  }
  {
    SimTail p50Tail(desk.simLog());
    PacedWire wire(desk.link(), work + "/com1_wire.pty");
    const uint16_t port = e2e::FreeLoopbackPort();
    Progress("native: the wire checked with " + std::to_string(kWireWrites) + " writes from Linux");
    Options writes = options;
    writes.clicks = kWireWrites;
    figures.wireWrites = WriteRepeatedly(wire.link(), p50Tail, {15, kPanelAddress}, writes);

    const Program program = PanelOn("ferrox_p50_route", wire.link(), "p50", port, layout);
    Progress("native P50: a route of " + std::to_string(kRouteTurnouts) + " turnouts, " +
             std::to_string(kRouteRounds) + " times");
    Run panel = Launch(desk, screen, program);
    StartAndInitialize(screen, p50Tail, panel.window);
    std::unique_ptr<e2e::PhoneClient> phone = Phone(port, "routes", false);
    for (int i = 0; i < kRouteRounds; ++i) {
      figures.p50Routes.push_back(SetRoute(*phone, p50Tail, kP50Coils, figures.p50CoilOn,
                                           figures.p50CoilOff, nullptr, nullptr));
      Pause(0.5);
    }
    phone.reset();
    Close(screen, panel, program);
  }

  for (int round = 0; round < options.idleRounds; ++round) {
    Progress("native P50X: idle with the port open, round " + std::to_string(round + 1) + " of " +
             std::to_string(options.idleRounds));
    PacedWire wire(desk.p50xLink(), work + "/com1x_wire.pty");
    const Program program = PanelOn("ferrox_p50x_idle", wire.link(), "p50x");
    Run panel = Launch(desk, screen, program);
    StartAndInitialize(screen, p50xTail, panel.window, "x_power");
    Pause(options.settleSeconds);
    figures.p50xPortOpen.push_back(MeasureStretch(panel, program, options));
    Close(screen, panel, program);
  }
  return figures;
}

std::string LineReport(const LineFigures& f, const Options& options) {
  std::ostringstream out;
  const std::vector<int> widths = {34, 5, 10, 10, 10, 10};
  auto table = [&](const std::string& label, const std::vector<double>& ms) {
    return Row({label, std::to_string(ms.size()), Ms(Median(ms)), Ms(Percentile(ms, 95)),
                Ms(Smallest(ms)), Ms(Largest(ms))},
               widths);
  };

  out << "\nferrox (native): the serial line, paced at 2400 baud 8N2\n"
      << "  Between the panel and ferrox-sim lies a wire of the benchmark's own (a second\n"
      << "  pseudo-terminal) that passes each byte on 11 bits' time (4.58 ms) after the one\n"
      << "  before it in the same direction, as a real line at 2400 baud does; a bare\n"
      << "  pseudo-terminal takes no time at all. The wire checked: P50's change of direction\n"
      << "  [" << BytesText(f.wireWrites.bytes) << "] written from Linux through it "
      << f.wireWrites.ms.size() << " times\n"
      << "  arrived after " << Ms(Median(f.wireWrites.ms)) << " (median; p95 "
      << Ms(Percentile(f.wireWrites.ms, 95)) << ", max " << Ms(Largest(f.wireWrites.ms))
      << "); its " << f.wireWrites.bytes.size() << " bytes take " << Ms(WireMs(f.wireWrites.bytes.size()))
      << " on the wire.\n"
      << "  Writes without a record: " << f.wireWrites.missed
      << ", other records: " << f.wireWrites.unexpected << ".\n";

  const std::vector<double> trips = RoundTrips(f.clicks);
  const double floor = ClickFloorMs(f.clicks);
  out << "\nferrox (native, P50X): click to the box's answer\n"
      << "  After Start / Initialize with --protocol p50x, Change Direction clicked as above;\n"
      << "  from the release to the box's answer [" << BytesText(f.clicks.answer)
      << "] to the command [" << BytesText(f.clicks.bytes) << "]\n"
      << "  back at the panel: ferrox-sim's read of the command's last byte, plus the\n"
      << "  answer's time on the wire (the box answers at once). Floor: the command and its\n"
      << "  answer on the wire, " << Ms(floor) << ". " << options.warmup
      << " warm-up clicks, not counted.\n\n"
      << Row({"", "n", "median", "p95", "min", "max"}, widths)
      << table("click to answer", trips) << "  clicks without a command: " << f.clicks.missed
      << ", other or extra commands: " << f.clicks.unexpected << " (the 100 ms poll not counted)\n"
      << "  median / floor: " << Fixed(Median(trips) / floor, 2)
      << " x, p95 / floor: " << Fixed(Percentile(trips, 95) / floor, 2) << " x\n";

  out << "\nferrox (native, P50X): a phone's speed slider dragged for " << Fixed(kDragSeconds, 0)
      << " s\n"
      << "  A test phone holding the panel's locomotive sends " << kDragLines
      << " speed lines, V2 rising to V126,\n"
      << "  evenly over " << Fixed(kDragSeconds, 0)
      << " s; the release is the last line. Counted: the speed commands for the\n"
      << "  locomotive on the line until 1 s after it, and the time from the last line to\n"
      << "  ferrox-sim's read of the last command's last byte. One command on the wire\n"
      << "  (bytes and answer): " << Ms(DragCommandMs(f)) << ".\n\n";
  const std::vector<int> dragWidths = {34, 8, 10, 14, 12};
  out << Row({"", "lines", "commands", "last after", "last value"}, dragWidths);
  for (std::size_t i = 0; i < f.drags.size(); ++i) {
    const SliderDrag& d = f.drags[i];
    out << Row({"drag " + std::to_string(i + 1), std::to_string(d.lines),
                std::to_string(d.commands), Ms(d.lastMs), d.lastRight ? "right" : "WRONG"},
               dragWidths);
  }
  const std::vector<double> last = DragLastMs(f);
  out << "  last value after the release: median " << Ms(Median(last)) << ", worst "
      << Ms(Largest(last)) << ". The last command's bytes\n"
      << "  alone take " << Ms(WireMs(f.dragCommand.size()))
      << "; a poll of what changed (2 bytes and a 1-byte answer, every 100 ms)\n"
      << "  or a command still on the wire at the release goes first.\n";

  out << "\nferrox (native, P50X): the box's knob to the panel and to a phone\n"
      << "  The locomotive's speed set on the simulated box (an operator line on its FIFO,\n"
      << "  50 and 100 of 127 in turn), timed from just before the line goes in until the\n"
      << "  panel's slider looks different on the X server (its pixels, read every 0.5 ms)\n"
      << "  and until the phone holding it has read the V line. " << kKnobWarmup
      << " warm-up rounds, not counted;\n"
      << "  200-300 ms between rounds, so that they meet the 100 ms poll at every phase.\n\n"
      << Row({"", "n", "median", "p95", "min", "max"}, widths)
      << table("knob to the panel's slider", f.knobToPanel)
      << table("knob to the phone", f.knobToPhone) << "  rounds: " << f.knobRounds
      << ", the panel did not change within 2 s: " << f.knobPanelMissed
      << ", the phone was not told: " << f.knobPhoneMissed << "\n";

  out << "\nferrox (native, P50X): idle CPU with the port open, % of one core over "
      << Fixed(options.idleSeconds, 0) << " s\n"
      << "  As above, " << Fixed(options.settleSeconds, 0)
      << " s after Start / Initialize; the panel asks the box every 100 ms what changed.\n\n";
  const std::vector<int> idleWidths = {34, 10, 12, 26};
  std::vector<double> wakeUps;
  for (const IdleStretch& s : f.p50xPortOpen) wakeUps.push_back(s.wakeUpsPerSecond);
  out << Row({"", "CPU", "wake-ups/s", "rounds (CPU %)"}, idleWidths)
      << Row({"ferrox P50X, port open", Fixed(Median(Cpu(f.p50xPortOpen)), 3) + " %",
              Fixed(Median(wakeUps), 1), List(Cpu(f.p50xPortOpen), 3)},
             idleWidths);

  const double p50Floor = RouteFloorMs(f.p50CoilOn, f.p50CoilOff, {}, {});
  const double p50xFloor =
      RouteFloorMs(f.p50xCoilOn, f.p50xCoilOff, f.p50xCoilOnAnswer, f.p50xCoilOffAnswer);
  out << "\nferrox (native): a route of " << kRouteTurnouts << " turnouts set from a phone, coil_ms "
      << kCoilMs << "\n"
      << "  A layout file with " << kRouteTurnouts
      << " turnouts and one route that throws them all; a phone sends\n"
      << "  PRA2R1, timed until ferrox-sim read the last coil-off. Floor: each turnout's coil\n"
      << "  command, its " << kCoilMs
      << " ms and its coil-off on the wire, back to back (in P50X with the\n"
      << "  box's answers). P50: [" << BytesText(f.p50CoilOn) << "] then ["
      << BytesText(f.p50CoilOff) << "], floor " << Ms(p50Floor) << ";\n"
      << "  P50X: [" << BytesText(f.p50xCoilOn) << "] then [" << BytesText(f.p50xCoilOff)
      << "], floor " << Ms(p50xFloor) << ".\n\n";
  const std::vector<int> routeWidths = {34, 12, 12, 10, 22, 14};
  auto routeRow = [&](const std::string& label, const std::vector<RouteSetting>& routes,
                      double floorMs) {
    std::string coils;
    for (const RouteSetting& r : routes) {
      if (!coils.empty()) coils += ' ';
      coils += std::to_string(r.coilsOn);
      coils += '/';
      coils += std::to_string(r.coilsOff);
    }
    const std::vector<double> ms = RouteMs(routes);
    std::vector<double> coilOnMs;
    for (const RouteSetting& r : routes) coilOnMs.insert(coilOnMs.end(), r.coilOnMs.begin(), r.coilOnMs.end());
    return Row({label, Ms(Median(ms)), Ms(Largest(ms)), Fixed(Median(ms) / floorMs, 3) + " x", coils,
                Ms(Median(coilOnMs))},
               routeWidths);
  };
  out << Row({"", "median", "max", "/ floor", "coils on/off, each", "coil on"}, routeWidths)
      << routeRow("route in P50", f.p50Routes, p50Floor)
      << routeRow("route in P50X", f.p50xRoutes, p50xFloor)
      << "  coil on: the median time from ferrox-sim's read of a coil command to its read of\n"
      << "  that coil's coil-off, the time the coil is on at the box. Below coil_ms, the\n"
      << "  program counts coil_ms from its write of the coil command, while its bytes still\n"
      << "  wait on the wire behind the coil-off before it; the route can then end before\n"
      << "  its floor.\n";
  return out.str();
}

std::vector<TargetRow> LineTargets(const LineFigures& f) {
  const double clickRatio = Median(RoundTrips(f.clicks)) / ClickFloorMs(f.clicks);
  const double dragLast = Median(DragLastMs(f));
  bool dragRight = !f.drags.empty();
  for (const SliderDrag& d : f.drags) dragRight = dragRight && d.lastRight;
  const double knobPanel = Percentile(f.knobToPanel, 95), knobPhone = Percentile(f.knobToPhone, 95);
  const double idle = Median(Cpu(f.p50xPortOpen));
  const double p50Route = Median(RouteMs(f.p50Routes)) / RouteFloorMs(f.p50CoilOn, f.p50CoilOff, {}, {});
  const double p50xRoute =
      Median(RouteMs(f.p50xRoutes)) /
      RouteFloorMs(f.p50xCoilOn, f.p50xCoilOff, f.p50xCoilOnAnswer, f.p50xCoilOffAnswer);
  const std::string knobTarget = "<= " + Fixed(kKnobTargetMs, 0) + " ms";
  return {
      {"ferrox P50X: click to answer / floor, median", Fixed(clickRatio, 2) + " x",
       "<= " + Fixed(kRoundTripRatioTarget, 1) + " x", clickRatio <= kRoundTripRatioTarget},
      {"ferrox P50X: drag, last value after release, median", Ms(dragLast),
       "<= " + Ms(DragCommandMs(f)), dragRight && dragLast <= DragCommandMs(f)},
      {"ferrox P50X: knob to panel, p95", Ms(knobPanel), knobTarget,
       f.knobPanelMissed == 0 && knobPanel <= kKnobTargetMs},
      {"ferrox P50X: knob to phone, p95", Ms(knobPhone), knobTarget,
       f.knobPhoneMissed == 0 && knobPhone <= kKnobTargetMs},
      {"ferrox P50X: idle CPU, port open", Fixed(idle, 3) + " %",
       "<= " + Fixed(kP50xIdleTargetPercent, 1) + " %", idle <= kP50xIdleTargetPercent},
      {"ferrox P50: 10-turnout route / floor", Fixed(p50Route, 3) + " x",
       "<= " + Fixed(kRouteRatioTarget, 1) + " x", Complete(f.p50Routes) && p50Route <= kRouteRatioTarget},
      {"ferrox P50X: 10-turnout route / floor", Fixed(p50xRoute, 3) + " x",
       "<= " + Fixed(kRouteRatioTarget, 1) + " x",
       Complete(f.p50xRoutes) && p50xRoute <= kRouteRatioTarget},
  };
}

}  // namespace ferrox::bench
