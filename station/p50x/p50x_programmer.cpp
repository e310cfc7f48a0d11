#include "station/p50x/p50x_programmer.h"

#include "language/translate.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ferrox {
namespace {

using namespace p50x;
using Kind = ProgrammingTask::Kind;

bool InRange(const ProgrammingTask& task) {
  const bool longAddress = task.kind == Kind::kReadLongAddress || task.kind == Kind::kWriteLongAddress;
  if (!longAddress && !IsCv(task.cv)) return false;
  if (task.kind == Kind::kWriteLongAddress) return task.value >= 1 && task.value <= kMaxLongAddress;
  if (task.Writes() && (task.value < 0 || task.value > 255)) return false;
  if (task.OnTheMain() && (task.address < 1 || task.address > kMaxLocoAddress)) return false;
  return true;
}

std::vector<uint8_t> CommandOf(const ProgrammingTask& task) {
  switch (task.kind) {
    case Kind::kRead: return PtReadCommand(task.cv);
    case Kind::kWrite: return PtWriteCommand(task.cv, task.value);
    case Kind::kPagedRead: return PtPagedReadCommand(task.cv);
    case Kind::kPagedWrite: return PtPagedWriteCommand(task.cv, task.value);
    case Kind::kReadLongAddress: return PlainCommand(kPtReadLongAddress);
    case Kind::kWriteLongAddress: return PtWriteLongAddressCommand(task.value);
    case Kind::kMainWrite: return MainWriteCommand(task.address, task.cv, task.value);
  }
  return {};
}

}  // namespace

std::string DescribeTask(const ProgrammingTask& task) {
  const std::string cv = std::to_string(task.cv), value = std::to_string(task.value);
  switch (task.kind) {
    case Kind::kRead: return Fill(Tr("read CV %1"), {cv});
    case Kind::kWrite: return Fill(Tr("write CV %1 = %2"), {cv, value});
    case Kind::kPagedRead: return Fill(Tr("read CV %1 in paged mode"), {cv});
    case Kind::kPagedWrite: return Fill(Tr("write CV %1 = %2 in paged mode"), {cv, value});
    case Kind::kReadLongAddress: return Tr("read the long address");
    case Kind::kWriteLongAddress: return Fill(Tr("write the long address %1"), {value});
    case Kind::kMainWrite:
      return Fill(Tr("write CV %1 = %2 of locomotive %3 on the main"), {cv, value, std::to_string(task.address)});
  }
  return {};
}

P50xProgrammer::P50xProgrammer(P50xStation& station, StationClock clock)
    : station_(station), clock_(std::move(clock)) {
  station_.SetProgrammingListener(this);
}

P50xProgrammer::~P50xProgrammer() { station_.SetProgrammingListener(nullptr); }

void P50xProgrammer::Report(ProgrammerReport report) {
  if (reported_) reported_(report);
}

void P50xProgrammer::Begin(const ProgrammingTask& task) {
  const auto refuse = [&](std::string text) {
    Report({ProgrammerReport::What::kFailed, task, std::nullopt, std::move(text)});
  };
  if (state_ != State::kIdle) {
    refuse(Tr("Another programming task is running: wait for it, or cancel it."));
    return;
  }
  if (station_.GetPhase() != P50xStation::Phase::Running) {
    refuse(Tr("The command station is not connected in P50X: press Start / Initialize first."));
    return;
  }
  if (!InRange(task)) {
    refuse(Tr("The CV, value or address is out of range."));
    return;
  }
  task_ = task;
  taskRuns_ = true;
  cancelled_ = false;
  endText_.clear();
  if (task.OnTheMain() || trackOn_) {
    SendTask();
  } else {
    // Whether track power is on now: the programming track switches it off.
    Send(State::kPowerBefore, PlainCommand(kStatus));
  }
}

void P50xProgrammer::Send(State next, const std::vector<uint8_t>& command) {
  state_ = next;
  if (!station_.SendProgramming(command)) {
    // The line went away under the task.
    state_ = State::kIdle;
    if (taskRuns_) Finish(ProgrammerReport::What::kFailed, Tr("The command station is not connected."));
  }
}

