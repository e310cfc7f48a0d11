#include "station/p50x/p50x_station.h"

#include <algorithm>
#include <array>
#include <utility>

#include "language/translate.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"

namespace ferrox {
namespace {

using namespace p50x;

// The LocoField bits of Fk for k = first..last.
constexpr uint32_t FFields(int first, int last) {
  uint32_t fields = 0;
  for (int k = first; k <= last; ++k) fields |= FField(k);
  return fields;
}

constexpr uint32_t kLokFields = kSpeedField | kDirectionField | kLightField | FFields(1, 4);

std::string Number(int n) { return std::to_string(n); }

}  // namespace

namespace {

// Hears nothing: the listener while none is set.
class NoListener final : public StationListener {
 public:
  void LocoReported(int, const LocoDrive&) override {}
  void PowerReported(bool) override {}
  void LocoRefused(int, const std::string&) override {}
  void StationNotice(const std::string&) override {}
};

NoListener noListener;

}  // namespace

P50xStation::P50xStation(SerialLink& link, StationClock clock) : link_(link), clock_(std::move(clock)) {
  listener_ = &noListener;
}

void P50xStation::SetListener(StationListener* listener) { listener_ = listener ? listener : &noListener; }

void P50xStation::Stop() {
  phase_ = Phase::Idle;
  queue_.clear();
  inFlight_.reset();
  received_.clear();
  resync_ = outage_ = false;
  resultRead_ = false;
  startDone_ = nullptr;
}

StationCapabilities P50xStation::Capabilities() const {
  return {kMaxLocoAddress, kMaxFineSpeed, maxFunction_, true};
}

P50xStation::Job P50xStation::MakeJob(JobKind kind, int address, bool on) {
  Job job;
  job.kind = kind;
  job.address = address;
  job.on = on;
  return job;
}

bool P50xStation::Replaceable(JobKind kind) {
  switch (kind) {
    case JobKind::kLok:
    case JobKind::kFunc:
    case JobKind::kFuncX:
    case JobKind::kFunc34:
    case JobKind::kQuery:
    case JobKind::kFunctionQuery:
      return true;
    default:
      return false;
  }
}

// A turnout command goes early: the one that switches a coil off must not
// wait behind a row of locomotive commands.
bool P50xStation::Urgent(JobKind kind) {
  return kind == JobKind::kEmergencyStop || kind == JobKind::kPower || kind == JobKind::kTurnout;
}

LocoDrive& P50xStation::Latest(int address) { return latest_[address]; }

// The station's own questions to the box, which nobody waits for.
bool P50xStation::Asking(JobKind kind) {
  return kind == JobKind::kPoll || kind == JobKind::kResync || kind == JobKind::kTurnoutStatus ||
         kind == JobKind::kReportContacts || kind == JobKind::kProgrammingResult;
}

bool P50xStation::CommandsPending() const {
  if (std::any_of(queue_.begin(), queue_.end(), [](const Job& job) { return !Asking(job.kind); })) return true;
  return inFlight_ && !Asking(inFlight_->kind);
}

bool P50xStation::UrgentPending() const {
  if (inFlight_ && Urgent(inFlight_->kind)) return true;
  return std::any_of(queue_.begin(), queue_.end(), [](const Job& job) { return Urgent(job.kind); });
}

// ---- Turnouts ----

bool P50xStation::SendTurnout(std::span<const uint8_t> command) {
  if (phase_ != Phase::Running || command.empty() || command.front() != kTurnout) return false;
  Job job = MakeJob(JobKind::kTurnout);
  job.command.assign(command.begin(), command.end());
  Enqueue(std::move(job));
  return true;
}

void P50xStation::ReadTurnouts(std::span<const int> addresses) {
  for (int address : addresses)
    if (address >= 1 && address <= 2047 &&
        std::find(turnoutReads_.begin(), turnoutReads_.end(), address) == turnoutReads_.end())
      turnoutReads_.push_back(address);
  SendNext();
}

void P50xStation::HandleTurnoutStatus(const Job& job, const std::vector<uint8_t>& answer) {
  if (answer.front() != kOk || answer.size() < 2) {
    Complain(Fill(Tr("The command station answered %1 when asked about turnout %2."),
                  {AnswerByte(answer.front()), Number(job.address)}));
    return;
  }
  if (turnouts_) turnouts_->TurnoutReported(job.address, TurnoutStatusThrown(answer[1]));
}

// ---- Feedback contacts and programming ----

void P50xStation::SetContactListener(ContactListener* listener) {
  const bool asked = contacts_ != nullptr;
  contacts_ = listener;
  if (listener && !asked && phase_ == Phase::Running) Enqueue(MakeJob(JobKind::kReportContacts));
}

bool P50xStation::SendProgramming(std::span<const uint8_t> command) {
  if (phase_ != Phase::Running || command.empty()) return false;
  switch (command.front()) {
    case kPtOn: case kPtOff: case kPtPagedRead: case kPtPagedWrite: case kPtRead: case kPtWrite:
    case kPtReadLongAddress: case kPtWriteLongAddress: case kPtEnd: case kMainWrite: case kStatus:
      break;
    default:
      return false;
  }
  Job job = MakeJob(JobKind::kProgramming);
  job.command.assign(command.begin(), command.end());
  Enqueue(std::move(job));
  return true;
}

void P50xStation::ReadProgrammingResult() {
  if (phase_ != Phase::Running) return;
  resultRead_ = true;
  SendNext();
}

// ---- Commands from the railway ----

void P50xStation::SendLoco(int address, const LocoDrive& drive, uint32_t fields) {
  if (address < 1 || address > kMaxLocoAddress) return;
  LocoDrive& latest = Latest(address);
  latest = drive;
  // A direction change stops the locomotive, as P50's reverse does.
  if (fields & kDirectionField) latest.speed = 0;
  if (fields & kLokFields) Enqueue(MakeJob(JobKind::kLok, address));
  if (fields & FFields(5, 8)) Enqueue(MakeJob(JobKind::kFunc, address));
  if (fields & FFields(9, 16)) Enqueue(MakeJob(JobKind::kFuncX, address));
  if ((fields & FFields(17, 28)) && maxFunction_ >= 28) Enqueue(MakeJob(JobKind::kFunc34, address));
}

void P50xStation::EmergencyStop(int address, const LocoDrive& drive) {
  if (address < 1 || address > kMaxLocoAddress) return;
  LocoDrive& latest = Latest(address);
  latest = drive;
  latest.speed = 0;
  std::erase_if(queue_, [address](const Job& job) {
    return (job.kind == JobKind::kLok || job.kind == JobKind::kEmergencyStop) && job.address == address;
  });
  Enqueue(MakeJob(JobKind::kEmergencyStop, address));
}

void P50xStation::SendPower(bool on) {
  Enqueue(MakeJob(JobKind::kPower, 0, on));
}

void P50xStation::QueryLoco(int address) {
  if (address < 1 || address > kMaxLocoAddress) return;
  Enqueue(MakeJob(JobKind::kQuery, address));
}

// ---- The queue ----

void P50xStation::Enqueue(Job job) {
  if (Replaceable(job.kind)) {
    // The waiting command is built from the newest state when it goes out:
    // it already carries what this one would.
    const bool waiting = std::any_of(queue_.begin(), queue_.end(), [&job](const Job& other) {
      return other.kind == job.kind && other.address == job.address;
    });
    if (waiting) return;
  }
  if (Urgent(job.kind)) {
    const auto firstOrdinary =
        std::find_if(queue_.begin(), queue_.end(), [](const Job& other) { return !Urgent(other.kind); });
    queue_.insert(firstOrdinary, std::move(job));
  } else {
    queue_.push_back(std::move(job));
  }
  if (queue_.size() > kQueueLimit) {
    const auto oldest =
        std::find_if(queue_.begin(), queue_.end(), [](const Job& other) { return Replaceable(other.kind); });
    if (oldest != queue_.end()) {
      queue_.erase(oldest);
      Complain(Tr("Commands come faster than the command station takes them: older ones were dropped."));
    }
  }
  SendNext();
}

void P50xStation::SendNext() {
  if (handling_ || inFlight_ || phase_ != Phase::Running || Now() < restUntil_) return;
  if (resync_) {
    Send(MakeJob(JobKind::kResync));
    return;
  }
  if (!queue_.empty()) {
    Job job = std::move(queue_.front());
    queue_.pop_front();
    Send(std::move(job));
    return;
  }
  if (Now() >= nextPoll_) {
    lastPoll_ = Now();
    nextPoll_ = Now() + kPollInterval;
    Send(MakeJob(JobKind::kPoll));
    return;
  }
  // Between the polls: a long list of turnouts to read must not hold back
  // what the box reports.
  if (resultRead_) {
    resultRead_ = false;
    Send(MakeJob(JobKind::kProgrammingResult));
    return;
  }
  if (!turnoutReads_.empty()) {
    const int address = turnoutReads_.front();
    turnoutReads_.pop_front();
    Send(MakeJob(JobKind::kTurnoutStatus, address));
  }
}

std::vector<uint8_t> P50xStation::CommandOf(const Job& job) const {
  const auto latest = latest_.find(job.address);
  const LocoDrive drive = latest == latest_.end() ? LocoDrive{} : latest->second;
  switch (job.kind) {
    case JobKind::kLok: return LokCommand(job.address, WireOfFine(drive.speed), drive);
    case JobKind::kEmergencyStop: return LokCommand(job.address, kWireEmergencyStop, drive);
    case JobKind::kFunc: return FuncCommand(job.address, drive);
    case JobKind::kFuncX: return FuncXCommand(job.address, drive);
    case JobKind::kFunc34: return Func34Command(job.address, drive);
    case JobKind::kQuery:
    case JobKind::kFunctionQuery: {
      constexpr std::array<Command, 4> kSteps = {kLokStatus, kFuncStatus, kFuncXStatus, kFunc34Status};
      return QueryCommand(kSteps[std::size_t(job.step)], job.address);
    }
    case JobKind::kPower: return PlainCommand(job.on ? kPowerOn : kPowerOff);
    case JobKind::kPoll: {
      constexpr std::array<Command, 6> kSteps = {kEvent, kEventLoks, kStatus, kEventTurnouts, kEventSensors,
                                                 kEventPt};
      return PlainCommand(kSteps[std::size_t(job.step)]);
    }
    case JobKind::kTurnout:
    case JobKind::kProgramming:
      return job.command;
    case JobKind::kReportContacts: return PlainCommand(kSensorsReportAll);
    case JobKind::kProgrammingResult: return PlainCommand(kEventPt);
    case JobKind::kTurnoutStatus: return TurnoutStatusCommand(job.address);
    case JobKind::kStartStatus: return PlainCommand(kStatus);
    case JobKind::kProbeLeadIn:
    case JobKind::kProbeBare:
    case JobKind::kResync:
      return PlainCommand(kNop);
  }
  return {};
}

void P50xStation::Send(Job job) {
  const std::vector<uint8_t> command = CommandOf(job);
  const bool leadIn = job.kind == JobKind::kProbeLeadIn || (job.kind != JobKind::kProbeBare && leadIn_);
  inFlightCommand_ = command.front();
  inFlight_ = std::move(job);
  received_.clear();
  sentAt_ = lastByteAt_ = Now();
  // A command the link cannot take now is not on the line: it is lost when
  // its answer does not come, as one the box did not hear.
  link_.Send(Framed(command, leadIn));
}

void P50xStation::Drain() {
  std::array<uint8_t, 256> scratch;
  for (int reads = 0; reads < 64; ++reads) {
    if (link_.Read(scratch).status != ReadResult::kTaken) break;
  }
}

// ---- The line ----

void P50xStation::OnReadable() {
  std::array<uint8_t, 256> chunk;
  bool any = false;
  // Bounded: a line that never stops delivering cannot hold the thread.
  for (int reads = 0; reads < 64; ++reads) {
    const ReadResult result = link_.Read(chunk);
    if (result.status != ReadResult::kTaken || result.taken == 0) break;
    any = true;
    // Bytes nothing asked for (a late answer to a lost command) are dropped.
    if (inFlight_)
      received_.insert(received_.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(result.taken));
    // A read that filled less than the chunk took all the driver had: a
    // further one would find nothing, one system call more for every
    // answer. Bytes that come meanwhile make the port readable again.
    if (result.taken < chunk.size()) break;
  }
  if (!any || !inFlight_) return;
  lastByteAt_ = Now();

  if (inFlight_->kind == JobKind::kProbeBare) {
    // A box that takes P50 answers the bare byte with two sensor bytes; one
    // that takes only P50X with a single 0x00, so one byte alone must wait.
    if (received_.size() >= 2) ProbeBareSettled();
    return;
  }
  if (received_.size() > kMaxAnswer) {
    received_.clear();
    Lost();
    return;
  }
  if (AnswerLength(inFlightCommand_, received_) <= received_.size()) AnswerComplete();
}

void P50xStation::Tick() {
  // On a loaded machine this timer may run before the port's readable
  // event: an answer that is there already counts, before anything is
  // counted lost.
  if (inFlight_) OnReadable();
  const auto now = Now();
  if (inFlight_) {
    if (inFlight_->kind == JobKind::kProbeBare && !received_.empty()) {
      if (now >= lastByteAt_ + kProbeSettle) ProbeBareSettled();
      return;
    }
    if (now >= std::max(sentAt_, lastByteAt_) + kAnswerTimeout) Lost();
    return;
  }
  SendNext();
}

std::optional<std::chrono::milliseconds> P50xStation::NextDeadline() const {
  if (inFlight_) {
    if (inFlight_->kind == JobKind::kProbeBare && !received_.empty()) return lastByteAt_ + kProbeSettle;
    return std::max(sentAt_, lastByteAt_) + kAnswerTimeout;
  }
  if (phase_ != Phase::Running) return std::nullopt;
  if (resync_ || !queue_.empty() || !turnoutReads_.empty() || resultRead_) return std::max(Now(), restUntil_);
  return std::max(nextPoll_, restUntil_);
}

void P50xStation::AnswerComplete() {
  Job job = std::move(*inFlight_);
  inFlight_.reset();
  // Anything past the answer belongs to nothing that was asked.
  const std::size_t length = AnswerLength(inFlightCommand_, received_);
  std::vector<uint8_t> answer(received_.begin(), received_.begin() + std::ptrdiff_t(length));
  received_.clear();

  if (phase_ == Phase::Starting) {
    HandleStartAnswer(job, answer);
    return;
  }
  if (job.kind == JobKind::kLok || job.kind == JobKind::kFunc || job.kind == JobKind::kFuncX ||
      job.kind == JobKind::kFunc34)
    nextPoll_ = std::max(nextPoll_, std::min(Now() + kPollQuiet, lastPoll_ + kPollLongest));
  handling_ = true;
  const bool more = Handle(job, answer);
  handling_ = false;
  if (more && phase_ == Phase::Running) {
    Send(std::move(job));
    return;
  }
  SendNext();
}

void P50xStation::Lost() {
  Job job = std::move(*inFlight_);
  inFlight_.reset();
  received_.clear();
  Drain();

  if (phase_ == Phase::Starting) {
    if (job.kind == JobKind::kProbeLeadIn) {
      StartStep(JobKind::kProbeBare);
    } else if (job.kind == JobKind::kProbeBare) {
      StartFailed(Fill(Tr("The command station does not answer at %1 baud. Check that the baud rate matches "
                          "the box's interface setting, that the cable carries the box's answers to the "
                          "computer (its receive wire), and that P50X is switched on in the box's interface "
                          "settings."),
                       {std::to_string(link_.BaudRate())}));
    } else {
      StartFailed(Tr("The command station stopped answering while Ferrox started."));
    }
    return;
  }
  resync_ = true;
  // The lost command goes again once the box answers; a poll simply comes
  // round again.
  if (job.kind == JobKind::kProgrammingResult)
    resultRead_ = true;
  else if (job.kind != JobKind::kPoll && job.kind != JobKind::kResync)
    Requeue(std::move(job));
  if (!outage_) {
    outage_ = true;
    // Told with the no-op already due: a command queued from the notice
    // waits behind it.
    handling_ = true;
    listener_->StationNotice(Fill(Tr("The command station does not answer (nothing within %1 ms); Ferrox keeps trying."),
                                  {std::to_string(kAnswerTimeout.count())}));
    handling_ = false;
  }
  SendNext();
}

void P50xStation::Requeue(Job job) {
  if (Replaceable(job.kind) && std::any_of(queue_.begin(), queue_.end(), [&job](const Job& other) {
        return other.kind == job.kind && other.address == job.address;
      })) {
    return;
  }
  const auto at = Urgent(job.kind) ? queue_.begin()
                                   : std::find_if(queue_.begin(), queue_.end(),
                                                  [](const Job& other) { return !Urgent(other.kind); });
  queue_.insert(at, std::move(job));
}

// ---- Answers ----

bool P50xStation::Handle(Job& job, const std::vector<uint8_t>& answer) {
  const uint8_t code = answer.front();
  switch (job.kind) {
    case JobKind::kResync:
      Drain();
      if (code != kOk) return false;  // still out of step: another no-op follows
      resync_ = false;
      if (outage_) {
        outage_ = false;
        listener_->StationNotice(Tr("The command station answers again."));
      }
      return false;
    case JobKind::kLok:
    case JobKind::kEmergencyStop:
    case JobKind::kFunc:
    case JobKind::kFuncX:
    case JobKind::kFunc34:
      return HandleLocoAnswer(job, code);
    case JobKind::kQuery:
    case JobKind::kFunctionQuery:
      return HandleQueryAnswer(job, answer);
    case JobKind::kPower:
      if (code == kOk) {
        complaints_.clear();
        listener_->PowerReported(job.on);
      } else if (code == kPowerRefused) {
        Complain(Tr("The command station did not switch track power on (overheated, or a short circuit)."));
        listener_->PowerReported(false);
      } else {
        Complain(Fill(job.on ? Tr("The command station answered %1 to track power on.")
                             : Tr("The command station answered %1 to track power off."),
                      {AnswerByte(code)}));
      }
      return false;
    case JobKind::kPoll:
      return HandlePollAnswer(job, answer);
    case JobKind::kTurnout:
      if (turnouts_) turnouts_->TurnoutAnswered(code);
      return false;
    case JobKind::kTurnoutStatus:
      HandleTurnoutStatus(job, answer);
      return false;
    case JobKind::kReportContacts:
      if (code != kOk)
        Complain(Fill(Tr("The command station answered %1 when asked for its contacts."), {AnswerByte(code)}));
      return false;
    case JobKind::kProgramming:
      if (job.command.front() == kStatus) listener_->PowerReported(DecodeStatus(code).powerOn);
      if (programming_) programming_->ProgrammingAnswered(job.command.front(), code);
      return false;
    case JobKind::kProgrammingResult:
      if (programming_) programming_->ProgrammingResultRead(DecodeProgrammingResult(answer));
      return false;
    default:
      return false;
  }
}

bool P50xStation::HandleLocoAnswer(Job& job, uint8_t code) {
  switch (code) {
    case kOk:
    case kLokHalted:
    case kLokPowerOff:
      complaints_.clear();
      listener_->LocoAccepted(job.address);
      return false;
    case kLokBusy:
      listener_->LocoRefused(job.address, Fill(Tr("another device holds locomotive %1"), {Number(job.address)}));
      return false;
    case kNoLokSpace:
      // The box asks to be tried again later: the line rests a moment and
      // the command goes again, with the newest state.
      Complain(Tr("The command station's buffer for locomotive commands is full: Ferrox tries again."));
      restUntil_ = Now() + kFullBufferRest;
      Requeue(std::move(job));
      return false;
    case kNoSlot:
      Complain(Fill(Tr("The command station's locomotive memory is full: it cannot take locomotive %1."),
                    {Number(job.address)}));
      return false;
    case kBadParameter:
      if (job.kind == JobKind::kFunc34) {
        FunctionsAbove16Refused(job.address);
        return false;
      }
      Complain(Fill(Tr("The command station refused a command for locomotive %1 as a bad parameter."),
                    {Number(job.address)}));
      return false;
    case kBadLokAddress:
      Complain(Fill(Tr("The command station cannot drive locomotive %1 in its decoder format."), {Number(job.address)}));
      return false;
    default:
      if (job.kind == JobKind::kFunc34 && code == kSystemError) {
        FunctionsAbove16Refused(job.address);
        return false;
      }
      Complain(Fill(Tr("The command station answered %1 to a command for locomotive %2."),
                    {AnswerByte(code), Number(job.address)}));
      return false;
  }
}

bool P50xStation::HandleQueryAnswer(Job& job, const std::vector<uint8_t>& answer) {
  const uint8_t code = answer.front();
  if (job.step == 0) {
    if (code == kNoData) {
      // Never driven: the box's own defaults.
      Latest(job.address) = LocoDrive{};
      listener_->LocoReported(job.address, LocoDrive{});
      return false;
    }
    if (code != kOk) {
      Complain(Fill(Tr("The command station answered %1 when asked about locomotive %2."),
                    {AnswerByte(code), Number(job.address)}));
      return false;
    }
    ApplyLokStatus(std::span<const uint8_t, 3>(answer.data() + 1, 3), job.found);
  } else if (code == kOk) {
    if (job.step == 1) ApplyFuncStatus(answer[1], job.found);
    if (job.step == 2) ApplyFuncXStatus(answer[1], job.found);
    if (job.step == 3) ApplyFunc34Status(answer[1], answer[2], job.found);
  } else if (job.step == 3 && (code == kSystemError || code == kBadParameter)) {
    NoFunctionsAbove16();
  }
  // kNoData for the functions: the box has them all off.
  ++job.step;
  if (job.step == 3 && maxFunction_ < 28) job.step = 4;
  if (job.step < 4) return true;
  if (job.kind == JobKind::kFunctionQuery) {
    // Only F9-F28 are this question's: the rest may have changed since.
    LocoDrive& latest = Latest(job.address);
    for (int k = 9; k <= kMaxFunction; ++k) latest.SetF(k, job.found.F(k));
    listener_->LocoReported(job.address, latest);
    return false;
  }
  Latest(job.address) = job.found;
  listener_->LocoReported(job.address, job.found);
  return false;
}

bool P50xStation::HandlePollAnswer(Job& job, const std::vector<uint8_t>& answer) {
  switch (job.step) {
    case 0:
      job.events = DecodeEvents(answer);
      break;
    case 1:
      for (const LokEvent& event : DecodeLokEvents(answer)) {
        if (event.address < 1 || event.address > kMaxLocoAddress) continue;
        LocoDrive& drive = Latest(event.address);
        drive.speed = FineOfWire(event.wireSpeed);
        drive.forward = event.forward;
        drive.SetF(0, event.light);
        ApplyFuncStatus(event.f1to8, drive);
        // F9-F28 are not in the record: they stay as last sent or reported
        // until the box has told them, which it is asked for a locomotive
        // that a view holds.
        listener_->LocoReported(event.address, drive);
        if (listener_->Follows(event.address)) {
          Job functions = MakeJob(JobKind::kFunctionQuery, event.address);
          functions.step = 2;
          Enqueue(std::move(functions));
        }
      }
      break;
    case 2:
      listener_->PowerReported(DecodeStatus(answer.front()).powerOn);
      return false;
    case 3:
      for (const TurnoutEvent& event : DecodeTurnoutEvents(answer))
        if (turnouts_) turnouts_->TurnoutReported(event.address, event.thrown);
      break;
    case 4:
      for (const ContactEvent& event : DecodeContactEvents(answer))
        if (contacts_) contacts_->ContactsReported(event.module, event.contacts);
      break;
    case 5:
      if (programming_) programming_->ProgrammingResultRead(DecodeProgrammingResult(answer));
      break;
    default:
      return false;
  }
  // The poll's commands in order: 0xC8, then as its flags say 0xC9 (step 1),
  // 0xCA (step 3), 0xCB (step 4), 0xCE (step 5) and 0xA2 (step 2, last).
  const auto wanted = [&](int step) {
    const p50x::Events& events = job.events;
    switch (step) {
      case 1: return events.locos;
      case 3: return events.turnouts && turnouts_ != nullptr;
      case 4: return events.contacts && contacts_ != nullptr;
      case 5: return events.ptResult && programming_ != nullptr;
      case 2: return events.powerWentOff || events.statusChanged;
      default: return false;
    }
  };
  constexpr std::array<int, 6> kOrder = {0, 1, 3, 4, 5, 2};
  const auto at = std::find(kOrder.begin(), kOrder.end(), job.step);
  for (auto next = at + 1; at != kOrder.end() && next != kOrder.end(); ++next) {
    if (wanted(*next)) {
      job.step = *next;
      return true;
    }
  }
  return false;
}

void P50xStation::NoFunctionsAbove16() {
  if (maxFunction_ <= 16) return;
  maxFunction_ = 16;
  std::erase_if(queue_, [](const Job& job) { return job.kind == JobKind::kFunc34; });
  listener_->StationNotice(Tr("The command station's firmware has no F17 to F28: they stay off."));
}

void P50xStation::FunctionsAbove16Refused(int address) {
  NoFunctionsAbove16();
  // What was recorded for F17-F28 never reached the decoder: reported off,
  // every view shows them off again.
  LocoDrive& latest = Latest(address);
  for (int k = 17; k <= kMaxFunction; ++k) latest.SetF(k, false);
  listener_->LocoReported(address, latest);
}

void P50xStation::Complain(const std::string& text) {
  if (complaints_.insert(text).second) listener_->StationNotice(text);
}

// ---- Start-up ----

void P50xStation::Start(bool powerOn, StartDone done) {
  queue_.clear();
  inFlight_.reset();
  received_.clear();
  resync_ = outage_ = false;
  restUntil_ = std::chrono::milliseconds{0};
  resultRead_ = false;
  complaints_.clear();
  leadIn_ = true;
  maxFunction_ = kMaxFunction;
  powerOnAtStart_ = powerOn;
  startDone_ = std::move(done);
  phase_ = Phase::Starting;
  StartStep(JobKind::kProbeLeadIn);
}

void P50xStation::StartStep(JobKind kind) {
  // Whatever a box that did not understand left on the line is not an answer.
  Drain();
  Send(MakeJob(kind));
}

void P50xStation::HandleStartAnswer(Job& job, const std::vector<uint8_t>& answer) {
  switch (job.kind) {
    case JobKind::kProbeLeadIn:
      if (answer.front() == kOk) {
        leadIn_ = true;
        StartStep(JobKind::kStartStatus);
      } else {
        StartStep(JobKind::kProbeBare);
      }
      return;
    case JobKind::kStartStatus:
      listener_->PowerReported(DecodeStatus(answer.front()).powerOn);
      if (powerOnAtStart_) {
        Send(MakeJob(JobKind::kPower, 0, true));
        return;
      }
      StartSucceeded();
      return;
    case JobKind::kPower:
      Handle(job, answer);
      StartSucceeded();
      return;
    default:
      return;
  }
}

void P50xStation::ProbeBareSettled() {
  const std::vector<uint8_t> answer = received_;
  inFlight_.reset();
  received_.clear();
  Drain();
  if (answer.size() == 1 && answer.front() == kOk) {
    leadIn_ = false;
    StartStep(JobKind::kStartStatus);
    return;
  }
  StartFailed(
      Tr("The command station answers P50 but not P50X: switch P50X on in its interface settings, or choose "
         "P50 (14 steps)."));
}

void P50xStation::StartSucceeded() {
  phase_ = Phase::Running;
  nextPoll_ = Now() + kPollInterval;
  if (contacts_) queue_.push_back(MakeJob(JobKind::kReportContacts));
  StartDone done = std::move(startDone_);
  startDone_ = nullptr;
  SendNext();
  if (done) done({true, {}});
}

void P50xStation::StartFailed(const std::string& message) {
  phase_ = Phase::Failed;
  inFlight_.reset();
  queue_.clear();
  link_.Close();
  StartDone done = std::move(startDone_);
  startDone_ = nullptr;
  if (done) done({false, message});
}

}  // namespace ferrox
