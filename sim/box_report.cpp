#include "sim/box_report.h"

#include <cmath>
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


std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char one[4];
  for (const uint8_t b : bytes) {
    std::snprintf(one, sizeof one, "%02X", b);
    if (!text.empty()) text += ' ';
    text += one;
  }
  return text.empty() ? "nothing" : text;
}

std::string HexByte(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
  return text;
}

// What the box answered (or would have, with a fault).
const std::vector<uint8_t>& Told(const BoxEvent& e) { return e.intended.empty() ? e.answer : e.intended; }

// The P50X command byte: the first byte from 0x80 up, after a lead-in.
int CommandByte(const BoxEvent& e) {
  for (const uint8_t b : e.bytes) {
    if (b >= 0x80) return b;
  }
  return 0;
}

const char* AnswerName(int code) {
  switch (code) {
    case 0x00: return "ok";
    case 0x01: return "not implemented";
    case 0x02: return "bad parameter";
    case 0x06: return "power is off";
    case 0x09: return "turnout queue full";
    case 0x40: return "accepted, turnout queue three quarters full";
    case 0x0A: return "no data";
    case 0x0B: return "the box's locomotive memory is full";
    case 0x0D: return "held by another device";
    case 0x41: return "accepted, the box is halted";
    case 0x42: return "accepted, power is off";
    case 0x80: return "busy, a programming task runs";
    case 0xF3: return "no programming task runs";
  }
  return "unknown answer";
}

// How an answer is shown after the command's words.
enum class Shown { Code, Bytes, FaultOnly };

// A one-byte answer other than 0x00 (or every byte), and what a fault did
// to the answer.
std::string AnswerSuffix(const BoxEvent& e, Shown shown = Shown::Code) {
  std::string text;
  const auto& told = Told(e);
  if (shown == Shown::Bytes) {
    text += ", answered " + Hex(told);
  } else if (shown == Shown::Code && told.size() == 1 && told[0] != 0) {
    text += " (answered " + HexByte(told[0]) + ": " + AnswerName(told[0]) + ")";
  }
  if (e.fault == "no_answer") text += " [fault: no answer sent]";
  if (e.fault == "cut") {
    text += " [fault: answer cut after " + std::to_string(e.answer.size()) + " of " +
            std::to_string(e.intended.size()) + " bytes]";
  }
  return text;
}

std::string ChangedText(const BoxEvent& e) {
  std::string text;
  for (const int k : e.changed) {
    text += ", F" + std::to_string(k) + (e.state.f[std::size_t(k - 1)] ? " on" : " off");
  }
  return text;
}

std::string StateText(const BoxEvent& e) {
  std::string text = "loco " + std::to_string(e.address) + ": ";
  text += e.emergency ? std::string("emergency stop") : "speed " + std::to_string(e.state.speed) + " of 127";
  text += std::string(", ") + Direction(e.state.forward) + ", light " + OnOff(e.state.light);
  return text + ChangedText(e);
}

std::string AddressList(const char* one, const char* many, const std::vector<int>& addresses) {
  std::string text = addresses.size() == 1 ? one : many;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    text += i == 0 ? " " : i + 1 == addresses.size() ? " and " : ", ";
    text += std::to_string(addresses[i]);
  }
  return text;
}

// A text as a line shows it: printable ASCII as is, anything else as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
    }
  }
  return out;
}