void P50xProgrammer::SendTask() { Send(State::kSent, CommandOf(task_)); }

void P50xProgrammer::Finish(ProgrammerReport::What what, std::string text, std::optional<int> value) {
  taskRuns_ = false;
  state_ = State::kIdle;
  Report({what, task_, value, std::move(text)});
  AfterTask();
}

void P50xProgrammer::AfterTask() {
  if (endTrack_ && !taskRuns_ && state_ == State::kIdle) {
    endTrack_ = false;
    if (trackOn_) Send(State::kTrackOff, PlainCommand(kPtOff));
  }
}

void P50xProgrammer::Cancel() {
  if (!taskRuns_) return;
  switch (state_) {
    case State::kPowerBefore:
    case State::kTrackOn:
    case State::kSent:
      // Ended as soon as the box has answered what is on its way.
      cancelled_ = true;
      return;
    case State::kWaiting:
      endText_ = Tr("Cancelled.");
      Send(State::kEnding, PlainCommand(kPtEnd));
      return;
    default:
      return;
  }
}

void P50xProgrammer::EndTrack(bool restorePower) {
  // A task that runs may be about to switch the programming track on.
  if (!trackOn_ && !taskRuns_) return;
  restorePower_ = restorePower;
  if (taskRuns_) {
    endTrack_ = true;
    Cancel();
    return;
  }
  if (state_ == State::kIdle) Send(State::kTrackOff, PlainCommand(kPtOff));
}

void P50xProgrammer::Leave() {
  reported_ = nullptr;
  EndTrack(false);
}

void P50xProgrammer::Reset() {
  const bool ran = taskRuns_;
  state_ = State::kIdle;
  taskRuns_ = cancelled_ = endTrack_ = trackOn_ = false;
  if (ran) Report({ProgrammerReport::What::kFailed, task_, std::nullopt, Tr("The line to the command station closed.")});
}

void P50xProgrammer::Tick() {
  if (state_ != State::kWaiting) return;
  const auto now = Now();
  if (now >= deadline_) {
    endText_ = Fill(Tr("No result within %1 s: the task was ended."), {std::to_string(kResultLimit.count() / 1000)});
    Send(State::kEnding, PlainCommand(kPtEnd));
    return;
  }
  if (now >= nextAsk_) {
    nextAsk_ = now + kResultAsk;
    station_.ReadProgrammingResult();
  }
}

std::optional<std::chrono::milliseconds> P50xProgrammer::NextDeadline() const {
  if (state_ != State::kWaiting) return std::nullopt;
  return std::min(deadline_, nextAsk_);
}

void P50xProgrammer::ProgrammingAnswered(uint8_t command, uint8_t answer) {
  switch (state_) {
    case State::kPowerBefore:
      if (command != kStatus) return;
      powerBefore_ = DecodeStatus(answer).powerOn;
      if (cancelled_) {
        Finish(ProgrammerReport::What::kEnded, Tr("Cancelled."));
        return;
      }
      Send(State::kTrackOn, PlainCommand(kPtOn));
      return;
    case State::kTrackOn:
      if (command != kPtOn) return;
      if (answer != kOk) {
        Finish(ProgrammerReport::What::kFailed,
               Fill(Tr("The command station did not switch the programming track on (it answered %1)."),
                    {AnswerByte(answer)}));
        return;
      }
      trackOn_ = true;
      if (cancelled_) {
        Finish(ProgrammerReport::What::kEnded, Tr("Cancelled."));
        return;
      }
      SendTask();
      return;
    case State::kSent:
      TaskTaken(answer);
      return;
    case State::kEnding:
      if (command != kPtEnd) return;
      // 0xF3: the task had ended by itself meanwhile; its result is not
      // waited for any longer either way.
      Finish(ProgrammerReport::What::kEnded, endText_);
      return;
    case State::kTrackOff:
      if (command == kPtOff) TrackOffAnswered(answer);
      return;
    case State::kPowerAfter:
      if (command == kStatus) PowerAfter(answer);
      return;
    default:
      return;
  }
}

