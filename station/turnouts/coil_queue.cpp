#include "station/turnouts/coil_queue.h"

#include <algorithm>

#include "language/translate.h"
#include "station/serial/serial_link.h"

namespace ferrox {
namespace {

TurnoutState StateOf(const TurnoutCommand& command) {
  return command.thrown ? TurnoutState::Thrown : TurnoutState::Closed;
}

// P50: the commands go straight onto the link.
class LinkTurnoutLine final : public TurnoutLine {
 public:
  explicit LinkTurnoutLine(SerialLink& link) : link_(link) {}
  bool IsOpen() const override { return link_.IsOpen(); }
  bool Send(std::span<const uint8_t> bytes) override { return link_.Send(bytes); }

 private:
  SerialLink& link_;
};

}  // namespace

TurnoutQueue::TurnoutQueue(SerialLink& link, const TurnoutEncoder& encoder, Milliseconds coilTime,
                           std::function<Clock::time_point()> now)
    : TurnoutQueue(std::make_unique<LinkTurnoutLine>(link), encoder, coilTime, std::move(now)) {}

TurnoutQueue::TurnoutQueue(std::unique_ptr<TurnoutLine> own, const TurnoutEncoder& encoder,
                           Milliseconds coilTime, std::function<Clock::time_point()> now)
    : TurnoutQueue(*own, encoder, coilTime, std::move(now)) {
  ownLine_ = std::move(own);
}

TurnoutQueue::TurnoutQueue(TurnoutLine& line, const TurnoutEncoder& encoder, Milliseconds coilTime,
                           std::function<Clock::time_point()> now)
    : line_(line),
      encoder_(encoder),
      coilTime_(coilTime),
      now_(std::move(now)),
      states_(std::size_t(encoder.MaxAddress()) + 1, TurnoutState::Unknown) {}

TurnoutQueue::~TurnoutQueue() {
  observers_.clear();  // the observers may be gone already
  Finish();
}

TurnoutQueue::Clock::time_point TurnoutQueue::Now() const { return now_ ? now_() : Clock::now(); }

TurnoutRefusal TurnoutQueue::Set(const TurnoutCommand& command) {
  if (!InRange(command.address)) return TurnoutRefusal::OutOfRange;
  if (powerOff_) return TurnoutRefusal::PowerOff;
  if (!line_.IsOpen()) return TurnoutRefusal::LineStalled;
  const auto own = std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const TurnoutCommand& w) { return w.address == command.address; });
  if (own == waiting_.end() && waiting_.size() >= kMaxWaiting) return TurnoutRefusal::QueueFull;
  if (own != waiting_.end()) waiting_.erase(own);
  waiting_.push_back(command);
  Pump();
  return TurnoutRefusal::None;
}

TurnoutRefusal TurnoutQueue::SetRoute(std::span<const TurnoutCommand> steps) {
  for (const TurnoutCommand& step : steps)
    if (!InRange(step.address)) return TurnoutRefusal::OutOfRange;
  if (powerOff_) return TurnoutRefusal::PowerOff;
  if (!line_.IsOpen()) return TurnoutRefusal::LineStalled;
  const auto inRoute = [&](const TurnoutCommand& w) {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const TurnoutCommand& s) { return s.address == w.address; });
  };
  const auto staying = std::size_t(std::count_if(waiting_.begin(), waiting_.end(),
                                                 [&](const TurnoutCommand& w) { return !inRoute(w); }));
  if (staying + steps.size() > kMaxWaiting) return TurnoutRefusal::QueueFull;
  std::erase_if(waiting_, inRoute);
  waiting_.insert(waiting_.end(), steps.begin(), steps.end());
  Pump();
  return TurnoutRefusal::None;
}

void TurnoutQueue::Pump() {
  if (phase_ != Phase::Idle || waiting_.empty()) return;
  const Clock::time_point now = Now();
  if (now < nextOn_) return;
  if (!line_.IsOpen()) {
    DropWaiting(TurnoutRefusal::LineStalled);
    return;
  }
  const TurnoutCommand command = waiting_.front();
  if (!line_.Send(encoder_.CoilOn(command).Bytes())) {
    if (!stalledSince_) stalledSince_ = now;
    if (now - *stalledSince_ >= kGiveUp) {
      stalledSince_.reset();
      DropWaiting(TurnoutRefusal::LineStalled);
      return;
    }
    nextOn_ = now + kRetryInterval;
    return;
  }
  stalledSince_.reset();
  waiting_.pop_front();
  current_ = command;
  if (encoder_.Answers()) {
    phase_ = Phase::AwaitOn;
    due_ = now + kAnswerTime;
    return;
  }
  phase_ = Phase::On;
  due_ = now + coilTime_;
  Record(command.address, StateOf(command));
}

void TurnoutQueue::SendOff() {
  const Clock::time_point now = Now();
  if (!line_.Send(encoder_.CoilOff(current_).Bytes())) {
    phase_ = Phase::Off;
    due_ = now + kRetryInterval;
    return;
  }
  if (encoder_.Answers()) {
    phase_ = Phase::AwaitOff;
    due_ = now + kAnswerTime;
    return;
  }
  phase_ = Phase::Idle;
}

void TurnoutQueue::Tick() {
  if (phase_ != Phase::Idle && Now() >= due_) {
    if (phase_ == Phase::AwaitOff) {
      // The "coil off" is on the line: a box that does not answer it is the
      // command set's to report, not a reason to hold every turnout.
      phase_ = Phase::Idle;
    } else {
      // A coil-on command that the box did not answer may still have
      // switched the coil on: it is switched off all the same.
      SendOff();
    }
  }
  Pump();
}

