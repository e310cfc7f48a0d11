#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "station/railway/command_station.h"

// The command station's binary P50X commands and answers as plain values:
// every function here is pure. A command is built without its lead-in;
// Framed adds the lead-in where the box expects one.
namespace ferrox::p50x {

// The byte that leads every P50X command while the box also takes P50.
inline constexpr uint8_t kLeadIn = 0x58;  // 'X'

enum Command : uint8_t {
  kLok = 0x80,         // speed, direction, light, F1-F4
  kLokStatus = 0x84,   // -> 00 speed flags real-speed
  kFunc = 0x88,        // F1-F8
  kFuncX = 0x89,       // F9-F16
  kFunc34 = 0x8A,      // F17-F28
  kFuncStatus = 0x8C,  // -> 00 F1-F8
  kFuncXStatus = 0x8D,   // -> 00 F9-F16
  kFunc34Status = 0x8E,  // -> 00 F17-F24 F25-F28
  kTurnout = 0x90,       // -> 00, 40 (queue nearly full), 09 (full), 06 (power off)
  kTurnoutStatus = 0x94,  // -> 00 status
  kSensorsReportAll = 0x99,  // -> 00; the box then reports every module with a contact on
  kStatus = 0xA2,      // -> status byte
  kPowerOff = 0xA6,
  kPowerOn = 0xA7,
  kNop = 0xC4,         // -> 00 (a P50 box answers the bare byte with two sensor bytes)
  kEvent = 0xC8,       // -> 1 to 3 flag bytes
  kEventLoks = 0xC9,   // -> 5-byte records, then 80
  kEventTurnouts = 0xCA,  // -> a count, then 2 bytes per turnout
  kEventSensors = 0xCB,   // -> 3-byte records (module, contacts 1-8, 9-16), then 00
  kEventPt = 0xCE,        // -> F5 (nothing yet), or a count, then that many bytes
  kMainWrite = 0xDE,      // write a CV of a running locomotive -> 00, 80 (busy)
  // The programming track. Its tasks answer at once whether the box took
  // them (00, 80 busy, 02 bad parameter); the result comes later by 0xCE.
  kPtOn = 0xE1,             // -> 00
  kPtOff = 0xE2,            // -> 00, 80 (busy), F1 (the box runs the programming track only)
  kPtPagedRead = 0xEE,      // paged mode, for old decoders
  kPtPagedWrite = 0xEF,
  kPtRead = 0xF0,           // direct mode, one byte
  kPtWrite = 0xF1,
  kPtReadLongAddress = 0xF5,   // CV17/18, the result two bytes low first
  kPtWriteLongAddress = 0xF6,  // CV17/18, and sets bit 5 of CV29
  kPtEnd = 0xFE,               // -> 00 ended, F3 (no task)
};

// The first byte of an answer.
enum AnswerCode : uint8_t {
  kOk = 0x00,
  kSystemError = 0x01,   // among others: a command this firmware does not know
  kBadParameter = 0x02,
  kPowerRefused = 0x06,  // power stays off (overheated, short circuit)
  kNoLokSpace = 0x08,    // the box's buffer of locomotive commands is full
  kNoData = 0x0A,        // the box has no record of the locomotive (never driven)
  kNoSlot = 0x0B,        // the box's locomotive memory is full
  kBadLokAddress = 0x0C, // the address is not valid for the locomotive's format
  kLokBusy = 0x0D,       // another device holds the locomotive
  kLokHalted = 0x41,     // accepted while the box is halted
  kLokPowerOff = 0x42,   // accepted while track power is off
  kBusy = 0x80,          // the box is busy with a programming task
  kPtOnly = 0xF1,        // 0xE2: the box is set to run the programming track only
  kNoTask = 0xF3,        // 0xFE: no programming task was running
  kPtNoResult = 0xF5,    // 0xCE: the programming task has no result yet
};

// Locomotive addresses are 1 to kMaxLocoAddress.
inline constexpr int kMaxLocoAddress = 9999;

// Decoder CVs are 1 to kMaxCv; a long address is 1 to kMaxLongAddress.
inline constexpr int kMaxCv = 1024;
inline constexpr int kMaxLongAddress = 10239;
inline constexpr bool IsCv(int cv) { return cv >= 1 && cv <= kMaxCv; }

// Speed on the wire: 0 stops, 1 is the emergency stop, 2-127 run.
inline constexpr int kWireEmergencyStop = 1;
inline constexpr int kMaxWireSpeed = 127;

// The box's own table from the 14 speed steps (0 to 14) to wire speed.
inline constexpr std::array<uint8_t, 15> kStepWire = {0,  2,  10, 19, 29,  38,  48, 57,
                                                      67, 76, 86, 95, 105, 114, 127};

// Fine speed 0-126 to wire speed (0 stays 0, 1-126 become 2-127); out of
// range is clamped.
int WireOfFine(int fine);
// Wire speed to fine speed: 0 and the emergency stop are 0, 2-127 are 1-126.
int FineOfWire(int wire);
// A panel step (clamped to 0-14) as fine speed, by the box's table.
int FineOfStep(int step);
// The step whose wire speed is nearest to the fine speed's (the lower step
// on a tie); 0 only for 0.
int StepOfFine(int fine);

// An answer byte as the user reads it in a message: "0x0D".
std::string AnswerByte(uint8_t byte);

// A command's bytes, lead-in first where there is one.
std::vector<uint8_t> Framed(std::span<const uint8_t> command, bool leadIn);

// The locomotive's address as the two bytes that follow a command byte.
std::array<uint8_t, 2> AddressBytes(int address);

// 0x80: the speed byte as given (wire speed), and the flags byte with "F1-F4
// apply" and force set, the direction, the light and F1-F4 from `drive`.
std::vector<uint8_t> LokCommand(int address, int wireSpeed, const LocoDrive& drive);
// 0x88 (F1-F8), 0x89 (F9-F16), 0x8A (F17-F24, F25-F28) from `drive`.
std::vector<uint8_t> FuncCommand(int address, const LocoDrive& drive);
std::vector<uint8_t> FuncXCommand(int address, const LocoDrive& drive);
std::vector<uint8_t> Func34Command(int address, const LocoDrive& drive);
// 0x84, 0x8C, 0x8D, 0x8E: the address after the command byte.
std::vector<uint8_t> QueryCommand(Command command, int address);
// A command without parameters (0xA2, 0xA6, 0xA7, 0xC4, 0xC8, 0xC9, and
// 0x99, 0xCB, 0xCE, 0xE1, 0xE2, 0xF5, 0xFE).
std::vector<uint8_t> PlainCommand(Command command);

// Programming: the CV's number low byte first, then the value. A CV
// outside 1-kMaxCv, a value outside 0-255 or a long address outside
// 1-kMaxLongAddress gives no bytes at all (an empty command): the callers
// check with IsCv, and the codec never sends a different CV than asked.
// 0xF0 and 0xF1: direct mode on the programming track.
std::vector<uint8_t> PtReadCommand(int cv);
std::vector<uint8_t> PtWriteCommand(int cv, int value);
// 0xEE and 0xEF: paged mode on the programming track.
std::vector<uint8_t> PtPagedReadCommand(int cv);
std::vector<uint8_t> PtPagedWriteCommand(int cv, int value);
// 0xF6: the long address into CV17/18, low byte first (0xF5, its read, is
// a PlainCommand).
std::vector<uint8_t> PtWriteLongAddressCommand(int longAddress);
// 0xDE: a CV of the locomotive at `address` while it runs; the address as
// for the other locomotive commands.
std::vector<uint8_t> MainWriteCommand(int address, int cv, int value);

// How long the answer to `command` is, judged from the bytes received so
// far: exactly received.size() once the answer is complete, more while
// further bytes are sure to follow (the least total that is certain). A
// command that is not listed above is answered with one byte.
std::size_t AnswerLength(uint8_t command, std::span<const uint8_t> received);
inline bool AnswerComplete(uint8_t command, std::span<const uint8_t> received) {
  return !received.empty() && AnswerLength(command, received) == received.size();
}

// The answer to 0x84 after its 0x00: speed, direction, light, F1-F4; the
// rest of `drive` (F5-F28) is kept.
void ApplyLokStatus(std::span<const uint8_t, 3> status, LocoDrive& drive);
// The answers to 0x8C, 0x8D, 0x8E after their 0x00 (one, one, two bytes).
void ApplyFuncStatus(uint8_t f1to8, LocoDrive& drive);
void ApplyFuncXStatus(uint8_t f9to16, LocoDrive& drive);
void ApplyFunc34Status(uint8_t f17to24, uint8_t f25to28, LocoDrive& drive);

// The answer to 0xA2.
struct BoxStatus {
  bool powerOn = false;
  bool halted = false;
  bool overheated = false;
};
BoxStatus DecodeStatus(uint8_t status);

// The answer to 0xC8, the flags of the three bytes that matter here.
struct Events {
  bool locos = false;          // a locomotive was driven by something else
  bool powerWentOff = false;   // power was off at some time since the last ask
  bool statusChanged = false;  // ask 0xA2: e.g. power switched on at the box
  bool turnouts = false;       // ask 0xCA: turnouts switched on the box's keys
  bool contacts = false;       // ask 0xCB: feedback contacts changed
  bool ptResult = false;       // ask 0xCE: a programming task has its result
};
Events DecodeEvents(std::span<const uint8_t> answer);

// One record of the answer to 0xC9: the locomotive as the box now drives it.
// F9-F28 are not part of it.
struct LokEvent {
  int address = 0;
  int wireSpeed = 0;
  bool forward = true;
  bool light = false;
  uint8_t f1to8 = 0;
  int realSpeed = 0;
};
// The records of a whole 0xC9 answer, up to its closing byte; a record cut
// short is left out.
std::vector<LokEvent> DecodeLokEvents(std::span<const uint8_t> answer);

// 0x94: the turnout's address, low byte then top bits.
std::vector<uint8_t> TurnoutStatusCommand(int address);
// The status byte after 0x94's 0x00: whether the turnout stands thrown
// (red; bit 2 clear).
bool TurnoutStatusThrown(uint8_t status);

// One record of the answer to 0xCA: a turnout switched on the box.
struct TurnoutEvent {
  int address = 0;
  bool thrown = false;  // red; closed is green
};
// The records of a whole 0xCA answer (its count, then two bytes each); a
// record cut short is left out.
std::vector<TurnoutEvent> DecodeTurnoutEvents(std::span<const uint8_t> answer);

// One record of the answer to 0xCB: the 16 contacts of a feedback module as
// they are now. Modules above 31 are on the box's other buses.
struct ContactEvent {
  int module = 0;         // 1-based
  uint16_t contacts = 0;  // contact 1 in bit 15 ... contact 16 in bit 0
};
// The records of a whole 0xCB answer, up to its closing 00; a record cut
// short is left out.
std::vector<ContactEvent> DecodeContactEvents(std::span<const uint8_t> answer);
// Whether contact 1-16 is on; false for any other number.
bool ContactOn(const ContactEvent& event, int contact);

// How a programming task ended: the status byte of 0xCE's answer.
enum class ProgrammingStatus : uint8_t {
  kDone,          // 00
  kTimeout,       // FF
  kNoAck,         // FE: no acknowledge (a write may still have taken)
  kShortCircuit,  // FD: on the programming track
  kNoDecoder,     // FC
  kError,         // FB
  kPagedNoAck,    // F9: no acknowledge in paged mode
  kEnded,         // F4: ended by 0xFE
  kOther,         // any other byte
};
struct ProgrammingResult {
  bool pending = false;  // F5: the task has no result yet
  ProgrammingStatus status = ProgrammingStatus::kOther;
  // The value read: one byte (0-255), or the long address (two bytes low
  // first, 0-10239); none when the answer carries no value.
  std::optional<int> value;
};
// A whole 0xCE answer: F5, or a count, the status, then the value's bytes.
ProgrammingResult DecodeProgrammingResult(std::span<const uint8_t> answer);
// The status in words for the user: one short sentence.
std::string_view ProgrammingStatusText(ProgrammingStatus status);

}  // namespace ferrox::p50x