std::string Seconds1(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

std::string FunctionGroup(int command) {
  switch (command) {
    case 0x88: case 0x8C: return "F1-F8";
    case 0x89: case 0x8D: return "F9-F16";
    case 0x8A: case 0x8E: return "F17-F28";
  }
  return "functions";
}

// A programming task in words: "read CV 29", "write CV 3 = 10", "write long address 1234".
std::string TaskText(const std::string& task, int cv, int value) {
  if (task == "read_long") return "read the long address";
  if (task == "write_long") return "write long address " + std::to_string(value);
  std::string text = task == "paged_read" ? "paged read" : task == "paged_write" ? "paged write" : task;
  text += " CV " + std::to_string(cv);
  if (value >= 0) text += " = " + std::to_string(value);
  return text;
}

const char* StatusName(int status) {
  switch (status) {
    case 0xFF: return "time-out";
    case 0xFE: return "no acknowledge";
    case 0xFD: return "short circuit";
    case 0xFC: return "no decoder";
    case 0xFB: return "error";
    case 0xF4: return "task ended";
  }
  return "unknown status";
}

std::string ProgrammingWords(const BoxEvent& e) {
  const auto& told = Told(e);
  const int code = told.empty() ? -1 : told[0];
  if (e.task == "on") return "programming track on, track power off" + AnswerSuffix(e);
  if (e.task == "off") {
    if (code == 0x80) return "programming track off refused" + AnswerSuffix(e);
    return "programming track off, track power stays off" + AnswerSuffix(e);
  }
  if (e.task == "end") {
    if (code != 0x00) return "no programming task to end" + AnswerSuffix(e);
    return "programming task ended: " + TaskText(e.text, e.cv, e.value) + AnswerSuffix(e);
  }
  if (e.task == "result") {
    if (code == 0xF5) return "programming result asked: none yet" + AnswerSuffix(e, Shown::Bytes);
    return "programming result asked" + AnswerSuffix(e, Shown::Bytes);
  }
  const std::string what = "programming track: " + TaskText(e.task, e.cv, e.value);
  if (code != 0x00) return what + " refused" + AnswerSuffix(e);
  return what + " begun" + AnswerSuffix(e);
}

std::string ProgrammingDoneWords(const BoxEvent& e) {
  std::string text = "programming track: ";
  if (e.status != 0x00) {
    return text + TaskText(e.task, e.cv, e.task == "read_long" ? -1 : e.value) + " failed: " + StatusName(e.status) +
           " (" + HexByte(e.status) + ")";
  }
  if (e.task == "read_long") return text + "long address " + std::to_string(e.value);
  return text + TaskText(e.task, e.cv, e.value);
}

std::string P50XWords(const BoxEvent& e) {
  const std::string loco = "loco " + std::to_string(e.address) + ": ";
  const int command = CommandByte(e);
  const auto& told = Told(e);
  const int code = told.empty() ? -1 : told[0];
  switch (e.kind) {
    case EventKind::XLoco:
      if (code == 0x02 || code == 0x0B || code == 0x0D) return loco + "refused" + AnswerSuffix(e);
      return StateText(e) + AnswerSuffix(e);
    case EventKind::XFunctions:
      if (code != 0x00) return loco + FunctionGroup(command) + " refused" + AnswerSuffix(e);
      if (e.changed.empty()) return loco + FunctionGroup(command) + " unchanged" + AnswerSuffix(e);
      return loco + ChangedText(e).substr(2) + AnswerSuffix(e);
    case EventKind::XLocoQuery: {
      const std::string what = command == 0x84 ? "state" : command == 0x85 ? "configuration" : FunctionGroup(command);
      if (code == 0x0A) return loco + what + " asked, answered 0x0A: no data, never driven" + AnswerSuffix(e, Shown::FaultOnly);
      return loco + what + " asked" + AnswerSuffix(e, told.size() == 1 ? Shown::Code : Shown::Bytes);
    }
    case EventKind::XPower:
      if (command == 0xA7 && code != 0) return "power on refused" + AnswerSuffix(e);
      return std::string(command == 0xA7 ? "power on" : "power off") + AnswerSuffix(e);
    case EventKind::XHalt:
      return "halt: every locomotive stops, power stays on" + AnswerSuffix(e);
    case EventKind::XStatus: {
      std::string text = "status asked, answered " + Hex(told);
      if (code >= 0) {
        text += std::string(": power ") + OnOff(code & 0x08);
        if (code & 0x10) text += ", halted";
        if (code & 0x04) text += ", overheated";
      }
      return text + AnswerSuffix(e, Shown::FaultOnly);
    }
    case EventKind::XVersion:
      return "version asked" + AnswerSuffix(e, Shown::Bytes);
    case EventKind::XNop:
      return "no-op" + AnswerSuffix(e, Shown::Bytes);
    case EventKind::XEvents: {
      std::string text;
      if (code > 0) {
        if (code & 0x01) text += ", locomotives";
        if (code & 0x04) text += ", contacts";
        if (code & 0x08) text += ", power went off";
        if (code & 0x20) text += ", turnouts";
        if (told.size() > 1 && (told[1] & 0x40)) text += ", status";
        if (told.size() > 2 && (told[2] & 0x01)) text += ", programming result";
      }
      return "changes asked: " + (text.empty() ? std::string("none") : text.substr(2)) + AnswerSuffix(e, Shown::Bytes);
    }
    case EventKind::XLocoEvents:
      return "locomotive changes asked: " +
             (e.addresses.empty() ? std::string("none") : AddressList("loco", "locos", e.addresses)) +
             AnswerSuffix(e, Shown::Bytes);
    case EventKind::XTurnoutEvents:
      return "turnout changes asked: " +
             (e.addresses.empty() ? std::string("none") : AddressList("turnout", "turnouts", e.addresses)) +
             AnswerSuffix(e, Shown::Bytes);
    case EventKind::XTurnout: {
      const std::string turnout = "turnout " + std::to_string(e.address) + ": ";
      if (code != 0x00 && code != 0x40) return turnout + (e.coil ? "coil on" : "coil off") + " refused" + AnswerSuffix(e);
      if (e.bytes.back() & 0x10) return turnout + "reservation only, nothing switched" + AnswerSuffix(e);
      if (e.coil) return turnout + (e.green ? "closed" : "thrown") + ", coil on" + AnswerSuffix(e);
      return turnout + "coil off" + (e.addresses.empty() ? " (none was on)" : "") + AnswerSuffix(e);
    }
    case EventKind::XTurnoutQuery:
      if (command == 0x93) return "turnout reservations freed" + AnswerSuffix(e);
      if (command == 0x95) {
        const int group = e.bytes.back();
        return "turnouts " + std::to_string((group - 1) * 8 + 1) + " to " + std::to_string(group * 8) +
               ": positions asked" + AnswerSuffix(e, Shown::Bytes);
      }
      return "turnout " + std::to_string(e.address) + ": position asked" + AnswerSuffix(e, Shown::Bytes);
    case EventKind::XSensors:
      if (command == 0xCB) {
        return "contact changes asked: " +
               (e.addresses.empty() ? std::string("none") : AddressList("module", "modules", e.addresses)) +
               AnswerSuffix(e, Shown::Bytes);
      }
      if (command == 0x99) return "feedback: every module with a contact on reported next" + AnswerSuffix(e, Shown::Bytes);
      return "feedback module " + std::to_string(e.bytes.back()) + " asked" + AnswerSuffix(e, Shown::Bytes);
    case EventKind::XProgramming:
      return ProgrammingWords(e);
    case EventKind::ProgrammingDone:
      return ProgrammingDoneWords(e);
    case EventKind::XMainProgramming:
      if (code != 0x00) return "on the main: loco " + std::to_string(e.address) + " CV " + std::to_string(e.cv) + " refused" + AnswerSuffix(e);
      return "on the main: loco " + std::to_string(e.address) + " CV " + std::to_string(e.cv) + " = " +
             std::to_string(e.value) + AnswerSuffix(e);
    case EventKind::XUnknown:
      return "unknown P50X command " + HexByte(command) + AnswerSuffix(e, Shown::Bytes);
    case EventKind::XHalf: {
      std::string text;
      if (e.text == "lead_in") text = "lead-in without a command";
      else if (e.text == "text") text = "text command without CR";
      else text = "P50X command " + HexByte(command) + " cut short after " + std::to_string(e.bytes.size()) + " bytes";
      text += " dropped: ";
      switch (e.reason) {
        case HalfReason::Timeout: return text + "no byte within 200 ms";
        case HalfReason::Closed: return text + "port closed";
        case HalfReason::End: return text + "simulator stopped";
      }
      return text;
    }
    case EventKind::Text: {
      std::string answer(told.begin(), told.end());
      if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r]") == 0) answer.resize(answer.size() - 2);
      if (answer == "]") answer = "prompt";
      return "text command " + (e.text.empty() ? std::string("(empty)") : Printable(e.text)) + ": " + answer +
             AnswerSuffix(e, Shown::FaultOnly);
    }
    case EventKind::Turnout:
      return "turnout " + std::to_string(e.address) + ": " + (e.green ? "closed" : "thrown") + ", coil on";
    case EventKind::TurnoutOff:
      if (e.addresses.empty()) return "turnout coil off (none was on)";
      return AddressList("turnout", "turnouts", e.addresses) + ": coil off";
    case EventKind::CoilWarning:
      if (e.text == "two_coils") {
        if (e.addresses.size() == 2 && e.addresses[0] == e.addresses[1]) {
          return "warning: both coils of turnout " + std::to_string(e.addresses[0]) + " on at once";
        }
        return "warning: two coils on at once: " + AddressList("turnout", "turnouts", e.addresses);
      }
      if (e.text == "on_at_end") {
        return "warning: coil of turnout " + std::to_string(e.addresses.at(0)) +
               " still on when the simulator stopped, on for " + Seconds1(e.duration) + " s";
      }
      return "warning: coil of turnout " + std::to_string(e.addresses.at(0)) + " on for " + Seconds1(e.duration) + " s";
    case EventKind::Operator: {
      const std::string first = e.text.substr(0, e.text.find(' '));
      if (first == "loco") return "box: " + StateText(e);
      if (first == "turnout") return "box: turnout " + std::to_string(e.address) + ": " + (e.green ? "closed" : "thrown");
      return "box: " + e.text;
    }
    default:
      return {};
  }
}

