// The native ferrox on the serial line itself, over a wire paced at 2400
// baud 8N2 (PacedWire) to the desktop's simulators: in P50X, a click to the
// box's answer, a drag of the panel's speed slider and of a phone's, the
// box's knob to the panel and to a phone, and the idle load with the poll
// running, of the panel and of the headless program, which is measured
// again while a feedback contact on the box changes once a second; in P50
// and P50X, a route of ten turnouts set from a phone.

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

// Each slider dragged steadily from the bottom to the top for 2 s, several
// times: the phone's with a V line every 40 ms (25 a second, half of what
// the server takes from a phone), the panel's with a pointer motion every
// 20 ms.
constexpr int kDrags = 10;
constexpr int kDragLines = 51;
constexpr int kDragMoves = 100;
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

std::string LocoKey() {
  std::string key = "S";
  key += std::to_string(kPanelAddress);
  return key;
}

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

// The headless program, its COM1 on `device`, in P50X, serving phones on a
// loopback port of its own (it serves phones or nothing); with
// --log-contacts when `logContacts`.
Program HeadlessOn(const std::string& name, const std::string& device, bool logContacts) {
  Program program{name,
                  {FERROX_BENCH_NATIVE_FERROX, "--headless", "--protocol", "p50x", "--port",
                   "COM1=" + device, "--withrottle=" + std::to_string(e2e::FreeLoopbackPort()),
                   "--listen", "127.0.0.1", "--no-announce"},
                  ""};
  if (logContacts) program.argv.push_back("--log-contacts");
  return program;
}

// Whether this build's program has --log-contacts: its help names it.
bool LogsContacts() {
  e2e::ChildProcess help({FERROX_BENCH_NATIVE_FERROX, "--help"}, {}, {"", "", true});
  bool named = false;
  while (const std::optional<std::string> line = help.ReadLine(5s))
    named = named || line->find("--log-contacts") != std::string::npos;
  help.WaitExit(5s);
  return named;
}

// Returns once the program asks the box what changed (it has started);
// throws when it does not within 10 s.
void AwaitPolls(SimTail& tail, Run& run, const Program& program) {
  const double end = MonotonicSeconds() + 10;
  while (MonotonicSeconds() < end && run.process.Running()) {
    const std::optional<StationCommand> command = tail.NextCommand(Millis(200));
    if (command && command->kind == "x_events") return;
  }
  const std::optional<int> code = run.process.ExitCode();
  run.process.Stop(1s);
  throw std::runtime_error(program.name + " did not ask the box what changed within 10 s (" +
                           (code ? "exit code " + std::to_string(*code) : "still running") +
                           "; its output is in " + FERROX_BENCH_WORK_DIR "/native)");
}