void P50xProgrammer::TaskTaken(uint8_t answer) {
  switch (answer) {
    case kOk:
      if (task_.OnTheMain()) {
        Finish(ProgrammerReport::What::kDone,
               Fill(Tr("Sent: %1 (a decoder on the main does not confirm)."), {DescribeTask(task_)}));
        return;
      }
      state_ = State::kWaiting;
      deadline_ = Now() + kResultLimit;
      nextAsk_ = Now() + kResultAsk;
      if (cancelled_) {
        endText_ = Tr("Cancelled.");
        Send(State::kEnding, PlainCommand(kPtEnd));
        return;
      }
      Report({ProgrammerReport::What::kRunning, task_, std::nullopt, Fill(Tr("Running: %1..."), {DescribeTask(task_)})});
      return;
    case kBusy:
      Finish(ProgrammerReport::What::kFailed, Tr("The command station is busy with another programming task."));
      return;
    case kBadParameter:
      Finish(ProgrammerReport::What::kFailed, Tr("The command station refused the CV or value as a bad parameter."));
      return;
    default:
      Finish(ProgrammerReport::What::kFailed,
             Fill(Tr("The command station answered %1 to %2."), {AnswerByte(answer), DescribeTask(task_)}));
      return;
  }
}

void P50xProgrammer::ProgrammingResultRead(const ProgrammingResult& result) {
  // A result while nothing waits for one: a task ended meanwhile.
  if (state_ != State::kWaiting || result.pending) return;
  if (result.status != ProgrammingStatus::kDone) {
    Finish(ProgrammerReport::What::kFailed, std::string(ProgrammingStatusText(result.status)));
    return;
  }
  const bool reads = !task_.Writes();
  if (reads && !result.value) {
    Finish(ProgrammerReport::What::kFailed, Tr("The command station's result carries no value."));
    return;
  }
  if (reads) {
    Finish(ProgrammerReport::What::kDone,
           task_.kind == Kind::kReadLongAddress
               ? Fill(Tr("Long address %1."), {std::to_string(*result.value)})
               : Fill(Tr("CV %1 = %2."), {std::to_string(task_.cv), std::to_string(*result.value)}),
           result.value);
    return;
  }
  Finish(ProgrammerReport::What::kDone, Fill(Tr("Done: %1."), {DescribeTask(task_)}));
}

void P50xProgrammer::TrackOffAnswered(uint8_t answer) {
  state_ = State::kIdle;
  switch (answer) {
    case kOk:
      trackOn_ = false;
      // The box leaves track power off: what it is now decides the report.
      Send(State::kPowerAfter, PlainCommand(kStatus));
      return;
    case kPtOnly:
      trackOn_ = false;
      Report({ProgrammerReport::What::kTrackOff, task_, std::nullopt,
              Tr("The command station is set to run the programming track only: it stays on.")});
      return;
    case kBusy:
      Report({ProgrammerReport::What::kFailed, task_, std::nullopt,
              Tr("The command station is busy with a programming task: the programming track stays on.")});
      return;
    default:
      Report({ProgrammerReport::What::kFailed, task_, std::nullopt,
              Fill(Tr("The command station answered %1 to the programming track off."), {AnswerByte(answer)})});
      return;
  }
}

void P50xProgrammer::PowerAfter(uint8_t status) {
  state_ = State::kIdle;
  ProgrammerReport report{ProgrammerReport::What::kTrackOff, task_, std::nullopt, Tr("The programming track is off.")};
  if (powerBefore_ && !DecodeStatus(status).powerOn) {
    if (restorePower_) {
      station_.SendPower(true);
      report.text = Tr("The programming track is off; track power is switched on again.");
    } else {
      report.text = Tr("The programming track is off. Track power was on before programming and is off now.");
      report.powerLeftOff = true;
    }
  }
  Report(std::move(report));
}

}  // namespace ferrox
