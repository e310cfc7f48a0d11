#include "qt/line_turnouts.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

#include "qt/line_driver.h"
#include "station/serial_link.h"
#include "station/station_line.h"
#include "throttle/throttle_server.h"

namespace ferrox {

std::filesystem::path DefaultLayoutPath() {
  // A service has no home folder: its unit names the file.
  if (const char* named = std::getenv("FERROX_LAYOUT"); named && *named) return std::filesystem::path(named);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
  return std::filesystem::path(folder.toStdString()) / "Ferrox" / "layout.json";
}

LayoutResult ReadProgramLayout(const CommandLine& commandLine, LineMode mode) {
  std::optional<std::filesystem::path> named;
  if (commandLine.layout) named = std::filesystem::path(*commandLine.layout);
  return ReadStartLayout(named, DefaultLayoutPath(), mode);
}

LineTurnouts::LineTurnouts(Railway& railway, StationLine& line, SerialLink& link, ThrottleServer& server,
                           LineDriver& driver, std::chrono::milliseconds coilTime)
    : railway_(railway), line_(line), link_(link), server_(server), driver_(driver), coilTime_(coilTime) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (turnouts_) turnouts_->Queue().Tick();
    Rearm();
  });
  line_.SetBeforeClose([this] { Drop(); });
  driver_.SetAfterEvent([this] {
    Follow();
    Rearm();
  });
  Follow();
}

LineTurnouts::~LineTurnouts() {
  Close();
  line_.SetBeforeClose(nullptr);
  driver_.SetAfterEvent(nullptr);
}

void LineTurnouts::SetCoilTime(std::chrono::milliseconds coilTime) {
  coilTime_ = coilTime;
  if (turnouts_) turnouts_->Queue().SetCoilTime(coilTime);
}

bool LineTurnouts::LineOpen() const {
  if (line_.InUse().mode == LineMode::P50) return link_.IsOpen();
  return line_.Running();
}

void LineTurnouts::Follow() {
  if (closed_) return;
  if (!LineOpen()) {
    Drop();
    return;
  }
  if (turnouts_) return;
  // Made from the event loop, never from inside the line's own handling,
  // which may be telling the railway's observers.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (closed_ || turnouts_ || !LineOpen()) return;
        if (line_.InUse().mode == LineMode::P50)
          turnouts_ = std::make_unique<RailwayTurnouts>(railway_, link_, coilTime_);
        else
          turnouts_ = std::make_unique<RailwayTurnouts>(railway_, line_.P50x(), coilTime_);
        server_.SetTurnouts(&turnouts_->Queue());
        Rearm();
      },
      Qt::QueuedConnection);
}

void LineTurnouts::Drop() {
  if (!turnouts_) return;
  server_.SetTurnouts(nullptr);
  turnouts_->Finish();
  turnouts_.reset();
  timer_.stop();
}

void LineTurnouts::Close() {
  closed_ = true;
  Drop();
}

void LineTurnouts::Rearm() {
  const auto deadline = turnouts_ ? turnouts_->Queue().NextDeadline() : std::nullopt;
  if (!deadline) {
    timer_.stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - TurnoutQueue::Clock::now());
  timer_.start(int(std::clamp<long long>(wait.count(), 0, 60000)));
}

}  // namespace ferrox
