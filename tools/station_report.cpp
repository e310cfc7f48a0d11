#include "tools/station_report.h"

#include <cstdio>

namespace ferrox::sim {
namespace {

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

void AppendBytes(std::string& json, const std::vector<uint8_t>& bytes) {
  json += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) json += ',';
    json += std::to_string(bytes[i]);
  }
  json += ']';
}

void AppendLoco(std::string& json, const LocoModel& loco) {
  json += ",\"speed\":" + std::to_string(loco.speed);
  json += std::string(",\"direction\":\"") + Direction(loco.forward) + "\"";
  json += std::string(",\"light\":") + (loco.light ? "true" : "false");
  json += ",\"f\":[";
  for (int k = 0; k < 4; ++k) {
    if (k > 0) json += ',';
    json += loco.f[k] ? "true" : "false";
  }
  json += ']';
}

// The object from "kind" on; the caller has written "{" and the times.
std::string JsonFromKind(const StationEvent& e) {
  std::string json = std::string(",\"kind\":\"") + KindName(e.kind) + "\",\"bytes\":";
  AppendBytes(json, e.bytes);
  switch (e.kind) {
    case EventKind::Speed:
    case EventKind::Reverse:
    case EventKind::Functions:
      json += ",\"address\":" + std::to_string(e.address);
      AppendLoco(json, e.loco);
      break;
    case EventKind::Go:
    case EventKind::Stop:
      json += std::string(",\"power\":") + (e.power ? "true" : "false");
      break;
    case EventKind::Solenoid:
      json += ",\"address\":" + std::to_string(e.address);
      json += std::string(",\"position\":\"") + (e.green ? "green" : "red") + "\"";
      break;
    case EventKind::SolenoidOff:
      if (e.address != 0) json += ",\"address\":" + std::to_string(e.address);
      break;
    case EventKind::Feedback:
      if (e.resetMode) {
        json += std::string(",\"reset\":") + (*e.resetMode ? "true" : "false");
      } else {
        json += ",\"modules\":[" + std::to_string(e.firstModule) + "," + std::to_string(e.lastModule) + "]";
      }
      json += ",\"answer\":";
      AppendBytes(json, e.answer);
      break;
    case EventKind::Half:
      json += std::string(",\"command\":\"") + KindName(*e.command) + "\"";
      json += std::string(",\"reason\":\"") + ReasonName(e.reason) + "\"";
      break;
    case EventKind::BadAddress:
      json += std::string(",\"command\":\"") + KindName(*e.command) + "\",\"address\":0";
      break;
    case EventKind::Port:
      json += std::string(",\"open\":") + (e.portOpen ? "true" : "false");
      break;
    case EventKind::Unknown:
    case EventKind::Line:
      break;
  }
  json += ",\"line\":\"" + e.line.Text() + "\"";
  if (e.offLine) json += ",\"flag\":\"line_not_2400_8N2\"";
  json += '}';
  return json;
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

std::string EventJson(const StationEvent& e) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", e.time);
  return std::string("{\"t\":") + time + JsonFromKind(e);
}

std::string EventJson(const StationEvent& e, double monotonicAtZero) {
  char times[64];
  std::snprintf(times, sizeof times, "%.6f,\"mono\":%.6f", e.time, monotonicAtZero + e.time);
  return std::string("{\"t\":") + times + JsonFromKind(e);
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
