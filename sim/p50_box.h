#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/port_settings.h"

namespace ferrox::sim {

// A simulated Intellibox listening in P50 mode: it decodes the bytes that
// arrive on its serial line into commands and keeps what the railway would
// do with them (track power, every locomotive, every solenoid).
//
// Pure: bytes go in with the time they arrived, events come out. It does no
// I/O and reads no clock; the caller owns the port, the timer and the output.
//
// The P50 command set as the device takes it (first byte, then the address
// byte where there is one):
//
//   0..14    speed step 0..14, light off        + address
//   15       change direction, light off        + address
//   16..30   speed step 0..14, light on         + address
//   31       change direction, light on         + address
//   32       switch off the current of the last solenoid
//   33       solenoid green (straight)          + address
//   34       solenoid red (branch)              + address
//   64..79   F1..F4 as the bits 1, 2, 4, 8      + address
//   96       Go: track power on
//   97       Stop: track power off
//   128      feedback: reset after reading off
//   129..159 feedback: read modules 1..n (n = byte - 128), 2 bytes each
//   192      feedback: reset after reading on
//   193..223 feedback: read module n (n = byte - 192), 2 bytes
//   others   not a command: dropped
//
// Address bytes are 1..255; 0 is not an address. A first byte whose address
// byte does not follow within 200 ms is dropped, as the device drops it.

enum class EventKind {
  Speed,        // speed step and light for a locomotive
  Reverse,      // change of direction (and light) for a locomotive
  Functions,    // F1..F4 for a locomotive, all four at once
  Go,           // track power on
  Stop,         // track power off
  Solenoid,     // a solenoid switched, its current on
  SolenoidOff,  // the current of the last solenoid switched off
  Feedback,     // a feedback read, or the reset-after-reading mode
  Unknown,      // a first byte that is no command
  Half,         // a first byte whose address never came
  BadAddress,   // a two-byte command with the address byte 0
  Line,         // the line settings changed
  Port,         // the other side opened or closed the port

  // Only in P50X mode (P50XBox): a P50X command, each with its answer,
  // and what the P50X station adds to the P50 bytes it takes as well.
  XLoco,           // 0x80: speed, direction, light, F1-F4
  XFunctions,      // 0x88, 0x89, 0x8A: F1-F8, F9-F16, F17-F28
  XLocoQuery,      // 0x84, 0x85, 0x8C, 0x8D, 0x8E: what the box holds for a locomotive
  XPower,          // 0xA6, 0xA7: track power off, on
  XHalt,           // 0xA5: every locomotive stops, power stays on
  XStatus,         // 0xA2
  XVersion,        // 0xA0
  XNop,            // 0xC4
  XEvents,         // 0xC8: which change lists hold something
  XLocoEvents,     // 0xC9: the locomotives changed on the box
  XTurnoutEvents,  // 0xCA: the turnouts switched on the box
  XTurnout,        // 0x90: a turnout's coil on or off
  XTurnoutQuery,   // 0x93, 0x94, 0x95: turnout reservations and positions
  XSensors,        // 0x98, 0x99, 0xCB: feedback contacts
  XProgramming,    // 0xE1, 0xE2, 0xEE, 0xEF, 0xF0, 0xF1, 0xF5, 0xF6, 0xFE, 0xCE: the programming track
  XMainProgramming,  // 0xDE: a CV written on the main, to a running locomotive
  ProgrammingDone,   // a programming task's time is up: its result waits for 0xCE
  XUnknown,        // a command byte the box does not know
  XHalf,           // a lead-in, P50X command or text command cut short
  Text,            // a text command, ended by CR
  Turnout,         // P50 33 or 34 + address, in turnout words
  TurnoutOff,      // P50 32: the coil that is on goes off
  CoilWarning,     // the line broke a rule that protects real coils
  Operator,        // a line typed on the box's own knob and keys
};

// Why a first byte was dropped without its address.
enum class HalfReason { Timeout, Closed, End };

// One locomotive as the device drives it.
struct LocoModel {
  int speed = 0;  // 0..14
  bool forward = true;
  bool light = false;
  std::array<bool, 4> f{};  // F1..F4

  friend bool operator==(const LocoModel&, const LocoModel&) = default;
};

// One locomotive as the box keeps it in P50X mode.
struct BoxLoco {
  int speed = 0;  // 0..127; 0 is stop (an emergency stop leaves 0 too)
  bool forward = true;
  bool light = false;
  std::array<bool, 28> f{};  // F1..F28

  friend bool operator==(const BoxLoco&, const BoxLoco&) = default;
};

// One thing that happened at the station, with what it did. Fields that do
// not belong to the kind keep their defaults.
struct BoxEvent {
  EventKind kind = EventKind::Unknown;
  double time = 0;             // seconds, as given with the bytes
  std::vector<uint8_t> bytes;  // the raw bytes, first byte first
  PortSettings line;           // the line when it happened
  bool offLine = false;        // a command that came while the line was not 2400 8N2