std::string Words(const BoxEvent& e) {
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
    default:
      return P50XWords(e);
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


void AddState(Json& json, const BoxEvent& e) {
  json["speed"] = e.state.speed;
  json["direction"] = Direction(e.state.forward);
  json["light"] = e.state.light;
  json["f"] = e.state.f;
  if (e.emergency) json["emergency"] = true;
}

void AddP50XFields(Json& json, const BoxEvent& e) {
  const auto& told = Told(e);
  const bool accepted = !told.empty() && (told[0] == 0x00 || told[0] == 0x41 || told[0] == 0x42);
  switch (e.kind) {
    case EventKind::XLoco:
    case EventKind::XFunctions:
      json["address"] = e.address;
      if (accepted) {
        AddState(json, e);
        json["changed"] = e.changed;
      }
      break;
    case EventKind::XLocoQuery:
      json["address"] = e.address;
      break;
    case EventKind::XPower:
    case EventKind::XHalt:
      json["power"] = e.power;
      break;
    case EventKind::XLocoEvents:
    case EventKind::XTurnoutEvents:
    case EventKind::TurnoutOff:
      json["addresses"] = e.addresses;
      break;
    case EventKind::XSensors:
      if (CommandByte(e) == 0xCB) json["modules"] = e.addresses;
      break;
    case EventKind::XProgramming:
    case EventKind::ProgrammingDone:
      json["task"] = e.task;
      // 0xFE: the task it ended.
      if (e.task == "end" && !e.text.empty()) json["ended"] = e.text;
      if (e.cv != 0) json["cv"] = e.cv;
      if (e.value >= 0) {
        const std::string& kind = e.task == "end" ? e.text : e.task;
        json[kind.find("_long") != std::string::npos ? "long_address" : "value"] = e.value;
      }
      if (e.kind == EventKind::ProgrammingDone) json["status"] = e.status;
      break;
    case EventKind::XMainProgramming:
      json["address"] = e.address;
      json["cv"] = e.cv;
      json["value"] = e.value;
      break;
    case EventKind::XTurnout:
    case EventKind::Turnout:
      json["address"] = e.address;
      json["position"] = e.green ? "closed" : "thrown";
      json["coil"] = e.coil;
      break;
    case EventKind::XTurnoutQuery:
      if (e.address != 0) json["address"] = e.address;
      break;
    case EventKind::XHalf:
      json["cut"] = e.text;
      json["reason"] = ReasonName(e.reason);
      break;
    case EventKind::Text:
      json["text"] = Printable(e.text);
      break;
    case EventKind::CoilWarning:
      json["rule"] = e.text;
      json["addresses"] = e.addresses;
      json["seconds"] = std::round(e.duration * 1000.0) / 1000.0;
      break;
    case EventKind::Operator: {
      json["input"] = e.text;
      const std::string first = e.text.substr(0, e.text.find(' '));
      if (first == "loco") {
        json["address"] = e.address;
        AddState(json, e);
      } else if (first == "power" || first == "halt") {
        json["power"] = e.power;
      } else if (first == "turnout") {
        json["address"] = e.address;
        json["position"] = e.green ? "closed" : "thrown";
      } else if (first == "contact") {
        json["module"] = e.address;
        json["contact"] = e.contact;
        json["on"] = e.contactOn;
      }
      break;
    }
    default:
      break;
  }
  const bool answers = e.kind != EventKind::XHalf && e.kind != EventKind::Turnout && e.kind != EventKind::TurnoutOff &&
                       e.kind != EventKind::CoilWarning && e.kind != EventKind::Operator &&
                       e.kind != EventKind::ProgrammingDone;
  if (answers) json["answer"] = e.answer;
}

// The object without its times, fields in the order of the log.
Json FieldsFromKind(const BoxEvent& e) {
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
    default:
      AddP50XFields(json, e);
      break;
  }
  json["line"] = e.line.Text();
  if (!e.fault.empty()) {
    json["fault"] = e.fault;
    json["intended"] = e.intended;
  }
  if (e.offLine) json["flag"] = "line_not_" + std::to_string(e.stationBaud) + "_8N2";
  return json;
}