std::optional<TurnoutQueue::Clock::time_point> TurnoutQueue::NextDeadline() const {
  if (phase_ != Phase::Idle) return due_;
  if (!waiting_.empty()) return nextOn_;
  return std::nullopt;
}

void TurnoutQueue::Answer(uint8_t byte) {
  const TurnoutAnswer answer = encoder_.Decode(byte);
  const Clock::time_point now = Now();
  if (phase_ == Phase::AwaitOn) {
    switch (answer) {
      case TurnoutAnswer::Done:
      case TurnoutAnswer::SlowDown:
        phase_ = Phase::On;
        due_ = now + coilTime_;
        if (answer == TurnoutAnswer::SlowDown) nextOn_ = due_ + kSlowDownPause;
        Record(current_.address, StateOf(current_));
        break;
      case TurnoutAnswer::Full:
        // Not taken: sent again after a pause, unless a newer command for
        // the same turnout waits already.
        phase_ = Phase::Idle;
        nextOn_ = now + kSlowDownPause;
        if (std::none_of(waiting_.begin(), waiting_.end(),
                         [&](const TurnoutCommand& w) { return w.address == current_.address; }))
          waiting_.push_front(current_);
        break;
      case TurnoutAnswer::PowerOff:
        phase_ = Phase::Idle;
        Drop(current_, TurnoutRefusal::PowerOff);
        DropWaiting(TurnoutRefusal::PowerOff);
        break;
      case TurnoutAnswer::Other:
        phase_ = Phase::Idle;
        Drop(current_, TurnoutRefusal::BoxRefused);
        break;
    }
  } else if (phase_ == Phase::AwaitOff) {
    if (answer == TurnoutAnswer::Full) {
      phase_ = Phase::Off;
      due_ = now + kSlowDownPause;
    } else {
      phase_ = Phase::Idle;
      if (answer == TurnoutAnswer::SlowDown) nextOn_ = now + kSlowDownPause;
    }
  }
  Pump();
}

bool TurnoutQueue::Finish() {
  DropWaiting(TurnoutRefusal::Closing);
  if (phase_ == Phase::Idle) return true;
  if (phase_ != Phase::AwaitOff) SendOff();
  // Closing does not wait for the box's answer to the "coil off": once it is
  // on the line, the coil is off.
  if (phase_ == Phase::AwaitOff) phase_ = Phase::Idle;
  return phase_ == Phase::Idle;
}

void TurnoutQueue::SetPowerOff(bool off) {
  powerOff_ = off;
  if (off) DropWaiting(TurnoutRefusal::PowerOff);
}

TurnoutState TurnoutQueue::State(int address) const {
  return InRange(address) ? states_[std::size_t(address)] : TurnoutState::Unknown;
}

TurnoutState TurnoutQueue::Target(int address) const {
  for (auto w = waiting_.rbegin(); w != waiting_.rend(); ++w)
    if (w->address == address) return StateOf(*w);
  if (phase_ == Phase::AwaitOn && current_.address == address) return StateOf(current_);
  return State(address);
}

void TurnoutQueue::Report(int address, TurnoutState state) {
  if (InRange(address)) Record(address, state);
}

void TurnoutQueue::ReadFromBox(std::span<const int> addresses) {
  std::vector<int> inRange;
  for (int address : addresses)
    if (InRange(address)) inRange.push_back(address);
  if (!inRange.empty()) line_.Read(inRange);
}

void TurnoutQueue::Record(int address, TurnoutState state) {
  states_[std::size_t(address)] = state;
  const std::vector<TurnoutObserver*> observers = observers_;
  for (TurnoutObserver* observer : observers) observer->TurnoutSet(address, state);
}

void TurnoutQueue::Drop(const TurnoutCommand& command, TurnoutRefusal why) {
  const std::vector<TurnoutObserver*> observers = observers_;
  for (TurnoutObserver* observer : observers) observer->TurnoutDropped(command, why);
}

void TurnoutQueue::DropWaiting(TurnoutRefusal why) {
  std::deque<TurnoutCommand> dropped;
  dropped.swap(waiting_);
  for (const TurnoutCommand& command : dropped) Drop(command, why);
}

std::string TurnoutQueue::RefusalText(TurnoutRefusal why) const {
  switch (why) {
    case TurnoutRefusal::None: break;
    case TurnoutRefusal::OutOfRange:
      return Fill(Tr("Ferrox switches turnouts 1 to %1 only."), {std::to_string(encoder_.MaxAddress())});
    case TurnoutRefusal::PowerOff:
      return Tr("Track power is off: turnouts are switched only while it is on.");
    case TurnoutRefusal::QueueFull:
      return Tr("Too many turnout commands are waiting; try again in a moment.");
    case TurnoutRefusal::LineStalled:
      return Tr("The command station takes no commands now: the turnout was not switched.");
    case TurnoutRefusal::BoxRefused:
      return Tr("The command station refused the turnout command.");
    case TurnoutRefusal::Closing:
      return Tr("Ferrox is closing the line: the turnout was not switched.");
  }
  return {};
}

void TurnoutQueue::AddObserver(TurnoutObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void TurnoutQueue::RemoveObserver(TurnoutObserver* observer) { std::erase(observers_, observer); }

}  // namespace ferrox
