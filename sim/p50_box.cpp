#include "sim/p50_box.h"

namespace ferrox::sim {
namespace {

constexpr uint8_t kLightBit = 16;
constexpr uint8_t kDirectionChange = 15;
constexpr uint8_t kSolenoidOff = 32;
constexpr uint8_t kSolenoidGreen = 33;
constexpr uint8_t kSolenoidRed = 34;
constexpr uint8_t kFunctionsFirst = 64;
constexpr uint8_t kFunctionsLast = 79;
constexpr uint8_t kGo = 96;
constexpr uint8_t kStop = 97;
constexpr uint8_t kFeedbackResetOff = 128;
constexpr uint8_t kFeedbackResetOn = 192;
constexpr int kMaxModules = 31;
constexpr int kBytesPerModule = 2;

}  // namespace

EventKind KindOfFirstByte(uint8_t byte) {
  if (byte < 32) return (byte & ~kLightBit) == kDirectionChange ? EventKind::Reverse : EventKind::Speed;
  if (byte == kSolenoidOff) return EventKind::SolenoidOff;
  if (byte == kSolenoidGreen || byte == kSolenoidRed) return EventKind::Solenoid;
  if (byte >= kFunctionsFirst && byte <= kFunctionsLast) return EventKind::Functions;
  if (byte == kGo) return EventKind::Go;
  if (byte == kStop) return EventKind::Stop;
  if (byte >= kFeedbackResetOff && byte <= kFeedbackResetOff + kMaxModules) return EventKind::Feedback;
  if (byte >= kFeedbackResetOn && byte <= kFeedbackResetOn + kMaxModules) return EventKind::Feedback;
  return EventKind::Unknown;
}

bool TakesAddress(uint8_t byte) {
  switch (KindOfFirstByte(byte)) {
    case EventKind::Speed:
    case EventKind::Reverse:
    case EventKind::Functions:
    case EventKind::Solenoid:
      return true;
    default:
      return false;
  }
}

BoxEvent P50Box::Begin(EventKind kind, double time, std::vector<uint8_t> bytes) const {
  BoxEvent event;
  event.kind = kind;
  event.time = time;
  event.bytes = std::move(bytes);
  event.line = line_;
  event.offLine = !line_.IsCommandStationLine();
  return event;
}

void P50Box::Receive(uint8_t byte, double time, std::vector<BoxEvent>& events) {
  Expire(time, events);
  if (pending_) {
    const uint8_t first = *pending_;
    pending_.reset();
    Complete(first, byte, time, events);
    return;
  }
  if (TakesAddress(byte)) {
    pending_ = byte;
    pendingTime_ = time;
    return;
  }
  Single(byte, time, events);
}

void P50Box::Expire(double time, std::vector<BoxEvent>& events) {
  if (pending_ && time - pendingTime_ > kHalfCommandTimeout) DropPending(HalfReason::Timeout, time, events);
}

std::optional<double> P50Box::Deadline() const {
  if (!pending_) return std::nullopt;
  return pendingTime_ + kHalfCommandTimeout;
}

void P50Box::Single(uint8_t byte, double time, std::vector<BoxEvent>& events) {
  BoxEvent event = Begin(KindOfFirstByte(byte), time, {byte});
  switch (event.kind) {
    case EventKind::Go:
      power_ = true;
      event.power = true;
      break;
    case EventKind::Stop:
      // Track power goes off; every locomotive keeps its speed, direction
      // and functions, and takes them up again at the next Go.
      power_ = false;
      event.power = false;
      break;
    case EventKind::SolenoidOff:
      event.address = activeSolenoid_;
      activeSolenoid_ = 0;
      break;
    case EventKind::Feedback:
      if (byte == kFeedbackResetOff || byte == kFeedbackResetOn) {
        feedbackReset_ = byte == kFeedbackResetOn;
        event.resetMode = feedbackReset_;
      } else if (byte < kFeedbackResetOn) {
        event.firstModule = 1;
        event.lastModule = byte - kFeedbackResetOff;
      } else {
        event.firstModule = event.lastModule = byte - kFeedbackResetOn;
      }
      // No contact is ever occupied: every module answers two zero bytes.
      if (!event.resetMode) {
        event.answer.assign(std::size_t(event.lastModule - event.firstModule + 1) * kBytesPerModule, 0);
      }
      break;
    default:
      break;
  }
  events.push_back(std::move(event));
}

void P50Box::Complete(uint8_t first, uint8_t address, double time, std::vector<BoxEvent>& events) {
  if (address == 0) {
    BoxEvent event = Begin(EventKind::BadAddress, time, {first, address});
    event.command = KindOfFirstByte(first);
    events.push_back(std::move(event));
    return;
  }
  BoxEvent event = Begin(KindOfFirstByte(first), time, {first, address});
  event.address = address;
  switch (event.kind) {
    case EventKind::Speed:
    case EventKind::Reverse: {
      LocoModel& loco = locos_[address];
      // Bit 4 of every locomotive byte is the light, the change of
      // direction included.
      loco.light = (first & kLightBit) != 0;
      if (event.kind == EventKind::Reverse) {
        // A decoder stops when told to change direction and stays at step
        // 0 until the next speed command.
        loco.forward = !loco.forward;
        loco.speed = 0;
      } else {
        loco.speed = first & ~kLightBit;
      }
      event.loco = loco;
      break;
    }
    case EventKind::Functions: {
      LocoModel& loco = locos_[address];
      for (int k = 0; k < 4; ++k) loco.f[k] = (first & (1 << k)) != 0;
      event.loco = loco;
      break;
    }
    case EventKind::Solenoid:
      event.green = first == kSolenoidGreen;
      solenoids_[address] = event.green;
      activeSolenoid_ = address;
      break;
    default:
      break;
  }
  events.push_back(std::move(event));
}

void P50Box::DropPending(HalfReason reason, double time, std::vector<BoxEvent>& events) {
  if (!pending_) return;
  BoxEvent event = Begin(EventKind::Half, time, {*pending_});
  event.command = KindOfFirstByte(*pending_);
  event.reason = reason;
  pending_.reset();
  events.push_back(std::move(event));
}

void P50Box::SetLine(const PortSettings& line, double time, std::vector<BoxEvent>& events) {
  if (line == line_) return;
  line_ = line;
  ReportLine(time, events);
}

void P50Box::ReportLine(double time, std::vector<BoxEvent>& events) {
  BoxEvent event = Begin(EventKind::Line, time, {});
  event.offLine = false;
  events.push_back(std::move(event));
}

void P50Box::PortOpened(double time, std::vector<BoxEvent>& events) {
  BoxEvent event = Begin(EventKind::Port, time, {});
  event.offLine = false;
  event.portOpen = true;
  events.push_back(std::move(event));
}

void P50Box::PortClosed(double time, std::vector<BoxEvent>& events) {
  Expire(time, events);
  DropPending(HalfReason::Closed, time, events);
  BoxEvent event = Begin(EventKind::Port, time, {});
  event.offLine = false;
  event.portOpen = false;
  events.push_back(std::move(event));
}

void P50Box::Finish(double time, std::vector<BoxEvent>& events) {
  Expire(time, events);
  DropPending(HalfReason::End, time, events);
}

}  // namespace ferrox::sim
