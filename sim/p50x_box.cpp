#include "sim/p50x_box.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ferrox::sim {
namespace {

constexpr uint8_t kLeadIn = 0x58;       // 'X'
constexpr uint8_t kLeadInLower = 0x78;  // 'x'
constexpr uint8_t kCarriageReturn = 0x0D;

// Command bytes.
constexpr uint8_t kXLok = 0x80;
constexpr uint8_t kXLokSts = 0x84;
constexpr uint8_t kXLokCfg = 0x85;
constexpr uint8_t kXFunc = 0x88;
constexpr uint8_t kXFuncX = 0x89;
constexpr uint8_t kXFunc34 = 0x8A;
constexpr uint8_t kXFuncSts = 0x8C;
constexpr uint8_t kXFuncXSts = 0x8D;
constexpr uint8_t kXFunc34Sts = 0x8E;
constexpr uint8_t kXTrnt = 0x90;
constexpr uint8_t kXTrntFree = 0x93;
constexpr uint8_t kXTrntSts = 0x94;
constexpr uint8_t kXTrntGrp = 0x95;
constexpr uint8_t kXSensor = 0x98;
constexpr uint8_t kXSensOff = 0x99;
constexpr uint8_t kXVer = 0xA0;
constexpr uint8_t kXStatus = 0xA2;
constexpr uint8_t kXHalt = 0xA5;
constexpr uint8_t kXPwrOff = 0xA6;
constexpr uint8_t kXPwrOn = 0xA7;
constexpr uint8_t kXNop = 0xC4;
constexpr uint8_t kXP50Len1 = 0xC6;
constexpr uint8_t kXP50Len2 = 0xC7;
constexpr uint8_t kXEvent = 0xC8;
constexpr uint8_t kXEvtLok = 0xC9;
constexpr uint8_t kXEvtTrn = 0xCA;
constexpr uint8_t kXEvtSen = 0xCB;
constexpr uint8_t kXEvtPT = 0xCE;
constexpr uint8_t kXDCC_PD = 0xDE;   // program on the main
constexpr uint8_t kXPT_On = 0xE1;
constexpr uint8_t kXPT_Off = 0xE2;
constexpr uint8_t kXPT_PagedRd = 0xEE;
constexpr uint8_t kXPT_PagedWr = 0xEF;
constexpr uint8_t kXPT_DirectRd = 0xF0;
constexpr uint8_t kXPT_DirectWr = 0xF1;
constexpr uint8_t kXPT_LongRd = 0xF5;
constexpr uint8_t kXPT_LongWr = 0xF6;
constexpr uint8_t kXPT_Term = 0xFE;

// Answers.
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kNotImplemented = 0x01;  // XSYERR: the box does not know the command
constexpr uint8_t kBadParameter = 0x02;
constexpr uint8_t kPowerOff = 0x06;
constexpr uint8_t kTurnoutQueueFull = 0x09;
constexpr uint8_t kNoData = 0x0A;
constexpr uint8_t kNoSlot = 0x0B;
constexpr uint8_t kLocoBusy = 0x0D;
constexpr uint8_t kTurnoutQueueAlmostFull = 0x40;
constexpr uint8_t kAcceptedHalted = 0x41;
constexpr uint8_t kAcceptedPowerOff = 0x42;
constexpr uint8_t kEndOfLocoEvents = 0x80;
constexpr uint8_t kBusy = 0x80;          // a programming task runs
constexpr uint8_t kNoTask = 0xF3;        // 0xFE: nothing to end
constexpr uint8_t kNoResultYet = 0xF5;   // 0xCE: no result waits
constexpr uint8_t kEndOfContacts = 0x00;

// The status of a programming task's result.
constexpr uint8_t kTaskDone = 0x00;
constexpr uint8_t kTaskNoAck = 0xFE;
constexpr uint8_t kTaskShort = 0xFD;
constexpr uint8_t kTaskNoDecoder = 0xFC;
constexpr uint8_t kTaskEnded = 0xF4;

// XLok's flags byte; XLokSts answers it with bits 6 and 7 clear.
constexpr uint8_t kChangeF1F4 = 0x80;
constexpr uint8_t kDirection = 0x20;
constexpr uint8_t kLight = 0x10;

// XTrnt's second byte.
constexpr uint8_t kGreen = 0x80;
constexpr uint8_t kCoilOn = 0x40;
constexpr uint8_t kNoCommand = 0x10;
constexpr uint8_t kTopAddressBits = 0x07;

// XEvent's flags.
constexpr uint8_t kMoreFlags = 0x80;
constexpr uint8_t kLocoFlag = 0x01;
constexpr uint8_t kContactFlag = 0x04;
constexpr uint8_t kResultFlag = 0x01;  // third byte
constexpr uint8_t kPowerOffFlag = 0x08;
constexpr uint8_t kTurnoutFlag = 0x20;
constexpr uint8_t kStatusFlag = 0x40;  // second byte

// XStatus.
constexpr uint8_t kStatusHot = 0x04;
constexpr uint8_t kStatusPower = 0x08;
constexpr uint8_t kStatusHalt = 0x10;

constexpr int kSpeedOfStep[15] = {0, 2, 10, 19, 29, 38, 48, 57, 67, 76, 86, 95, 105, 114, 127};
constexpr uint32_t kBauds[] = {2400, 4800, 9600, 19200, 38400};
constexpr std::size_t kMaxOperatorLine = 200;

// The parameter bytes after a command byte; unknown commands take none.
std::size_t ParameterCount(uint8_t command) {
  switch (command) {
    case kXDCC_PD: return 5;
    case kXLok: case kXFunc34: return 4;
    case kXFunc: case kXFuncX: case kXPT_DirectWr: case kXPT_PagedWr: return 3;
    case kXLokSts: case kXLokCfg: case kXFuncSts: case kXFuncXSts: case kXFunc34Sts:
    case kXTrnt: case kXTrntSts: case kXP50Len2: case kXPT_DirectRd: case kXPT_PagedRd: case kXPT_LongWr: return 2;
    case kXTrntGrp: case kXSensor: case kXP50Len1: return 1;
    default: return 0;
  }
}

EventKind KindOfCommand(uint8_t command) {
  switch (command) {
    case kXLok: return EventKind::XLoco;
    case kXFunc: case kXFuncX: case kXFunc34: return EventKind::XFunctions;
    case kXLokSts: case kXLokCfg: case kXFuncSts: case kXFuncXSts: case kXFunc34Sts: return EventKind::XLocoQuery;
    case kXTrnt: return EventKind::XTurnout;
    case kXTrntFree: case kXTrntSts: case kXTrntGrp: return EventKind::XTurnoutQuery;
    case kXSensor: case kXSensOff: case kXEvtSen: return EventKind::XSensors;
    case kXVer: return EventKind::XVersion;
    case kXStatus: return EventKind::XStatus;
    case kXHalt: return EventKind::XHalt;
    case kXPwrOff: case kXPwrOn: return EventKind::XPower;
    case kXNop: return EventKind::XNop;
    case kXEvent: return EventKind::XEvents;
    case kXEvtLok: return EventKind::XLocoEvents;
    case kXEvtTrn: return EventKind::XTurnoutEvents;
    case kXPT_On: case kXPT_Off: case kXPT_PagedRd: case kXPT_PagedWr: case kXPT_DirectRd: case kXPT_DirectWr:
    case kXPT_LongRd: case kXPT_LongWr: case kXPT_Term: case kXEvtPT: return EventKind::XProgramming;
    case kXDCC_PD: return EventKind::XMainProgramming;
    default: return EventKind::XUnknown;
  }
}

bool ValidCv(int cv) { return cv >= 1 && cv <= P50XBox::kMaxCv; }

bool ValidLoco(int address) { return address >= 1 && address <= P50XBox::kMaxLocoAddress; }
bool ValidTurnout(int address) { return address >= 1 && address <= P50XBox::kMaxTurnoutAddress; }

uint8_t Bits(const std::array<bool, 28>& f, int first, int count) {
  uint8_t bits = 0;
  for (int k = 0; k < count; ++k) {
    if (f[std::size_t(first - 1 + k)]) bits |= uint8_t(1 << k);
  }
  return bits;
}

// Sets `count` functions from `first` on, and notes those that changed.
void SetBits(std::array<bool, 28>& f, int first, int count, uint8_t bits, std::vector<int>& changed) {
  for (int k = 0; k < count; ++k) {
    const bool on = (bits & (1 << k)) != 0;
    bool& slot = f[std::size_t(first - 1 + k)];
    if (slot != on) changed.push_back(first + k);
    slot = on;
  }
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<int> Number(const std::string& word, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<bool> OnOff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

}  // namespace

int SpeedOfStep(int step) { return kSpeedOfStep[std::clamp(step, 0, 14)]; }

int StepOfSpeed(int speed) {
  if (speed <= 1) return 0;
  return std::min(14, speed * 2 / 19 + 1);
}

const char* OperatorHelp() {
  return "loco N speed S          N 1-9999, S 0-127 (1: emergency stop)\n"
         "loco N stop\n"
         "loco N forward|backward|reverse   a change of direction stops the locomotive\n"
         "loco N light on|off\n"
         "loco N fK on|off        K 1-28\n"
         "power on|off\n"
         "halt                    every locomotive stops, power stays on\n"
         "turnout N thrown|closed N 1-2047\n"
         "mode mixed|p50x-only\n"
         "fault no-answer on|off  no answer at all\n"
         "fault cut-answer        the next answer stops after half its bytes\n"
         "fault busy N on|off     locomotive N held by another device (0x80 answered 0x0D)\n"
         "fault old-firmware on|off   no F17-F28: 0x8A and 0x8E answered 0x01\n"
         "fault power-refused on|off  power on answered 0x06, status shows overheating\n"
         "fault turnout-queue almost-full|full|free   0x90 answered 0x40 (and done) or 0x09\n"
         "fault loco-memory-full on|off   a new locomotive: 0x80, 0x88-0x8A answered 0x0B\n"
         "contact M.C on|off      feedback module M 1-128, contact C 1-16 (e.g. contact 2.5 on)\n"
         "pt no-decoder           no decoder on the programming track: tasks end 0xFC\n"
         "pt short                a short circuit on the programming track: tasks end 0xFD\n"
         "pt no-ack               the decoder never acknowledges: tasks end 0xFE\n"
         "pt busy                 the next programming task is answered 0x80 (busy)\n"
         "pt decoder              the decoder is back and answers\n"
         "fault none              every fault off (the programming track's too)\n";
}

P50XBox::P50XBox(PortSettings line, StationMode mode, TaskTimes taskTimes)
    : line_(line), mode_(mode), p50_(line), taskTimes_(taskTimes) {
  // A new decoder: address 3, 28 speed steps with analogue running, a
  // maker's number and a version; every other CV 0.
  cvs_[1] = 3;
  cvs_[7] = 10;
  cvs_[8] = 13;
  cvs_[29] = 6;
}

bool P50XBox::OnStationLine() const {
  return line_.baud == baud_ && line_.dataBits == 8 && line_.parity == 'N' && line_.stopBits == 2;
}

BoxEvent P50XBox::Begin(EventKind kind, double time, std::vector<uint8_t> bytes) const {
  BoxEvent event;
  event.kind = kind;
  event.time = time;
  event.bytes = std::move(bytes);
  event.line = line_;
  event.stationBaud = baud_;
  event.offLine = !OnStationLine();
  return event;
}

void P50XBox::Receive(uint8_t byte, double time, std::vector<BoxEvent>& events) {
  Expire(time, events);
  switch (reading_) {
    case Reading::Idle:
      pending_.clear();
      bodyAt_ = 0;
      if (mode_ != StationMode::P50XOnly) {
        // An address byte belongs to its P50 command, whatever its value.
        if (mode_ == StationMode::P50Only || p50_.Deadline() || (byte != kLeadIn && byte != kLeadInLower)) {
          FeedP50(byte, time, events);
          return;
        }
        pending_.push_back(byte);
        bodyAt_ = 1;
        reading_ = Reading::LeadIn;
        lastByte_ = time;
        return;
      }
      StartCommand(byte, time, events);
      return;
    case Reading::LeadIn:
      StartCommand(byte, time, events);
      return;
    case Reading::Binary:
      pending_.push_back(byte);
      lastByte_ = time;
      if (pending_.size() >= needed_) Execute(time, events);
      return;
    case Reading::Text:
      lastByte_ = time;
      if (byte == kCarriageReturn) {
        ExecuteText(time, events);
        return;
      }
      if (textLength_ < kMaxText) pending_.push_back(byte);
      ++textLength_;
      return;
  }
}

void P50XBox::StartCommand(uint8_t byte, double time, std::vector<BoxEvent>& events) {
  lastByte_ = time;
  if (byte >= 0x80) {
    pending_.push_back(byte);
    reading_ = Reading::Binary;
    needed_ = pending_.size() + ParameterCount(byte);
    if (pending_.size() >= needed_) Execute(time, events);
    return;
  }
  reading_ = Reading::Text;
  textLength_ = 0;
  if (byte == kCarriageReturn) {
    ExecuteText(time, events);
    return;
  }
  pending_.push_back(byte);
  textLength_ = 1;
}

void P50XBox::Expire(double time, std::vector<BoxEvent>& events) {
  if (reading_ != Reading::Idle && time - lastByte_ > kByteTimeout) DropPending(HalfReason::Timeout, time, events);
  std::vector<BoxEvent> p50;
  p50_.Expire(time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
  for (auto& [key, coil] : coils_) {
    if (coil.reported || time < coil.since + kCoilLimit) continue;
    coil.reported = true;
    BoxEvent warning = Begin(EventKind::CoilWarning, time, {});
    warning.offLine = false;
    warning.text = "too_long";
    warning.addresses = {key.first};
    warning.green = key.second;
    warning.duration = time - coil.since;
    events.push_back(std::move(warning));
  }
  if (task_ && time >= task_->due) FinishTask(time, events);
}

std::optional<double> P50XBox::Deadline() const {
  std::optional<double> deadline = p50_.Deadline();
  const auto sooner = [&deadline](double t) {
    if (!deadline || t < *deadline) deadline = t;
  };
  if (reading_ != Reading::Idle) sooner(lastByte_ + kByteTimeout);
  for (const auto& [key, coil] : coils_) {
    if (!coil.reported) sooner(coil.since + kCoilLimit);
  }
  if (task_) sooner(task_->due);
  return deadline;
}

void P50XBox::FeedP50(uint8_t byte, double time, std::vector<BoxEvent>& events) {
  std::vector<BoxEvent> p50;
  p50_.Receive(byte, time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
}

// A P50 event as the P50X box sees it: the locomotive table and track power
// are shared with P50X, and solenoids are turnouts with coils.
void P50XBox::FoldP50(BoxEvent event, std::vector<BoxEvent>& events) {
  event.stationBaud = baud_;
  if (event.kind != EventKind::Line && event.kind != EventKind::Port) event.offLine = !OnStationLine();
  const uint8_t first = event.bytes.empty() ? 0 : event.bytes[0];
  switch (event.kind) {
    case EventKind::Speed:
    case EventKind::Reverse:
    case EventKind::Functions: {
      BoxLoco& loco = locos_[event.address];
      if (event.kind == EventKind::Speed) {
        loco.speed = SpeedOfStep(first & 15);
        loco.light = (first & 16) != 0;
      } else if (event.kind == EventKind::Reverse) {
        loco.forward = !loco.forward;
        loco.speed = 0;
        loco.light = (first & 16) != 0;
      } else {
        for (int k = 0; k < 4; ++k) loco.f[std::size_t(k)] = (first & (1 << k)) != 0;
      }
      event.state = loco;
      event.loco = LocoModel{StepOfSpeed(loco.speed), loco.forward, loco.light, {loco.f[0], loco.f[1], loco.f[2], loco.f[3]}};
      break;
    }
    case EventKind::Go:
      power_ = true;
      halted_ = false;
      break;
    case EventKind::Stop:
      power_ = false;
      halted_ = false;
      break;
    case EventKind::Solenoid: {
      event.kind = EventKind::Turnout;
      event.coil = true;
      turnouts_[event.address] = event.green;
      const int address = event.address;
      const bool green = event.green;
      const double time = event.time;
      events.push_back(std::move(event));
      CoilOn(address, green, time, events);
      return;
    }
    case EventKind::SolenoidOff:
      // P50's 32 switches off the current of the turnout decoders: every
      // coil that is on goes off.
      event.kind = EventKind::TurnoutOff;
      event.addresses = CoilsOff(0);
      event.address = 0;
      break;
    case EventKind::Feedback:
      Answer(event, event.answer);
      break;
    default:
      break;
  }
  events.push_back(std::move(event));
}

void P50XBox::Answer(BoxEvent& event, std::vector<uint8_t> answer) {
  event.answer = std::move(answer);
  if (event.answer.empty()) return;
  if (faults_.noAnswer) {
    event.intended = event.answer;
    event.answer.clear();
    event.fault = "no_answer";
  } else if (faults_.cutNextAnswer) {
    faults_.cutNextAnswer = false;
    event.intended = event.answer;
    event.answer.resize(event.answer.size() / 2);
    event.fault = "cut";
  }
}

void P50XBox::CoilOn(int address, bool green, double time, std::vector<BoxEvent>& events) {
  const std::pair<int, bool> key{address, green};
  // The same coil again keeps it on; its time counts from the first.
  if (coils_.count(key)) return;
  std::vector<int> others;
  for (const auto& [other, coil] : coils_) others.push_back(other.first);
  coils_[key] = Coil{time, false};
  if (others.empty()) return;
  BoxEvent warning = Begin(EventKind::CoilWarning, time, {});
  warning.offLine = false;
  warning.text = "two_coils";
  warning.addresses = others;
  warning.addresses.push_back(address);
  events.push_back(std::move(warning));
}

std::vector<int> P50XBox::CoilsOff(int address) {
  std::vector<int> off;
  for (auto it = coils_.begin(); it != coils_.end();) {
    if (address == 0 || it->first.first == address) {
      if (off.empty() || off.back() != it->first.first) off.push_back(it->first.first);
      it = coils_.erase(it);
    } else {
      ++it;
    }
  }
  return off;
}

void P50XBox::NoteLocoChange(int address) {
  if (std::find(changedLocos_.begin(), changedLocos_.end(), address) == changedLocos_.end()) {
    changedLocos_.push_back(address);
  }
}

void P50XBox::NoteContactChange(int module) {
  if (std::find(changedModules_.begin(), changedModules_.end(), module) == changedModules_.end()) {
    changedModules_.push_back(module);
  }
}

void P50XBox::StartTask(uint8_t command, const uint8_t* p, double time, BoxEvent& event) {
  const bool longAddress = command == kXPT_LongRd || command == kXPT_LongWr;
  const bool write = command == kXPT_DirectWr || command == kXPT_PagedWr || command == kXPT_LongWr;
  const bool paged = command == kXPT_PagedRd || command == kXPT_PagedWr;
  Task task;
  task.kind = std::string(paged ? "paged_" : "") + (write ? "write" : "read") + (longAddress ? "_long" : "");
  if (longAddress) {
    if (write) task.value = p[0] | (p[1] << 8);
  } else {
    task.cv = p[0] | (p[1] << 8);
    if (write) task.value = p[2];
  }
  event.task = task.kind;
  event.cv = task.cv;
  event.value = task.value;
  const bool valid = longAddress ? !write || (task.value >= 1 && task.value <= kMaxLongAddress) : ValidCv(task.cv);
  if (!valid) {
    Answer(event, {kBadParameter});
    return;
  }
  if (task_) {
    Answer(event, {kBusy});
    return;
  }
  if (faults_.ptBusy) {
    faults_.ptBusy = false;
    Answer(event, {kBusy});
    return;
  }
  // A task switches the programming track on, and track power off.
  programmingTrack_ = true;
  power_ = false;
  halted_ = false;
  result_.clear();
  task.due = time + (write ? taskTimes_.write : taskTimes_.read);
  task_ = task;
  Answer(event, {kOk});
}

void P50XBox::FinishTask(double time, std::vector<BoxEvent>& events) {
  const Task task = *task_;
  task_.reset();
  BoxEvent event = Begin(EventKind::ProgrammingDone, time, {});
  event.offLine = false;
  event.task = task.kind;
  event.cv = task.cv;
  event.value = task.value;
  uint8_t status = kTaskDone;
  switch (faults_.track) {
    case BoxFaults::Track::Decoder: break;
    case BoxFaults::Track::NoDecoder: status = kTaskNoDecoder; break;
    case BoxFaults::Track::Short: status = kTaskShort; break;
    case BoxFaults::Track::NoAck: status = kTaskNoAck; break;
  }
  event.status = status;
  if (status != kTaskDone) {
    result_ = {status};
    events.push_back(std::move(event));
    return;
  }
  const bool longAddress = task.kind == "read_long" || task.kind == "write_long";
  if (task.kind == "write_long") {
    cvs_[17] = uint8_t(0xC0 | (task.value >> 8));
    cvs_[18] = uint8_t(task.value & 0xFF);
    cvs_[29] = uint8_t(cvs_[29] | 0x20);
  } else if (task.kind == "read_long") {
    event.value = (cvs_[17] & 0x3F) << 8 | cvs_[18];
  } else if (task.value >= 0) {
    cvs_[std::size_t(task.cv)] = uint8_t(task.value);
  } else {
    event.value = cvs_[std::size_t(task.cv)];
  }
  if (longAddress) {
    result_ = {kTaskDone, uint8_t(event.value & 0xFF), uint8_t(event.value >> 8)};
  } else {
    result_ = {kTaskDone, uint8_t(event.value)};
  }
  events.push_back(std::move(event));
}

void P50XBox::Execute(double time, std::vector<BoxEvent>& events) {
  reading_ = Reading::Idle;
  const uint8_t command = pending_[bodyAt_];
  const uint8_t* p = pending_.data() + bodyAt_ + 1;
  BoxEvent event = Begin(KindOfCommand(command), time, pending_);
  const int loco = ParameterCount(command) >= 2 ? p[0] | (p[1] << 8) : 0;

  switch (command) {
    case kXLok: {
      event.address = loco;
      const uint8_t speed = p[2];
      const uint8_t flags = p[3];
      if (!ValidLoco(loco) || speed > 127) {
        Answer(event, {kBadParameter});
        break;
      }
      if (faults_.locoMemoryFull && !locos_.count(loco)) {
        Answer(event, {kNoSlot});
        break;
      }
      if (faults_.busy.count(loco)) {
        // Held by another device: nothing changes. A real box obeys the
        // force bit (0x40) here; the simulated one answers 0x0D regardless,
        // so that a program's handling of it can be tried.
        if (const auto it = locos_.find(loco); it != locos_.end()) event.state = it->second;
        Answer(event, {kLocoBusy});
        break;
      }
      BoxLoco& state = locos_[loco];
      // Speed 1 is an emergency stop: the locomotive stands at once.
      event.emergency = speed == 1;
      state.speed = speed == 1 ? 0 : speed;
      state.forward = (flags & kDirection) != 0;
      state.light = (flags & kLight) != 0;
      if (flags & kChangeF1F4) SetBits(state.f, 1, 4, flags, event.changed);
      event.state = state;
      Answer(event, {!power_ ? kAcceptedPowerOff : halted_ ? kAcceptedHalted : kOk});
      break;
    }
    case kXFunc:
    case kXFuncX:
    case kXFunc34: {
      event.address = loco;
      if (!ValidLoco(loco)) {
        Answer(event, {kBadParameter});
        break;
      }
      if (command == kXFunc34 && faults_.oldFirmware) {
        Answer(event, {kNotImplemented});
        break;
      }
      if (faults_.locoMemoryFull && !locos_.count(loco)) {
        Answer(event, {kNoSlot});
        break;
      }
      BoxLoco& state = locos_[loco];
      if (command == kXFunc) SetBits(state.f, 1, 8, p[2], event.changed);
      if (command == kXFuncX) SetBits(state.f, 9, 8, p[2], event.changed);
      if (command == kXFunc34) {
        SetBits(state.f, 17, 8, p[2], event.changed);
        SetBits(state.f, 25, 4, p[3], event.changed);
      }
      event.state = state;
      Answer(event, {kOk});
      break;
    }
    case kXLokSts:
    case kXLokCfg:
    case kXFuncSts:
    case kXFuncXSts:
    case kXFunc34Sts: {
      event.address = loco;
      const auto it = locos_.find(loco);
      if (!ValidLoco(loco)) {
        Answer(event, {kBadParameter});
      } else if (command == kXFunc34Sts && faults_.oldFirmware) {
        Answer(event, {kNotImplemented});
      } else if (command == kXLokCfg) {
        // DCC with 126 steps, a real (not a virtual) locomotive.
        Answer(event, {kOk, 2, 126, 0xFF, 0xFF});
      } else if (it == locos_.end()) {
        Answer(event, {kNoData});
      } else {
        const BoxLoco& s = it->second;
        event.state = s;
        if (command == kXLokSts) {
          const uint8_t flags = uint8_t((s.forward ? kDirection : 0) | (s.light ? kLight : 0) | Bits(s.f, 1, 4));
          Answer(event, {kOk, uint8_t(s.speed), flags, uint8_t(s.speed)});
        }
        if (command == kXFuncSts) Answer(event, {kOk, Bits(s.f, 1, 8)});
        if (command == kXFuncXSts) Answer(event, {kOk, Bits(s.f, 9, 8)});
        if (command == kXFunc34Sts) Answer(event, {kOk, Bits(s.f, 17, 8), Bits(s.f, 25, 4)});
      }
      break;
    }
    case kXPwrOff:
      power_ = false;
      halted_ = false;
      event.power = false;
      Answer(event, {kOk});
      break;
    case kXPwrOn:
      if (faults_.powerRefused) {
        event.power = power_;
        Answer(event, {kPowerOff});
        break;
      }
      power_ = true;
      halted_ = false;
      event.power = true;
      Answer(event, {kOk});
      break;
    case kXHalt:
      power_ = true;
      halted_ = true;
      event.power = true;
      Answer(event, {kOk});
      break;
    case kXStatus:
      Answer(event, {uint8_t((halted_ ? kStatusHalt : 0) | (power_ ? kStatusPower : 0) |
                             (faults_.powerRefused ? kStatusHot : 0))});
      break;
    case kXVer:
      // SPU 1.602 (1.200 without F17-F28), KPU 1.000, PPU 1.0, then the end.
      Answer(event, {2, faults_.oldFirmware ? uint8_t(0x00) : uint8_t(0x02), faults_.oldFirmware ? uint8_t(0x12) : uint8_t(0x16),
                     2, 0x00, 0x10, 1, 0x10, 0x00});
      break;
    case kXNop:
    case kXTrntFree:
      Answer(event, {kOk});
      break;
    case kXSensOff:
      // Every module with a contact on is reported by the next 0xCB.
      for (const auto& [module, bits] : contacts_) {
        if (bits != 0) NoteContactChange(module);
      }
      Answer(event, {kOk});
      break;
    case kXEvtSen: {
      std::vector<uint8_t> answer;
      for (const int module : changedModules_) {
        const uint16_t bits = contacts_[module];
        answer.push_back(uint8_t(module));
        answer.push_back(uint8_t(bits >> 8));
        answer.push_back(uint8_t(bits & 0xFF));
        event.addresses.push_back(module);
      }
      answer.push_back(kEndOfContacts);
      changedModules_.clear();
      Answer(event, std::move(answer));
      break;
    }
    case kXSensor: {
      if (p[0] < 1 || p[0] > kMaxModule) {
        Answer(event, {kBadParameter});
        break;
      }
      const auto it = contacts_.find(p[0]);
      const uint16_t bits = it == contacts_.end() ? 0 : it->second;
      Answer(event, {kOk, uint8_t(bits >> 8), uint8_t(bits & 0xFF)});
      break;
    }
    case kXPT_On:
      // The programming track takes the booster's place: track power goes off.
      programmingTrack_ = true;
      power_ = false;
      halted_ = false;
      event.task = "on";
      Answer(event, {kOk});
      break;
    case kXPT_Off:
      event.task = "off";
      if (task_) {
        Answer(event, {kBusy});
        break;
      }
      // Track power stays off until the program switches it on.
      programmingTrack_ = false;
      Answer(event, {kOk});
      break;
    case kXPT_Term:
      event.task = "end";
      if (!task_) {
        Answer(event, {kNoTask});
        break;
      }
      event.cv = task_->cv;
      event.value = task_->value;
      event.text = task_->kind;
      task_.reset();
      result_ = {kTaskEnded};
      Answer(event, {kOk});
      break;
    case kXEvtPT: {
      event.task = "result";
      if (result_.empty()) {
        Answer(event, {kNoResultYet});
        break;
      }
      std::vector<uint8_t> answer{uint8_t(result_.size())};
      answer.insert(answer.end(), result_.begin(), result_.end());
      result_.clear();
      Answer(event, std::move(answer));
      break;
    }
    case kXPT_PagedRd:
    case kXPT_PagedWr:
    case kXPT_DirectRd:
    case kXPT_DirectWr:
    case kXPT_LongRd:
    case kXPT_LongWr:
      StartTask(command, p, time, event);
      break;
    case kXDCC_PD: {
      event.address = loco;
      event.cv = p[2] | (p[3] << 8);
      event.value = p[4];
      if (!ValidLoco(loco) || !ValidCv(event.cv)) {
        Answer(event, {kBadParameter});
        break;
      }
      if (faults_.ptBusy) {
        faults_.ptBusy = false;
        Answer(event, {kBusy});
        break;
      }
      mainCvs_[loco][event.cv] = event.value;
      Answer(event, {kOk});
      break;
    }
    case kXEvent: {
      // Each byte's top bit announces the next byte.
      const uint8_t third = result_.empty() ? 0 : kResultFlag;
      const uint8_t second = uint8_t((statusEvent_ ? kStatusFlag : 0) | (third ? kMoreFlags : 0));
      uint8_t flags = uint8_t((changedLocos_.empty() ? 0 : kLocoFlag) | (changedModules_.empty() ? 0 : kContactFlag) |
                              (powerOffEvent_ ? kPowerOffFlag : 0) | (turnoutEvents_.empty() ? 0 : kTurnoutFlag));
      // Power and status are told once; the lists and a result stay until they are read.
      powerOffEvent_ = false;
      statusEvent_ = false;
      if (third) {
        Answer(event, {uint8_t(flags | kMoreFlags), second, third});
      } else if (second) {
        Answer(event, {uint8_t(flags | kMoreFlags), second});
      } else {
        Answer(event, {flags});
      }
      break;
    }
    case kXEvtLok: {
      std::vector<uint8_t> answer;
      const std::size_t count = std::min(changedLocos_.size(), kMaxLocoEvents);
      for (std::size_t i = 0; i < count; ++i) {
        const int address = changedLocos_[i];
        const BoxLoco& s = locos_[address];
        answer.push_back(uint8_t(s.speed));
        answer.push_back(Bits(s.f, 1, 8));
        answer.push_back(uint8_t(address & 0xFF));
        answer.push_back(uint8_t((s.forward ? 0x80 : 0) | (s.light ? 0x40 : 0) | ((address >> 8) & 0x3F)));
        answer.push_back(uint8_t(s.speed));
        event.addresses.push_back(address);
      }
      answer.push_back(kEndOfLocoEvents);
      changedLocos_.erase(changedLocos_.begin(), changedLocos_.begin() + std::ptrdiff_t(count));
      Answer(event, std::move(answer));
      break;
    }
    case kXEvtTrn: {
      std::vector<uint8_t> answer{uint8_t(turnoutEvents_.size())};
      for (const auto& [address, green] : turnoutEvents_) {
        answer.push_back(uint8_t(address & 0xFF));
        answer.push_back(uint8_t((green ? kGreen : 0) | kCoilOn | ((address >> 8) & kTopAddressBits)));
        event.addresses.push_back(address);
      }
      turnoutEvents_.clear();
      Answer(event, std::move(answer));
      break;
    }
    case kXTrnt: {
      const int address = p[0] | ((p[1] & kTopAddressBits) << 8);
      event.address = address;
      event.green = (p[1] & kGreen) != 0;
      event.coil = (p[1] & kCoilOn) != 0;
      if (!ValidTurnout(address)) {
        Answer(event, {kBadParameter});
        break;
      }
      if (p[1] & kNoCommand) {
        // Only the reservation bit is set; nothing reaches the turnout.
        Answer(event, {kOk});
        break;
      }
      if (!power_) {
        Answer(event, {kPowerOff});
        break;
      }
      if (faults_.turnoutQueue == BoxFaults::TurnoutQueue::Full) {
        Answer(event, {kTurnoutQueueFull});
        break;
      }
      Answer(event, {faults_.turnoutQueue == BoxFaults::TurnoutQueue::AlmostFull ? kTurnoutQueueAlmostFull : kOk});
      if (event.coil) {
        turnouts_[address] = event.green;
        events.push_back(std::move(event));
        CoilOn(address, p[1] & kGreen, time, events);
        return;
      }
      event.addresses = CoilsOff(address);
      break;
    }
    case kXTrntSts: {
      const int address = p[0] | (p[1] << 8);
      event.address = address;
      if (!ValidTurnout(address)) {
        Answer(event, {kBadParameter});
        break;
      }
      // A turnout never switched reads closed; bit 0: a DCC turnout.
      const auto it = turnouts_.find(address);
      const bool green = it == turnouts_.end() || it->second;
      Answer(event, {kOk, uint8_t((green ? 0x04 : 0) | 0x01)});
      break;
    }
    case kXTrntGrp: {
      const int group = p[0];
      if (group < 1 || group > 255) {
        Answer(event, {kBadParameter});
        break;
      }
      uint8_t colours = 0;
      for (int k = 0; k < 8; ++k) {
        const auto it = turnouts_.find((group - 1) * 8 + k + 1);
        if (it == turnouts_.end() || it->second) colours |= uint8_t(1 << k);
      }
      Answer(event, {kOk, colours, 0});
      break;
    }
    case kXP50Len1:
    case kXP50Len2: {
      // A P50 command inside P50X, for a box in P50X-only mode: no answer
      // of its own; the P50 command is reported as such.
      FeedP50(p[0], time, events);
      if (command == kXP50Len2) FeedP50(p[1], time, events);
      pending_.clear();
      return;
    }
    default:
      Answer(event, {kNotImplemented});
      break;
  }
  events.push_back(std::move(event));
  pending_.clear();
}

void P50XBox::ExecuteText(double time, std::vector<BoxEvent>& events) {
  reading_ = Reading::Idle;
  std::vector<uint8_t> bytes = pending_;
  bytes.push_back(kCarriageReturn);
  BoxEvent event = Begin(EventKind::Text, time, std::move(bytes));
  event.text.assign(pending_.begin() + std::ptrdiff_t(bodyAt_), pending_.end());
  const std::string command = Lower(event.text);
  std::string answer;
  if (textLength_ > kMaxText) {
    answer = "Unknown command";
  } else if (command.empty()) {
    answer = "";
  } else if (command == "zza1") {
    mode_ = StationMode::P50XOnly;
    answer = "P50X only";
  } else if (command == "zza0") {
    mode_ = StationMode::Mixed;
    answer = "P50 and P50X";
  } else if (command[0] == 'b') {
    // The box changes its rate after the answer; the program follows.
    const auto baud = Number(command.substr(1), 1, 1000000);
    if (baud && std::find(std::begin(kBauds), std::end(kBauds), uint32_t(*baud)) != std::end(kBauds)) {
      baud_ = uint32_t(*baud);
      answer = std::to_string(*baud) + " baud";
    } else {
      answer = "Bad baud rate";
    }
  } else {
    answer = "Unknown command";
  }
  Answer(event, Text(answer.empty() ? "]" : answer + "\r]"));
  events.push_back(std::move(event));
  pending_.clear();
}

void P50XBox::DropPending(HalfReason reason, double time, std::vector<BoxEvent>& events) {
  if (reading_ == Reading::Idle) return;
  BoxEvent event = Begin(EventKind::XHalf, time, pending_);
  event.reason = reason;
  event.text = reading_ == Reading::LeadIn ? "lead_in" : reading_ == Reading::Text ? "text" : "command";
  reading_ = Reading::Idle;
  pending_.clear();
  events.push_back(std::move(event));
}

void P50XBox::SetLine(const PortSettings& line, double time, std::vector<BoxEvent>& events) {
  if (line == line_) return;
  line_ = line;
  std::vector<BoxEvent> p50;
  p50_.SetLine(line, time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
}

void P50XBox::ReportLine(double time, std::vector<BoxEvent>& events) {
  std::vector<BoxEvent> p50;
  p50_.ReportLine(time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
}

void P50XBox::PortOpened(double time, std::vector<BoxEvent>& events) {
  std::vector<BoxEvent> p50;
  p50_.PortOpened(time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
}

void P50XBox::PortClosed(double time, std::vector<BoxEvent>& events) {
  Expire(time, events);
  DropPending(HalfReason::Closed, time, events);
  std::vector<BoxEvent> p50;
  p50_.PortClosed(time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
}

void P50XBox::Finish(double time, std::vector<BoxEvent>& events) {
  Expire(time, events);
  DropPending(HalfReason::End, time, events);
  std::vector<BoxEvent> p50;
  p50_.Finish(time, p50);
  for (BoxEvent& e : p50) FoldP50(std::move(e), events);
  for (const auto& [key, coil] : coils_) {
    BoxEvent warning = Begin(EventKind::CoilWarning, time, {});
    warning.offLine = false;
    warning.text = "on_at_end";
    warning.addresses = {key.first};
    warning.green = key.second;
    warning.duration = time - coil.since;
    events.push_back(std::move(warning));
  }
}

std::optional<std::string> P50XBox::Operate(const std::string& line, double time,
                                                 std::vector<BoxEvent>& events) {
  if (line.size() > kMaxOperatorLine) return "longer than " + std::to_string(kMaxOperatorLine) + " characters";
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::string("a control character in the line");
    if (static_cast<unsigned char>(c) >= 0x7F) return std::string("a character that is not plain ASCII");
  }
  std::vector<std::string> words;
  std::string word;
  for (const char c : Lower(line) + ' ') {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.empty()) return std::string("an empty line");

  BoxEvent event = Begin(EventKind::Operator, time, {});
  event.offLine = false;
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  event.text = joined;

  const std::string& what = words[0];
  if (what == "loco") {
    if (auto error = OperateLoco(words, event)) return error;
  } else if (what == "power") {
    const auto on = words.size() == 2 ? OnOff(words[1]) : std::nullopt;
    if (!on) return std::string("expected 'power on' or 'power off'");
    power_ = *on;
    halted_ = false;
    if (!*on) powerOffEvent_ = true;
    statusEvent_ = true;
    event.power = *on;
  } else if (what == "halt") {
    if (words.size() != 1) return std::string("'halt' takes nothing after it");
    power_ = true;
    halted_ = true;
    statusEvent_ = true;
    event.power = true;
  } else if (what == "turnout") {
    const auto address = words.size() == 3 ? Number(words[1], 1, kMaxTurnoutAddress) : std::nullopt;
    if (!address) return std::string("expected 'turnout N thrown' or 'turnout N closed', N 1-2047");
    if (words[2] != "thrown" && words[2] != "closed") return "unknown position '" + words[2] + "' (thrown or closed)";
    event.address = *address;
    event.green = words[2] == "closed";
    turnouts_[*address] = event.green;
    turnoutEvents_.emplace_back(*address, event.green);
    if (turnoutEvents_.size() > kMaxTurnoutEvents) turnoutEvents_.pop_front();
  } else if (what == "contact") {
    if (auto error = OperateContact(words, event)) return error;
  } else if (what == "pt") {
    if (auto error = OperateProgrammingTrack(words)) return error;
  } else if (what == "mode") {
    if (mode_ == StationMode::P50Only) return std::string("a box set to P50 alone has no other mode");
    if (words.size() != 2 || (words[1] != "mixed" && words[1] != "p50x-only")) {
      return std::string("expected 'mode mixed' or 'mode p50x-only'");
    }
    mode_ = words[1] == "mixed" ? StationMode::Mixed : StationMode::P50XOnly;
  } else if (what == "fault") {
    if (auto error = OperateFault(words)) return error;
  } else {
    return "unknown word '" + what + "' (loco, power, halt, turnout, contact, pt, mode or fault)";
  }
  events.push_back(std::move(event));
  return std::nullopt;
}

std::optional<std::string> P50XBox::OperateLoco(const std::vector<std::string>& words, BoxEvent& event) {
  const auto address = words.size() >= 3 ? Number(words[1], 1, kMaxLocoAddress) : std::nullopt;
  if (!address) return std::string("expected 'loco N ...', N 1-9999");
  const std::string& what = words[2];
  const std::size_t arguments = words.size() - 3;
  const auto it = locos_.find(*address);
  BoxLoco state = it == locos_.end() ? BoxLoco{} : it->second;
  if (what == "speed") {
    const auto speed = arguments == 1 ? Number(words[3], 0, 127) : std::nullopt;
    if (!speed) return std::string("expected 'loco N speed S', S 0-127");
    event.emergency = *speed == 1;
    state.speed = *speed == 1 ? 0 : *speed;
  } else if (what == "stop" && arguments == 0) {
    state.speed = 0;
  } else if ((what == "forward" || what == "backward" || what == "reverse") && arguments == 0) {
    const bool forward = what == "reverse" ? !state.forward : what == "forward";
    // A decoder told to change its direction stops first.
    if (forward != state.forward) state.speed = 0;
    state.forward = forward;
  } else if (what == "light") {
    const auto on = arguments == 1 ? OnOff(words[3]) : std::nullopt;
    if (!on) return std::string("expected 'loco N light on' or 'loco N light off'");
    state.light = *on;
  } else if (what.size() >= 2 && what[0] == 'f' && Number(what.substr(1), 1, 28)) {
    const int k = *Number(what.substr(1), 1, 28);
    const auto on = arguments == 1 ? OnOff(words[3]) : std::nullopt;
    if (!on) return "expected 'loco N " + what + " on' or 'loco N " + what + " off'";
    if (state.f[std::size_t(k - 1)] != *on) event.changed.push_back(k);
    state.f[std::size_t(k - 1)] = *on;
  } else {
    return "unknown word '" + what + "' after 'loco N' (speed S, stop, forward, backward, reverse, light on|off, f1-f28 on|off)";
  }
  locos_[*address] = state;
  NoteLocoChange(*address);
  event.address = *address;
  event.state = state;
  return std::nullopt;
}

std::optional<std::string> P50XBox::OperateFault(const std::vector<std::string>& words) {
  const std::string what = words.size() >= 2 ? words[1] : "";
  if (what == "none" && words.size() == 2) {
    faults_ = BoxFaults{};
    return std::nullopt;
  }
  if (what == "cut-answer" && words.size() == 2) {
    faults_.cutNextAnswer = true;
    return std::nullopt;
  }
  if (what == "turnout-queue") {
    const std::string how = words.size() == 3 ? words[2] : "";
    if (how == "free") faults_.turnoutQueue = BoxFaults::TurnoutQueue::Free;
    else if (how == "almost-full") faults_.turnoutQueue = BoxFaults::TurnoutQueue::AlmostFull;
    else if (how == "full") faults_.turnoutQueue = BoxFaults::TurnoutQueue::Full;
    else return std::string("expected 'fault turnout-queue almost-full', 'full' or 'free'");
    return std::nullopt;
  }
  if (what == "busy") {
    const auto address = words.size() == 4 ? Number(words[2], 1, kMaxLocoAddress) : std::nullopt;
    const auto on = words.size() == 4 ? OnOff(words[3]) : std::nullopt;
    if (!address || !on) return std::string("expected 'fault busy N on' or 'fault busy N off', N 1-9999");
    if (*on) {
      faults_.busy.insert(*address);
    } else {
      faults_.busy.erase(*address);
    }
    return std::nullopt;
  }
  bool* flag = what == "no-answer"        ? &faults_.noAnswer
               : what == "old-firmware"   ? &faults_.oldFirmware
               : what == "power-refused"  ? &faults_.powerRefused
               : what == "loco-memory-full" ? &faults_.locoMemoryFull
                                          : nullptr;
  if (!flag) {
    return "unknown fault '" + what +
           "' (no-answer, cut-answer, busy, old-firmware, power-refused, turnout-queue, loco-memory-full or none)";
  }
  const auto on = words.size() == 3 ? OnOff(words[2]) : std::nullopt;
  if (!on) return "expected 'fault " + what + " on' or 'fault " + what + " off'";
  *flag = *on;
  return std::nullopt;
}

}  // namespace ferrox::sim

namespace ferrox::sim {

std::optional<std::string> P50XBox::OperateContact(const std::vector<std::string>& words, BoxEvent& event) {
  const std::string where = words.size() == 3 ? words[1] : "";
  const std::size_t dot = where.find('.');
  const auto module = dot == std::string::npos ? std::nullopt : Number(where.substr(0, dot), 1, kMaxModule);
  const auto contact = dot == std::string::npos ? std::nullopt : Number(where.substr(dot + 1), 1, 16);
  const auto on = words.size() == 3 ? OnOff(words[2]) : std::nullopt;
  if (!module || !contact || !on) {
    return std::string("expected 'contact M.C on' or 'contact M.C off', M 1-128, C 1-16 (e.g. contact 2.5 on)");
  }
  const uint16_t bit = uint16_t(0x8000 >> (*contact - 1));
  uint16_t& bits = contacts_[*module];
  const uint16_t before = bits;
  const bool turnOn = on.value_or(false);
  bits = turnOn ? uint16_t(bits | bit) : uint16_t(bits & ~bit);
  // Only a change reaches the list; a contact already so stays quiet.
  if (bits != before) NoteContactChange(*module);
  event.address = *module;
  event.contact = *contact;
  event.contactOn = turnOn;
  return std::nullopt;
}

std::optional<std::string> P50XBox::OperateProgrammingTrack(const std::vector<std::string>& words) {
  const std::string what = words.size() == 2 ? words[1] : "";
  if (what == "decoder") faults_.track = BoxFaults::Track::Decoder;
  else if (what == "no-decoder") faults_.track = BoxFaults::Track::NoDecoder;
  else if (what == "short") faults_.track = BoxFaults::Track::Short;
  else if (what == "no-ack") faults_.track = BoxFaults::Track::NoAck;
  else if (what == "busy") faults_.ptBusy = true;
  else return std::string("expected 'pt decoder', 'pt no-decoder', 'pt short', 'pt no-ack' or 'pt busy'");
  return std::nullopt;
}

}  // namespace ferrox::sim
