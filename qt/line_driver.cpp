#include "qt/line_driver.h"

#include <QSocketNotifier>

#include "station/line/station_line.h"

namespace ferrox {

LineDriver::LineDriver(StationLine& line) : line_(line), pacer_(line, SteadyMilliseconds) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    pacer_.Fire();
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
      pacer_.Readable();
      Rearm();
      if (after_) after_();
    });
  }
  Rearm();
  if (after_) after_();
}

void LineDriver::Rearm() {
  const auto wait = pacer_.Wait();
  if (!wait) {
    timer_.stop();
    return;
  }
  timer_.start(int(wait->count()));
}

}  // namespace ferrox
