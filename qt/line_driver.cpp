#include "qt/line_driver.h"

#include <QSocketNotifier>

#include <algorithm>

#include "station/station_line.h"

namespace ferrox {

std::chrono::milliseconds SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

LineDriver::LineDriver(StationLine& line) : line_(line) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    line_.Tick();
    Rearm();
    if (after_) after_();
  });
  line_.SetPortChanged([this] { PortChanged(); });
  PortChanged();
}

LineDriver::~LineDriver() { line_.SetPortChanged(nullptr); }

void LineDriver::PortChanged() {
  // A new port has a new descriptor, even where its number is the old one.
  // The old notifier is let go later: this may run from its own signal.
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
  const int handle = line_.ReadableHandle();
  if (handle >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      line_.OnReadable();
      Rearm();
      if (after_) after_();
    });
  }
  Rearm();
  if (after_) after_();
}

void LineDriver::Rearm() {
  const auto deadline = line_.NextDeadline();
  if (!deadline) {
    timer_.stop();
    return;
  }
  const auto wait = std::max(std::chrono::milliseconds(0), *deadline - SteadyMilliseconds());
  timer_.start(int(std::min<long long>(wait.count(), 60000)));
}

}  // namespace ferrox
