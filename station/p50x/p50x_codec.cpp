#include "station/p50x/p50x_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "language/translate.h"

namespace ferrox::p50x {
namespace {

// The flags byte of 0x80, and the second byte of 0x84's answer.
constexpr uint8_t kChangeF1to4 = 0x80;
constexpr uint8_t kForce = 0x40;
constexpr uint8_t kForward = 0x20;
constexpr uint8_t kLight = 0x10;

// The fourth byte of a 0xC9 record.
constexpr uint8_t kEventForward = 0x80;
constexpr uint8_t kEventLight = 0x40;
constexpr uint8_t kEventAddressHigh = 0x3F;

// Another byte follows (0xC8's flags, 0xA2's status); at a record's start in
// 0xC9, the end of the list.
constexpr uint8_t kMore = 0x80;

// A record of 0xCB: the module, then contacts 1-8 and 9-16 (the first in the
// top bit). A module of 00 ends the list.
constexpr std::size_t kContactRecord = 3;
constexpr uint8_t kContactsEnd = 0x00;
constexpr int kContactsPerModule = 16;

bool IsByte(int value) { return value >= 0 && value <= 0xFF; }

// A programming command on the CV `cv`, low byte first, then `rest`; no
// bytes for a CV out of range.
std::vector<uint8_t> WithCv(uint8_t command, int cv, std::initializer_list<uint8_t> rest) {
  if (!IsCv(cv)) return {};
  std::vector<uint8_t> bytes = {command, uint8_t(cv & 0xFF), uint8_t(cv >> 8)};
  bytes.insert(bytes.end(), rest);
  return bytes;
}

// Functions first..first+count-1 of `drive` as bits 0 up.
uint8_t FunctionBits(const LocoDrive& drive, int first, int count) {
  uint8_t bits = 0;
  for (int i = 0; i < count; ++i) {
    if (drive.F(first + i)) bits |= uint8_t(1u << i);
  }
  return bits;
}

void SetFunctionBits(LocoDrive& drive, int first, int count, uint8_t bits) {
  for (int i = 0; i < count; ++i) drive.SetF(first + i, (bits >> i) & 1u);
}

std::vector<uint8_t> WithAddress(uint8_t command, int address, std::initializer_list<uint8_t> rest) {
  const auto lohi = AddressBytes(address);
  std::vector<uint8_t> bytes;
  bytes.reserve(3 + rest.size());
  bytes.push_back(command);
  bytes.push_back(lohi[0]);
  bytes.push_back(lohi[1]);
  for (uint8_t byte : rest) bytes.push_back(byte);
  return bytes;
}

}  // namespace

int WireOfFine(int fine) {
  fine = std::clamp(fine, 0, kMaxFineSpeed);
  return fine == 0 ? 0 : fine + 1;
}

int FineOfWire(int wire) {
  wire = std::clamp(wire, 0, kMaxWireSpeed);
  return wire <= kWireEmergencyStop ? 0 : wire - 1;
}

int FineOfStep(int step) {
  return FineOfWire(kStepWire[std::size_t(std::clamp(step, 0, int(kStepWire.size()) - 1))]);
}

int StepOfFine(int fine) {
  const int wire = WireOfFine(fine);
  int best = 0;
  for (int step = 1; step < int(kStepWire.size()); ++step) {
    if (std::abs(kStepWire[std::size_t(step)] - wire) < std::abs(kStepWire[std::size_t(best)] - wire)) best = step;
  }
  return best;
}

std::string AnswerByte(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", unsigned(byte));
  return text;
}

std::vector<uint8_t> Framed(std::span<const uint8_t> command, bool leadIn) {
  std::vector<uint8_t> bytes;
  bytes.reserve(command.size() + 1);
  if (leadIn) bytes.push_back(kLeadIn);
  bytes.insert(bytes.end(), command.begin(), command.end());
  return bytes;
}

std::array<uint8_t, 2> AddressBytes(int address) {
  return {uint8_t(address & 0xFF), uint8_t((address >> 8) & 0xFF)};
}

std::vector<uint8_t> LokCommand(int address, int wireSpeed, const LocoDrive& drive) {
  uint8_t flags = kChangeF1to4 | kForce | FunctionBits(drive, 1, 4);
  if (drive.forward) flags |= kForward;
  if (drive.F(0)) flags |= kLight;
  return WithAddress(kLok, address, {uint8_t(std::clamp(wireSpeed, 0, kMaxWireSpeed)), flags});
}

std::vector<uint8_t> FuncCommand(int address, const LocoDrive& drive) {
  return WithAddress(kFunc, address, {FunctionBits(drive, 1, 8)});
}

std::vector<uint8_t> FuncXCommand(int address, const LocoDrive& drive) {
  return WithAddress(kFuncX, address, {FunctionBits(drive, 9, 8)});
}

std::vector<uint8_t> Func34Command(int address, const LocoDrive& drive) {
  return WithAddress(kFunc34, address, {FunctionBits(drive, 17, 8), FunctionBits(drive, 25, 4)});
}

std::vector<uint8_t> QueryCommand(Command command, int address) { return WithAddress(command, address, {}); }

std::vector<uint8_t> PlainCommand(Command command) { return {uint8_t(command)}; }

std::vector<uint8_t> PtReadCommand(int cv) { return WithCv(kPtRead, cv, {}); }

std::vector<uint8_t> PtWriteCommand(int cv, int value) {
  if (!IsByte(value)) return {};
  return WithCv(kPtWrite, cv, {uint8_t(value)});
}

std::vector<uint8_t> PtPagedReadCommand(int cv) { return WithCv(kPtPagedRead, cv, {}); }

std::vector<uint8_t> PtPagedWriteCommand(int cv, int value) {
  if (!IsByte(value)) return {};
  return WithCv(kPtPagedWrite, cv, {uint8_t(value)});
}

std::vector<uint8_t> PtWriteLongAddressCommand(int longAddress) {
  if (longAddress < 1 || longAddress > kMaxLongAddress) return {};
  return {kPtWriteLongAddress, uint8_t(longAddress & 0xFF), uint8_t(longAddress >> 8)};
}

std::vector<uint8_t> MainWriteCommand(int address, int cv, int value) {
  if (!IsCv(cv) || !IsByte(value)) return {};
  return WithAddress(kMainWrite, address, {uint8_t(cv & 0xFF), uint8_t(cv >> 8), uint8_t(value)});
}

std::size_t AnswerLength(uint8_t command, std::span<const uint8_t> received) {
  const std::size_t n = received.size();
  if (n == 0) return 1;
  const bool ok = received[0] == kOk;
  switch (command) {
    case kLokStatus:
      return ok ? 4 : 1;
    case kFuncStatus:
    case kFuncXStatus:
      return ok ? 2 : 1;
    case kFunc34Status:
      return ok ? 3 : 1;
    case kTurnoutStatus:
      return ok ? 2 : 1;
    case kEventTurnouts:
      return 1 + 2 * std::size_t(received[0]);
    case kStatus:
      // A status byte with its top bit set announces a second one.
      return (received[0] & kMore) ? 2 : 1;
    case kEvent: {
      std::size_t length = 1;
      while (length < 3 && length <= n && (received[length - 1] & kMore)) ++length;
      return length;
    }
    case kEventLoks: {
      std::size_t at = 0;
      while (at < n && received[at] < kMore) at += 5;
      return at + 1;
    }
    case kEventSensors: {
      std::size_t at = 0;
      while (at < n && received[at] != kContactsEnd) at += kContactRecord;
      return at + 1;
    }
    case kEventPt:
      return received[0] == kPtNoResult ? 1 : 1 + std::size_t(received[0]);
    default:
      return 1;
  }
}

void ApplyLokStatus(std::span<const uint8_t, 3> status, LocoDrive& drive) {
  drive.speed = FineOfWire(status[0]);
  drive.forward = (status[1] & kForward) != 0;
  drive.SetF(0, (status[1] & kLight) != 0);
  SetFunctionBits(drive, 1, 4, status[1]);
}

void ApplyFuncStatus(uint8_t f1to8, LocoDrive& drive) { SetFunctionBits(drive, 1, 8, f1to8); }

void ApplyFuncXStatus(uint8_t f9to16, LocoDrive& drive) { SetFunctionBits(drive, 9, 8, f9to16); }

void ApplyFunc34Status(uint8_t f17to24, uint8_t f25to28, LocoDrive& drive) {
  SetFunctionBits(drive, 17, 8, f17to24);
  SetFunctionBits(drive, 25, 4, f25to28);
}

BoxStatus DecodeStatus(uint8_t status) {
  return {(status & 0x08) != 0, (status & 0x10) != 0, (status & 0x04) != 0};
}

Events DecodeEvents(std::span<const uint8_t> answer) {
  Events events;
  // A flag byte counts only when the one before it announced it.
  const uint8_t first = answer.empty() ? 0 : answer[0];
  const uint8_t second = (first & kMore) && answer.size() > 1 ? answer[1] : 0;
  const uint8_t third = (second & kMore) && answer.size() > 2 ? answer[2] : 0;
  events.locos = (first & 0x01) != 0;
  events.powerWentOff = (first & 0x08) != 0;
  events.statusChanged = (second & 0x40) != 0;
  events.turnouts = (first & 0x20) != 0;
  events.contacts = (first & 0x04) != 0;
  events.ptResult = (third & 0x01) != 0;
  return events;
}

std::vector<uint8_t> TurnoutStatusCommand(int address) {
  return {kTurnoutStatus, uint8_t(address & 0xFF), uint8_t((address >> 8) & 0x07)};
}

bool TurnoutStatusThrown(uint8_t status) { return (status & 0x04) == 0; }

std::vector<TurnoutEvent> DecodeTurnoutEvents(std::span<const uint8_t> answer) {
  std::vector<TurnoutEvent> events;
  if (answer.empty()) return events;
  const std::size_t count = answer[0];
  for (std::size_t i = 0; i < count && 2 + 2 * i < answer.size(); ++i) {
    const uint8_t low = answer[1 + 2 * i];
    const uint8_t flags = answer[2 + 2 * i];
    events.push_back({low | ((flags & 0x07) << 8), (flags & 0x80) == 0});
  }
  return events;
}

std::vector<LokEvent> DecodeLokEvents(std::span<const uint8_t> answer) {
  std::vector<LokEvent> events;
  for (std::size_t at = 0; at + 5 <= answer.size() && answer[at] < kMore; at += 5) {
    const auto record = answer.subspan(at, 5);
    LokEvent event;
    event.wireSpeed = record[0];
    event.f1to8 = record[1];
    event.address = record[2] | ((record[3] & kEventAddressHigh) << 8);
    event.forward = (record[3] & kEventForward) != 0;
    event.light = (record[3] & kEventLight) != 0;
    event.realSpeed = record[4];
    events.push_back(event);
  }
  return events;
}

std::vector<ContactEvent> DecodeContactEvents(std::span<const uint8_t> answer) {
  std::vector<ContactEvent> events;
  for (std::size_t at = 0; at + kContactRecord <= answer.size() && answer[at] != kContactsEnd;
       at += kContactRecord) {
    events.push_back({answer[at], uint16_t((answer[at + 1] << 8) | answer[at + 2])});
  }
  return events;
}

bool ContactOn(const ContactEvent& event, int contact) {
  if (contact < 1 || contact > kContactsPerModule) return false;
  return (event.contacts >> (kContactsPerModule - contact)) & 1u;
}

ProgrammingResult DecodeProgrammingResult(std::span<const uint8_t> answer) {
  ProgrammingResult result;
  if (answer.empty()) return result;
  if (answer[0] == kPtNoResult) {
    result.pending = true;
    return result;
  }
  // Only the bytes the count announces, and only those that came.
  const auto body = answer.subspan(1, std::min<std::size_t>(answer[0], answer.size() - 1));
  if (body.empty()) return result;
  switch (body[0]) {
    case 0x00: result.status = ProgrammingStatus::kDone; break;
    case 0xFF: result.status = ProgrammingStatus::kTimeout; break;
    case 0xFE: result.status = ProgrammingStatus::kNoAck; break;
    case 0xFD: result.status = ProgrammingStatus::kShortCircuit; break;
    case 0xFC: result.status = ProgrammingStatus::kNoDecoder; break;
    case 0xFB: result.status = ProgrammingStatus::kError; break;
    case 0xF9: result.status = ProgrammingStatus::kPagedNoAck; break;
    case 0xF4: result.status = ProgrammingStatus::kEnded; break;
    default: result.status = ProgrammingStatus::kOther; break;
  }
  if (body.size() == 2) result.value = body[1];
  if (body.size() >= 3) result.value = body[1] | (body[2] << 8);
  return result;
}

std::string_view ProgrammingStatusText(ProgrammingStatus status) {
  switch (status) {
    case ProgrammingStatus::kDone: return Tr("Done.");
    case ProgrammingStatus::kTimeout: return Tr("The decoder did not answer in time.");
    case ProgrammingStatus::kNoAck: return Tr("The decoder did not acknowledge; a write may still have taken.");
    case ProgrammingStatus::kShortCircuit: return Tr("Short circuit on the programming track.");
    case ProgrammingStatus::kNoDecoder: return Tr("No decoder on the programming track.");
    case ProgrammingStatus::kError: return Tr("The box reported an error.");
    case ProgrammingStatus::kPagedNoAck: return Tr("The decoder did not acknowledge in paged mode.");
    case ProgrammingStatus::kEnded: return Tr("The programming task was ended.");
    case ProgrammingStatus::kOther: break;
  }
  return Tr("The box gave an answer Ferrox does not know.");
}

}  // namespace ferrox::p50x
