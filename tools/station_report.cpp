#include "tools/station_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace ferrox::sim {
namespace {

// Fields keep the order they are set in.
using Json = nlohmann::ordered_json;

const char* OnOff(bool on) { return on ? "on" : "off"; }

const char* Direction(bool forward) { return forward ? "forward" : "backward"; }

const char* ReasonName(HalfReason reason) {
  switch (reason) {
    case HalfReason::Timeout: return "timeout";
    case HalfReason::Closed: return "closed";
    case HalfReason::End: return "end";
  }
  return "timeout";
}

std::string FunctionsText(const LocoModel& loco) {
  std::string text;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) text += ", ";
    text += 'F';
    text += char('1' + k);
    text += ' ';
    text += OnOff(loco.f[k]);
  }
  return text;
}

std::string Words(const StationEvent& e) {
  const std::string loco = "loco " + std::to_string(e.address) + ": ";
  switch (e.kind) {
    case EventKind::Speed:
      return loco + "speed " + std::to_string(e.loco.speed) + ", " + Direction(e.loco.forward) +
             ", light " + OnOff(e.loco.light);
    case EventKind::Reverse:
      return loco + "reverse, now " + Direction(e.loco.forward) + ", speed 0, light " + OnOff(e.loco.light);
    case EventKind::Functions:
      return loco + FunctionsText(e.loco);
    case EventKind::Go:
      return "power on (Go)";
    case EventKind::Stop:
      return "power off (Stop)";
    case EventKind::Solenoid:
      return "solenoid " + std::to_string(e.address) + ": " + (e.green ? "green (straight)" : "red (branch)");
    case EventKind::SolenoidOff:
      if (e.address == 0) return "solenoid current off (none was on)";
      return "solenoid " + std::to_string(e.address) + ": current off";
    case EventKind::Feedback:
      if (e.resetMode) return std::string("feedback: reset after reading ") + OnOff(*e.resetMode);
      return (e.firstModule == e.lastModule
                  ? "feedback: module " + std::to_string(e.firstModule)
                  : "feedback: modules " + std::to_string(e.firstModule) + " to " + std::to_string(e.lastModule)) +
             " read, answered " + std::to_string(e.answer.size()) + " zero bytes";
    case EventKind::Unknown:
      return "unknown byte " + std::to_string(e.bytes.at(0)) + ", ignored";
    case EventKind::Half: {
      std::string text = "half command " + std::to_string(e.bytes.at(0)) + " (" + KindName(*e.command) +
                         ") dropped: ";
      switch (e.reason) {
        case HalfReason::Timeout: return text + "no address byte within 200 ms";
        case HalfReason::Closed: return text + "port closed";
        case HalfReason::End: return text + "simulator stopped";
      }
      return text;
    }
    case EventKind::BadAddress:
      return "bad address 0 after byte " + std::to_string(e.bytes.at(0)) + " (" + KindName(*e.command) +
             "), ignored";
    case EventKind::Line:
      return "line " + e.line.Text();
    case EventKind::Port:
      return e.portOpen ? "port opened" : "port closed";
  }
  return {};
}

// The locomotive as it is after the command.
void AddLoco(Json& json, const LocoModel& loco) {
  json["speed"] = loco.speed;
  json["direction"] = Direction(loco.forward);
  json["light"] = loco.light;
  json["f"] = loco.f;
}

// The object without its times, fields in the order of the log.
Json FieldsFromKind(const StationEvent& e) {
  Json json;
  json["kind"] = KindName(e.kind);
  json["bytes"] = e.bytes;
  switch (e.kind) {
    case EventKind::Speed:
    case EventKind::Reverse:
    case EventKind::Functions:
      json["address"] = e.address;
      AddLoco(json, e.loco);
      break;
    case EventKind::Go:
    case EventKind::Stop:
      json["power"] = e.power;
      break;
    case EventKind::Solenoid:
      json["address"] = e.address;
      json["position"] = e.green ? "green" : "red";
      break;
    case EventKind::SolenoidOff:
      if (e.address != 0) json["address"] = e.address;
      break;
    case EventKind::Feedback:
      if (e.resetMode) {
        json["reset"] = *e.resetMode;
      } else {
        json["modules"] = {e.firstModule, e.lastModule};
      }
      json["answer"] = e.answer;
      break;
    case EventKind::Half:
      json["command"] = KindName(*e.command);
      json["reason"] = ReasonName(e.reason);
      break;
    case EventKind::BadAddress:
      json["command"] = KindName(*e.command);
      json["address"] = 0;
      break;
    case EventKind::Port:
      json["open"] = e.portOpen;
      break;
    case EventKind::Unknown:
    case EventKind::Line:
      break;
  }
  json["line"] = e.line.Text();
  if (e.offLine) json["flag"] = "line_not_2400_8N2";
  return json;
}

// The object with the times in front. The library prints a number in its
// shortest exact form (1.5, 1.2e-05), while the log promises six decimals
// for every instant, so the times are printed here and the library's object
// follows them; it always holds "kind", so it is never "{}".
std::string WithTimes(const std::string& times, const StationEvent& e) {
  return "{" + times + "," + FieldsFromKind(e).dump().substr(1);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

}  // namespace

const char* KindName(EventKind kind) {
  switch (kind) {
    case EventKind::Speed: return "speed";
    case EventKind::Reverse: return "reverse";
    case EventKind::Functions: return "functions";
    case EventKind::Go: return "go";
    case EventKind::Stop: return "stop";
    case EventKind::Solenoid: return "solenoid";
    case EventKind::SolenoidOff: return "solenoid_off";
    case EventKind::Feedback: return "feedback";
    case EventKind::Unknown: return "unknown";
    case EventKind::Half: return "half";
    case EventKind::BadAddress: return "bad_address";
    case EventKind::Line: return "line";
    case EventKind::Port: return "port";
  }
  return "unknown";
}

std::string DescribeEvent(const StationEvent& event) {
  std::string text = Words(event);
  if (event.offLine) text += " [line " + event.line.Text() + ", not 2400 8N2]";
  return text;
}

std::string EventJson(const StationEvent& e) { return WithTimes("\"t\":" + Seconds(e.time), e); }

std::string EventJson(const StationEvent& e, double monotonicAtZero) {
  return WithTimes("\"t\":" + Seconds(e.time) + ",\"mono\":" + Seconds(monotonicAtZero + e.time), e);
}

std::string DescribeRailway(const P50Station& station) {
  std::string text = std::string("railway: power ") + OnOff(station.Power());
  if (station.ActiveSolenoid() != 0) text += ", solenoid " + std::to_string(station.ActiveSolenoid()) + " current on";
  for (const auto& [address, green] : station.Solenoids()) {
    text += ", solenoid " + std::to_string(address) + (green ? " green" : " red");
  }
  text += '\n';
  for (const auto& [address, loco] : station.Locos()) {
    text += "railway: loco " + std::to_string(address) + ": speed " + std::to_string(loco.speed) + ", " +
            Direction(loco.forward) + ", light " + OnOff(loco.light) + ", " + FunctionsText(loco) + '\n';
  }
  return text;
}

}  // namespace ferrox::sim
