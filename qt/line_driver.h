#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "station/line/line_pacer.h"

class QSocketNotifier;

namespace ferrox {

class StationLine;

// Drives a station line from Qt's event loop: the port's readable event and
// a single-shot timer, each handed to the line's LinePacer, which also says
// when the timer fires; both are set again after every call. Nothing waits; the line reads only what
// is there. The line must outlive the driver, which takes the line's
// SetPortChanged for itself.
class LineDriver final : public QObject {
 public:
  explicit LineDriver(StationLine& line);
  ~LineDriver() override;

  // Arms the timer at the line's next deadline (none: stops it). Calls into
  // the line from outside the driver need not call it: while the line runs
  // it always has a deadline, and the timer is set again whenever it fires.
  void Rearm();
  // Called after each of the line's own events (readable, its deadline, a
  // new port), once the line has handled it: what drives beside the line
  // (the turnouts' timer) looks again.
  void SetAfterEvent(std::function<void()> after) { after_ = std::move(after); }

 private:
  void PortChanged();

  StationLine& line_;
  LinePacer pacer_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer timer_;
  std::function<void()> after_;
};

}  // namespace ferrox
