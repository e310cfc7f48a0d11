#include "station/turnouts/open_line_hand_over.h"

#include <algorithm>
#include <utility>

#include "station/line/station_line.h"
#include "station/serial/serial_link.h"

namespace ferrox {

OpenLineTurnouts::OpenLineTurnouts(Railway& railway, StationLine& line, SerialLink& link,
                                   std::chrono::milliseconds coilTime, HandOver handOver,
                                   std::function<Clock::time_point()> now)
    : railway_(railway), line_(line), link_(link), coilTime_(coilTime), handOver_(std::move(handOver)),
      now_(std::move(now)) {
  line_.SetBeforeClose([this] { Drop(); });
}

OpenLineTurnouts::~OpenLineTurnouts() {
  Close();
  line_.SetBeforeClose(nullptr);
}

void OpenLineTurnouts::SetCoilTime(std::chrono::milliseconds coilTime) {
  coilTime_ = coilTime;
  if (turnouts_) turnouts_->Queue().SetCoilTime(coilTime);
}

bool OpenLineTurnouts::LineOpen() const {
  if (line_.InUse().mode == LineMode::P50) return link_.IsOpen();
  return line_.Running() && !line_.Ending();
}

bool OpenLineTurnouts::Follow() {
  if (closed_) return false;
  if (!LineOpen()) {
    Drop();
    return false;
  }
  if (turnouts_ || makeAsked_) return false;
  makeAsked_ = true;
  return true;
}

void OpenLineTurnouts::Make() {
  makeAsked_ = false;
  if (closed_ || turnouts_ || !LineOpen()) return;
  if (line_.InUse().mode == LineMode::P50)
    turnouts_ = std::make_unique<RailwayTurnouts>(railway_, link_, coilTime_, now_);
  else
    turnouts_ = std::make_unique<RailwayTurnouts>(railway_, line_.P50x(), coilTime_, now_);
  if (handOver_) handOver_(&turnouts_->Queue());
}

void OpenLineTurnouts::Drop() {
  if (!turnouts_) return;
  // The holder lets go first: nothing may reach the queue once it finishes.
  if (handOver_) handOver_(nullptr);
  turnouts_->Finish();
  turnouts_.reset();
}

void OpenLineTurnouts::Close() {
  closed_ = true;
  Drop();
}

std::optional<std::chrono::milliseconds> OpenLineTurnouts::Wait() const {
  const auto deadline = turnouts_ ? turnouts_->Queue().NextDeadline() : std::nullopt;
  if (!deadline) return std::nullopt;
  const Clock::time_point now = now_ ? now_() : Clock::now();
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  return std::clamp(wait, std::chrono::milliseconds(0), std::chrono::milliseconds(60000));
}

void OpenLineTurnouts::Fire() {
  if (turnouts_) turnouts_->Queue().Tick();
}

}  // namespace ferrox