  int address = 0;             // locomotive or solenoid address; 0 where none
  LocoModel loco;              // Speed, Reverse, Functions: the locomotive afterwards
  bool power = false;          // Go, Stop: track power afterwards
  bool green = false;          // Solenoid: green (straight) or red (branch)
  int firstModule = 0;         // Feedback read: modules firstModule..lastModule
  int lastModule = 0;
  std::optional<bool> resetMode;  // Feedback: the reset-after-reading mode set
  std::vector<uint8_t> answer;    // Feedback: the bytes the device sends back
  std::optional<EventKind> command;  // Half, BadAddress: what the first byte began
  HalfReason reason = HalfReason::Timeout;  // Half
  bool portOpen = false;       // Port
  uint32_t stationBaud = 2400;  // the rate the station listens on (offLine compares with it)

  // P50X mode.
  BoxLoco state;             // the locomotive afterwards (XLoco, XFunctions, Operator)
  bool emergency = false;      // XLoco: speed 1, an emergency stop
  std::vector<int> changed;    // function numbers (1..28) that the command changed
  bool coil = false;           // Turnout, XTurnout: the coil switched on (its colour in `green`)
  std::vector<int> addresses;  // the turnouts whose coils went off or broke a rule; the
                               // locomotives or turnouts a change list reported
  std::string text;            // Text: the command; Operator: the line; CoilWarning: the rule
  double duration = 0;         // CoilWarning: how long the coil has been on
  std::string fault;           // the answer as a fault changed it: "no_answer" or "cut"
  std::vector<uint8_t> intended;  // with a fault: the whole answer the box would have sent

  // Programming and feedback contacts.
  std::string task;            // XProgramming, ProgrammingDone: "read", "write", "read_long",
                               // "write_long", "paged_read", "paged_write"; XProgramming
                               // also "on", "off", "end", "result"
  int cv = 0;                  // the CV, 0 where none (the long address)
  int value = -1;              // the value written or read, or the long address; -1 where none
  int status = -1;             // ProgrammingDone: the status byte of the result
  int contact = 0;             // Operator "contact": the contact 1-16 of module `address`
  bool contactOn = false;      // Operator "contact": on or off
};

class P50Box {
 public:
  // A first byte is dropped when its address byte comes more than this late.
  static constexpr double kHalfCommandTimeout = 0.2;

  explicit P50Box(PortSettings line = {}) : line_(line) {}

  // Takes one byte that arrived at `time` (seconds; never earlier than the
  // time of the byte before) and appends the events it completes: none while
  // a command waits for its address byte, else one, or two when it also ends
  // a half command that waited too long.
  void Receive(uint8_t byte, double time, std::vector<BoxEvent>& events);

  // Drops the waiting first byte once `time` is past its deadline. Call it
  // when no byte came by Deadline(); Receive applies the same rule itself.
  void Expire(double time, std::vector<BoxEvent>& events);
  // When a waiting first byte expires; none when nothing waits.
  std::optional<double> Deadline() const;

  // The line settings as read now; an event only when they changed.
  void SetLine(const PortSettings& line, double time, std::vector<BoxEvent>& events);
  // An event with the line settings as they are, changed or not.
  void ReportLine(double time, std::vector<BoxEvent>& events);
  // The other side opened or closed the port. A close cuts off a command
  // that waits for its address byte; the railway keeps its state.
  void PortOpened(double time, std::vector<BoxEvent>& events);
  void PortClosed(double time, std::vector<BoxEvent>& events);
  // The simulator stops: a waiting first byte is reported as dropped.
  void Finish(double time, std::vector<BoxEvent>& events);

  bool Power() const { return power_; }
  const PortSettings& Line() const { return line_; }
  // Every locomotive that a command has reached, by address.
  const std::map<int, LocoModel>& Locos() const { return locos_; }
  // Every solenoid switched so far, by address: true for green.
  const std::map<int, bool>& Solenoids() const { return solenoids_; }
  // The solenoid whose current is on, 0 when none.
  int ActiveSolenoid() const { return activeSolenoid_; }
  bool FeedbackResetMode() const { return feedbackReset_; }

 private:
  BoxEvent Begin(EventKind kind, double time, std::vector<uint8_t> bytes) const;
  void Single(uint8_t byte, double time, std::vector<BoxEvent>& events);
  void Complete(uint8_t first, uint8_t address, double time, std::vector<BoxEvent>& events);
  void DropPending(HalfReason reason, double time, std::vector<BoxEvent>& events);

  PortSettings line_;
  bool power_ = false;
  std::map<int, LocoModel> locos_;
  std::map<int, bool> solenoids_;
  int activeSolenoid_ = 0;
  bool feedbackReset_ = false;

  std::optional<uint8_t> pending_;  // a first byte waiting for its address
  double pendingTime_ = 0;          // when that first byte arrived
};

// The kind that a first byte starts, with or without an address byte
// (Unknown for a byte that is no command).
EventKind KindOfFirstByte(uint8_t byte);
// Whether that first byte is followed by an address byte.
bool TakesAddress(uint8_t byte);

}  // namespace ferrox::sim
