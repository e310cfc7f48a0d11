#include "station/line/station_line.h"

#include <algorithm>
#include <utility>

#include "station/serial/serial_link.h"

namespace ferrox {

const char* LineModeWord(LineMode mode) { return mode == LineMode::P50X ? "p50x" : "p50"; }

std::optional<LineMode> ParseLineMode(std::string_view word) {
  if (word == "p50") return LineMode::P50;
  if (word == "p50x") return LineMode::P50X;
  return std::nullopt;
}

std::optional<uint32_t> ParseBaudRate(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
  }
  if (!SerialLink::IsBoxBaudRate(value)) return std::nullopt;
  return value;
}

StationLine::StationLine(SerialLink& link, StationClock clock, LineChoice choice)
    : link_(link), p50_(link), p50x_(link, clock), chosen_(choice), inUse_(choice), clock_(std::move(clock)) {}

void StationLine::Start(const std::string& port, bool powerOn, StartDone done) {
  if (beforeClose_) beforeClose_();
  Defer({false, port, powerOn, std::move(done), {}});
}

void StationLine::Close() {
  if (beforeClose_) beforeClose_();
  Defer({true, {}, false, nullptr, {}});
}

bool StationLine::MustFinish() const {
  return inUse_.mode == LineMode::P50X && link_.IsOpen() && p50x_.GetPhase() == P50xStation::Phase::Running &&
         p50x_.UrgentPending();
}

void StationLine::Defer(Leaving leaving) {
  // A later request replaces a waiting one; the wait's end stays.
  leaving.until = leaving_ ? leaving_->until : clock_() + kEndWait;
  leaving_ = std::move(leaving);
  FollowLeaving();
}

void StationLine::FollowLeaving() {
  if (!leaving_ || (MustFinish() && clock_() < leaving_->until)) return;
  Leaving leaving = std::move(*leaving_);
  leaving_.reset();
  if (leaving.close) CloseNow();
  else StartNow(leaving.port, leaving.powerOn, std::move(leaving.done));
}

void StationLine::StartNow(const std::string& port, bool powerOn, StartDone done) {
  inUse_ = chosen_;
  p50x_.Stop();
  programmer_.Reset();
  link_.SetBaudRate(inUse_.baud);
  if (inUse_.mode == LineMode::P50) {
    // The link's own Initialize or Open, as the panel without a line does;
    // the link shows its message.
    if (powerOn) link_.Initialize(port);
    else link_.Open(port);
    if (portChanged_) portChanged_();
    if (done) done({link_.IsOpen(), {}});
    return;
  }
  // The port's own failures are shown by the link; a port that opened with
  // a setting refused is tried as P50 would use it.
  link_.Open(port);
  if (!link_.IsOpen()) {
    if (portChanged_) portChanged_();
    if (done) done({false, {}});
    return;
  }
  p50x_.Start(powerOn, [this, done = std::move(done)](const P50xStation::StartResult& result) {
    if (portChanged_) portChanged_();
    if (done) done({result.ok, result.message});
  });
  // Told once the probe is on the line: its deadline is the frame's timer.
  if (portChanged_) portChanged_();
}

void StationLine::OnReadable() {
  if (inUse_.mode == LineMode::P50X) p50x_.OnReadable();
  FollowLeaving();
}

void StationLine::Tick() {
  if (inUse_.mode == LineMode::P50X) {
    p50x_.Tick();
    programmer_.Tick();
  }
  FollowLeaving();
}

std::optional<std::chrono::milliseconds> StationLine::NextDeadline() const {
  if (inUse_.mode != LineMode::P50X || !link_.IsOpen()) return std::nullopt;
  std::optional<std::chrono::milliseconds> next = p50x_.NextDeadline();
  const auto earlier = [&next](std::optional<std::chrono::milliseconds> other) {
    if (other && (!next || *other < *next)) next = other;
  };
  earlier(programmer_.NextDeadline());
  if (leaving_) earlier(leaving_->until);
  return next;
}

int StationLine::ReadableHandle() const {
  // P50 reads nothing: a frame watching its port would wake for bytes that
  // nobody takes, again and again.
  return inUse_.mode == LineMode::P50X ? link_.ReadableHandle() : -1;
}

bool StationLine::CommandsPending() const {
  return inUse_.mode == LineMode::P50X && link_.IsOpen() && p50x_.CommandsPending();
}

void StationLine::CloseNow() {
  p50x_.Stop();
  programmer_.Reset();
  link_.Close();
  if (portChanged_) portChanged_();
}

bool StationLine::Running() const {
  return inUse_.mode == LineMode::P50X && p50x_.GetPhase() == P50xStation::Phase::Running;
}

bool StationLine::AwaitingAnswer() const {
  return inUse_.mode == LineMode::P50X && link_.IsOpen() && p50x_.AwaitingAnswer();
}

const CommandStation& StationLine::Active() const {
  if (inUse_.mode == LineMode::P50X) return p50x_;
  return p50_;
}

CommandStation* StationLine::Target() {
  if (inUse_.mode == LineMode::P50) return &p50_;
  const P50xStation::Phase phase = p50x_.GetPhase();
  // Commands given while the box is being probed go once it answers.
  if (phase == P50xStation::Phase::Running || phase == P50xStation::Phase::Starting) return &p50x_;
  return nullptr;
}

void StationLine::SendLoco(int address, const LocoDrive& drive, uint32_t fields) {
  if (CommandStation* station = Target()) station->SendLoco(address, drive, fields);
}

void StationLine::EmergencyStop(int address, const LocoDrive& drive) {
  if (CommandStation* station = Target()) station->EmergencyStop(address, drive);
}

void StationLine::SendPower(bool on) {
  if (CommandStation* station = Target()) station->SendPower(on);
}

void StationLine::QueryLoco(int address) {
  if (CommandStation* station = Target()) station->QueryLoco(address);
}

}  // namespace ferrox