// The object with the times in front. The library prints a number in its
// shortest exact form (1.5, 1.2e-05), while the log promises six decimals
// for every instant, so the times are printed here and the library's object
// follows them; it always holds "kind", so it is never "{}".
std::string WithTimes(const std::string& times, const BoxEvent& e) {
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
    case EventKind::XLoco: return "x_loco";
    case EventKind::XFunctions: return "x_functions";
    case EventKind::XLocoQuery: return "x_loco_query";
    case EventKind::XPower: return "x_power";
    case EventKind::XHalt: return "x_halt";
    case EventKind::XStatus: return "x_status";
    case EventKind::XVersion: return "x_version";
    case EventKind::XNop: return "x_nop";
    case EventKind::XEvents: return "x_events";
    case EventKind::XLocoEvents: return "x_loco_events";
    case EventKind::XTurnoutEvents: return "x_turnout_events";
    case EventKind::XTurnout: return "x_turnout";
    case EventKind::XTurnoutQuery: return "x_turnout_query";
    case EventKind::XSensors: return "x_sensors";
    case EventKind::XProgramming: return "x_programming";
    case EventKind::XMainProgramming: return "x_main_programming";
    case EventKind::ProgrammingDone: return "programming_done";
    case EventKind::XUnknown: return "x_unknown";
    case EventKind::XHalf: return "x_half";
    case EventKind::Text: return "text";
    case EventKind::Turnout: return "turnout";
    case EventKind::TurnoutOff: return "turnout_off";
    case EventKind::CoilWarning: return "coil_warning";
    case EventKind::Operator: return "operator";
  }
  return "unknown";
}