// The lines in a file so far.
int LinesIn(const std::string& path) {
  std::ifstream file(path);
  int lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

// Adds one wire's punctuality to the run's.
void Count(const PacedWire& wire, PacedWire::Lateness& total) {
  const PacedWire::Lateness one = wire.lateness();
  total.bytes += one.bytes;
  total.late += one.late;
  total.worstMs = std::max(total.worstMs, one.worstMs);
  total.realTime = one.realTime;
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

// The question for the feedback modules whose contacts changed (0xCB).
bool AsksContacts(const StationCommand& command) {
  const std::vector<int> body = Body(command);
  return !body.empty() && body[0] == 0xCB;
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

// ------------------------------------------------------------- the drags

// The locomotive stopped from the phone, and the line forgotten up to here.
void StopFromPhone(e2e::PhoneClient& phone, SimTail& tail) {
  phone.Send("MTA" + LocoKey() + "<;>V0");
  Pause(0.5);
  phone.Drain(0ms);
  tail.TakeAll();
}

// Follows the line from the drag's start until 1 s after its release: the
// speed commands for the locomotive, and the last one's read after the
// release, which must carry `lastWire`.
void FollowDrag(SimTail& tail, double released, int lastWire, SliderDrag& drag,
                LineFigures& figures) {
  std::optional<StationCommand> last;
  for (double left; (left = released + 1.0 - MonotonicSeconds()) > 0;) {
    std::optional<StationCommand> command = tail.NextCommand(Millis(int(left * 1000) + 1));
    if (!command) break;
    if (!LocoCommand(*command)) continue;
    ++drag.commands;
    last = std::move(command);
  }
  if (!last) return;
  drag.lastMs = (last->mono - released) * 1000.0;
  drag.lastRight = Body(*last)[3] == lastWire;
  figures.dragCommand = last->bytes;
  figures.dragAnswer = last->answer;
}

// A phone's slider: V2 rising to V126 evenly over 2 s; the last line is the
// release.
SliderDrag PhoneDragOnce(e2e::PhoneClient& phone, SimTail& tail, LineFigures& figures) {
  StopFromPhone(phone, tail);
  const std::string action = "MTA" + LocoKey() + "<;>V";
  SliderDrag drag;
  const double began = MonotonicSeconds();
  double lastSent = began;
  int lastSpeed = 0;
  for (int i = 0; i < kDragLines; ++i) {
    const double due = began + i * kDragSeconds / (kDragLines - 1);
    Pause(std::max(0.0, due - MonotonicSeconds()));
    lastSpeed = 2 + (124 * i + (kDragLines - 1) / 2) / (kDragLines - 1);
    lastSent = MonotonicSeconds();
    phone.Send(action + std::to_string(lastSpeed));
    ++drag.moves;
    if (i % 10 == 9) phone.Drain(0ms);
  }
  // Fine speed 1-126 is wire speed 2-127.
  FollowDrag(tail, lastSent, lastSpeed + 1, drag, figures);
  phone.Drain(0ms);
  return drag;
}

// Where the panel's slider has its thumb at step 0 and at step 14, on the
// screen.
struct ThumbTrack {
  int x0 = 0, x14 = 0, y = 0;
};

PixelRect SliderRect() {
  const ControlSpec* slider = FindControl(IDC_SPEED_SLIDER);
  if (!slider) throw std::runtime_error("the panel has no speed slider");
  return DialogToPixels(slider->x, slider->y, slider->w, slider->h);
}

// The first and last column (within the slider) where two pictures of it
// differ, and the middle row of the difference; empty when they do not.
struct Difference {
  int left = -1, right = -1, row = 0;
};

Difference Compare(const std::string& a, const std::string& b, const PixelRect& r) {
  if (a.empty() || a.size() != b.size() || a.size() % std::size_t(r.h) != 0)
    throw std::runtime_error("cannot read the panel's slider from the X server");
  const std::size_t line = a.size() / std::size_t(r.h);
  const std::size_t pixel = line / std::size_t(r.w);
  Difference d;
  int top = r.h, bottom = -1;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const std::size_t at = std::size_t(y) * line + std::size_t(x) * pixel;
      if (a.compare(at, pixel, b, at, pixel) == 0) continue;
      if (d.left < 0 || x < d.left) d.left = x;
      d.right = std::max(d.right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  d.row = (top + bottom) / 2;
  return d;
}

// Finds the thumb from the slider's pixels at steps 0, 1 and 14, which the
// phone sets (the panel follows it). From 0 to 14 the pixels differ from the
// thumb's left edge at 0 to its right edge at 14 (and the groove between may
// be filled up to the thumb): 14 steps and one thumb wide; from 0 to 1, one
// step and one thumb wide.
ThumbTrack FindThumb(XScreen& screen, const Run& panel, e2e::PhoneClient& phone) {
  const PixelRect r = SliderRect();
  auto at = [&](int speed) {
    phone.Send("MTA" + LocoKey() + "<;>V" + std::to_string(speed));
    Pause(0.5);
    phone.Drain(0ms);
    return screen.Pixels(panel.window, r.x, r.y, r.w, r.h);
  };
  const std::string step0 = at(0), step1 = at(1), step14 = at(126);
  at(0);
  const Difference all = Compare(step0, step14, r), one = Compare(step0, step1, r);
  if (all.left < 0 || one.left < 0 || one.right >= all.right)
    throw std::runtime_error("the panel's slider did not follow the phone to steps 1 and 14");
  const double step = double((all.right - all.left) - (one.right - one.left)) / 13.0;
  const double thumb = (one.right - one.left + 1) - step;
  const auto [ox, oy] = screen.Origin(panel.window);
  return {ox + r.x + int(all.left + thumb / 2), ox + r.x + int(all.right + 1 - thumb / 2),
          oy + r.y + all.row};
}

// The panel's slider dragged with the mouse: the thumb pressed at step 0,
// moved steadily for 2 s to step 13, then the last motion to step 14 and
// the release at once, so that the last value comes with the release.
SliderDrag PanelDragOnce(XScreen& screen, SimTail& tail, e2e::PhoneClient& phone,
                         const ThumbTrack& thumb, LineFigures& figures) {
  StopFromPhone(phone, tail);
  SliderDrag drag;
  screen.MovePointer(thumb.x0, thumb.y);
  Pause(0.05);
  screen.Press();
  const double x13 = thumb.x0 + (thumb.x14 - thumb.x0) * 13.0 / 14.0;
  const double began = MonotonicSeconds();
  for (int i = 1; i <= kDragMoves; ++i) {
    Pause(std::max(0.0, began + i * kDragSeconds / kDragMoves - MonotonicSeconds()));
    screen.MovePointer(int(thumb.x0 + (x13 - thumb.x0) * i / kDragMoves + 0.5), thumb.y);
    ++drag.moves;
  }
  const double released = MonotonicSeconds();
  screen.MovePointer(thumb.x14, thumb.y);
  screen.Release();
  ++drag.moves;
  // Step 14 is wire speed 127.
  FollowDrag(tail, released, 127, drag, figures);
  screen.MovePointer(1023, 767);
  phone.Drain(0ms);
  return drag;
}

// ------------------------------------------------------------- the knob

// Sets the locomotive's speed on the box's knob and waits until the panel's
// slider looks different on the screen and the phone has been told.
void KnobOnce(const NativeDesk& desk, XScreen& screen, const Run& panel, e2e::PhoneClient& phone,
              int round, LineFigures& figures) {
  const PixelRect r = SliderRect();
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

std::vector<double> DragLastMs(const std::vector<SliderDrag>& drags) {
  std::vector<double> ms;
  for (const SliderDrag& d : drags) ms.push_back(d.lastMs);
  return ms;
}

bool AllRight(const std::vector<SliderDrag>& drags) {
  for (const SliderDrag& d : drags)
    if (!d.lastRight) return false;
  return !drags.empty();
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
    Progress("native P50X: the panel's speed slider and a phone's, each dragged for 2 s, " +
             std::to_string(kDrags) + " times");
    const ThumbTrack thumb = FindThumb(screen, panel, *phone);
    for (int i = 0; i < kDrags; ++i) {
      figures.panelDrags.push_back(PanelDragOnce(screen, p50xTail, *phone, thumb, figures));
      figures.phoneDrags.push_back(PhoneDragOnce(*phone, p50xTail, figures));
    }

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
    Count(wire, figures.wire);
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
    Count(wire, figures.wire);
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
    Count(wire, figures.wire);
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
    Count(wire, figures.wire);
  }

  figures.contactsLogged = LogsContacts();
  for (int round = 0; round < options.idleRounds; ++round) {
    Progress("native P50X: the headless program, at rest and with a contact changing once a second, round " +
             std::to_string(round + 1) + " of " + std::to_string(options.idleRounds));
    PacedWire wire(desk.p50xLink(), work + "/com1x_wire.pty");
    const Program program = HeadlessOn("ferrox_p50x_headless", wire.link(), figures.contactsLogged);
    p50xTail.SkipAll();
    Run headless{desk.Launch(program.argv, program.name)};
    AwaitPolls(p50xTail, headless, program);
    Pause(options.settleSeconds);
    figures.headlessPortOpen.push_back(MeasureStretch(headless, program, options));

    const std::string printed = work + "/" + program.name + ".out";
    const int linesBefore = LinesIn(printed);
    p50xTail.SkipAll();
    bool on = false;
    figures.headlessContacts.push_back(MeasureStretch(headless, program, options, [&] {
      on = !on;
      desk.Operate(std::string("contact 2.5 ") + (on ? "on" : "off"));
      ++figures.contactChanges;
    }));
    for (const StationCommand& command : p50xTail.TakeAll()) {
      if (AsksContacts(command)) ++figures.contactReads;
      if (command.kind == "x_events" && !command.answer.empty() && (command.answer[0] & 0x04))
        ++figures.contactFlags;
    }
    figures.contactLines += LinesIn(printed) - linesBefore;
    // The box as it was found, for the next round.
    if (on) desk.Operate("contact 2.5 off");
    headless.process.Stop(5s);
    Count(wire, figures.wire);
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
      << "  pseudo-terminal takes no time at all. The wire checked: P50's change of\n"
      << "  direction [" << BytesText(f.wireWrites.bytes) << "], written from Linux through it "
      << f.wireWrites.ms.size() << " times, arrived after\n"
      << "  " << Ms(Median(f.wireWrites.ms)) << " (median; p95 " << Ms(Percentile(f.wireWrites.ms, 95))
      << ", max " << Ms(Largest(f.wireWrites.ms)) << ");\n"
      << "  its " << f.wireWrites.bytes.size() << " bytes take "
      << Ms(WireMs(f.wireWrites.bytes.size())) << " on the wire. Writes without a record: "
      << f.wireWrites.missed << ", other records: " << f.wireWrites.unexpected << ".\n"
      << "  Over all the rows here the wire passed " << f.wire.bytes << " bytes on, "
      << f.wire.late << " of them more than\n"
      << "  1 ms after their time, the latest " << Ms(f.wire.worstMs) << " late; its thread ran "
      << (f.wire.realTime ? "with" : "without") << " real-time\n"
      << "  scheduling.\n"
      << "  ferrox-sim, the panel and the benchmark wait for the CPU like any other program:\n"
      << "  on a busy machine that adds to the tails of every row here.\n";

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

  out << "\nferrox (native, P50X): the speed slider dragged for " << Fixed(kDragSeconds, 0)
      << " s, the panel's and a phone's\n"
      << "  The panel's: its thumb pressed with the mouse at step 0, moved steadily ("
      << kDragMoves << " motions)\n"
      << "  to step 13, then the last motion to step 14 and the release at once. The phone's:\n"
      << "  a test phone holding the locomotive sends " << kDragLines
      << " speed lines, V2 rising to V126, evenly;\n"
      << "  the release is the last line. Counted: the speed commands for the locomotive on\n"
      << "  the line until 1 s after the release, and the time from the release to\n"
      << "  ferrox-sim's read of the last command's last byte, which must carry the last\n"
      << "  speed. One command on the wire (bytes and answer): " << Ms(DragCommandMs(f))
      << "; its bytes alone " << Ms(WireMs(f.dragCommand.size())) << ".\n\n";
  const std::vector<int> dragWidths = {34, 8, 10, 14, 12};
  auto drags = [&](const std::string& label, const std::vector<SliderDrag>& series) {
    std::string rows = Row({label, "moves", "commands", "last after", "last value"}, dragWidths);
    for (std::size_t i = 0; i < series.size(); ++i) {
      const SliderDrag& d = series[i];
      rows += Row({"  drag " + std::to_string(i + 1), std::to_string(d.moves),
                   std::to_string(d.commands), Ms(d.lastMs), d.lastRight ? "right" : "WRONG"},
                  dragWidths);
    }
    const std::vector<double> last = DragLastMs(series);
    return rows + "  last value after the release: median " + Ms(Median(last)) + ", worst " +
           Ms(Largest(last)) + "\n";
  };
  out << drags("panel's slider", f.panelDrags) << drags("phone's slider", f.phoneDrags)
      << "  A poll of what changed (2 bytes and a 1-byte answer, every 100 ms) or a command\n"
      << "  still on the wire at the release goes before the last command.\n";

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

  std::vector<double> headlessWakeUps, contactsWakeUps;
  for (const IdleStretch& s : f.headlessPortOpen) headlessWakeUps.push_back(s.wakeUpsPerSecond);
  for (const IdleStretch& s : f.headlessContacts) contactsWakeUps.push_back(s.wakeUpsPerSecond);
  out << "\nferrox (native, P50X, --headless): idle CPU with the port open, % of one core over "
      << Fixed(options.idleSeconds, 0) << " s\n"
      << "  The headless program with --protocol p50x on the wire, " << Fixed(options.settleSeconds, 0)
      << " s after its first poll;\n"
      << "  then, in the same run, again while feedback contact 2.5 goes on and off on the box\n"
      << "  once a second (an operator line on its FIFO): " << f.contactChanges
      << " changes, and " << f.contactFlags << " polls answered\n"
      << "  that contacts had changed.\n"
      << (f.contactsLogged
              ? "  The program listened (--log-contacts): it read the changed contacts (0xCB)\n  " +
                    std::to_string(f.contactReads) + " times and printed " +
                    std::to_string(f.contactLines) + " lines.\n"
              : "  Nobody listened: this build's program has no --log-contacts, so the station\n"
                "  does not ask for contacts (0xCB asked " +
                    std::to_string(f.contactReads) + " times).\n")
      << "\n"
      << Row({"", "CPU", "wake-ups/s", "rounds (CPU %)"}, idleWidths)
      << Row({"ferrox --headless P50X, port open", Fixed(Median(Cpu(f.headlessPortOpen)), 3) + " %",
              Fixed(Median(headlessWakeUps), 1), List(Cpu(f.headlessPortOpen), 3)},
             idleWidths)
      << Row({"  and a contact changing each s", Fixed(Median(Cpu(f.headlessContacts)), 3) + " %",
              Fixed(Median(contactsWakeUps), 1), List(Cpu(f.headlessContacts), 3)},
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
  const double panelDrag = Median(DragLastMs(f.panelDrags));
  const double phoneDrag = Median(DragLastMs(f.phoneDrags));
  const double knobPanel = Percentile(f.knobToPanel, 95), knobPhone = Percentile(f.knobToPhone, 95);
  const double idle = Median(Cpu(f.p50xPortOpen));
  const double headlessIdle = Median(Cpu(f.headlessPortOpen));
  const double contacts = Median(Cpu(f.headlessContacts));
  const std::string idleTarget = "<= " + Fixed(kP50xIdleTargetPercent, 1) + " %";
  const double p50Route = Median(RouteMs(f.p50Routes)) / RouteFloorMs(f.p50CoilOn, f.p50CoilOff, {}, {});
  const double p50xRoute =
      Median(RouteMs(f.p50xRoutes)) /
      RouteFloorMs(f.p50xCoilOn, f.p50xCoilOff, f.p50xCoilOnAnswer, f.p50xCoilOffAnswer);
  const std::string knobTarget = "<= " + Fixed(kKnobTargetMs, 0) + " ms";
  return {
      {"ferrox P50X: click to answer / floor, median", Fixed(clickRatio, 2) + " x",
       "<= " + Fixed(kRoundTripRatioTarget, 1) + " x", clickRatio <= kRoundTripRatioTarget},
      {"ferrox P50X: panel drag, last value after release", Ms(panelDrag),
       "<= " + Ms(DragCommandMs(f)), AllRight(f.panelDrags) && panelDrag <= DragCommandMs(f)},
      {"ferrox P50X: phone drag, last value after release", Ms(phoneDrag),
       "<= " + Ms(DragCommandMs(f)), AllRight(f.phoneDrags) && phoneDrag <= DragCommandMs(f)},
      {"ferrox P50X: knob to panel, p95", Ms(knobPanel), knobTarget,
       f.knobPanelMissed == 0 && knobPanel <= kKnobTargetMs},
      {"ferrox P50X: knob to phone, p95", Ms(knobPhone), knobTarget,
       f.knobPhoneMissed == 0 && knobPhone <= kKnobTargetMs},
      {"ferrox P50X: idle CPU, port open", Fixed(idle, 3) + " %", idleTarget,
       idle <= kP50xIdleTargetPercent},
      {"ferrox --headless P50X: idle CPU, port open", Fixed(headlessIdle, 3) + " %", idleTarget,
       headlessIdle <= kP50xIdleTargetPercent},
      {std::string("ferrox --headless: contact 1/s, ") + (f.contactsLogged ? "--log-contacts" : "nobody listening"),
       Fixed(contacts, 3) + " %", idleTarget, contacts <= kP50xIdleTargetPercent},
      {"ferrox P50: 10-turnout route / floor", Fixed(p50Route, 3) + " x",
       "<= " + Fixed(kRouteRatioTarget, 1) + " x", Complete(f.p50Routes) && p50Route <= kRouteRatioTarget},
      {"ferrox P50X: 10-turnout route / floor", Fixed(p50xRoute, 3) + " x",
       "<= " + Fixed(kRouteRatioTarget, 1) + " x",
       Complete(f.p50xRoutes) && p50xRoute <= kRouteRatioTarget},
  };
}

}  // namespace ferrox::bench