std::string DescribeEvent(const BoxEvent& event) {
  std::string text = Words(event);
  if (event.offLine) text += " [line " + event.line.Text() + ", not " + std::to_string(event.stationBaud) + " 8N2]";
  return text;
}

std::string EventJson(const BoxEvent& e) { return WithTimes("\"t\":" + Seconds(e.time), e); }

std::string EventJson(const BoxEvent& e, double monotonicAtZero) {
  return WithTimes("\"t\":" + Seconds(e.time) + ",\"mono\":" + Seconds(monotonicAtZero + e.time), e);
}

std::string DescribeRailway(const P50Box& station) {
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

std::string DescribeRailway(const P50XBox& station) {
  std::string text = std::string("railway: power ") + OnOff(station.Power());
  if (station.Halted()) text += " (halted)";
  text += station.Mode() == StationMode::Mixed ? ", P50 and P50X" : station.Mode() == StationMode::P50XOnly ? ", P50X only" : ", P50 only";
  text += ", " + std::to_string(station.Baud()) + " baud";
  if (station.ProgrammingTrack()) text += station.TaskRunning() ? ", programming track on, a task runs" : ", programming track on";
  for (const auto& [key, coil] : station.CoilsOn()) {
    text += ", coil of turnout " + std::to_string(key.first) + (key.second ? " (closed)" : " (thrown)") + " on";
  }
  for (const auto& [address, green] : station.Turnouts()) {
    text += ", turnout " + std::to_string(address) + (green ? " closed" : " thrown");
  }
  text += '\n';
  for (const auto& [address, loco] : station.Locos()) {
    text += "railway: loco " + std::to_string(address) + ": speed " + std::to_string(loco.speed) + " of 127, " +
            Direction(loco.forward) + ", light " + OnOff(loco.light);
    std::string on;
    for (int k = 1; k <= 28; ++k) {
      if (!loco.f[std::size_t(k - 1)]) continue;
      if (!on.empty()) on += ' ';
      on += 'F';
      on += std::to_string(k);
    }
    text += on.empty() ? ", no function on" : ", on: " + on;
    text += '\n';
  }
  return text;
}

}  // namespace ferrox::sim
