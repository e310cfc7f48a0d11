#pragma once

#include <QTimer>

#include <cstddef>

namespace ferrox {

// The timer of a throttle server's transport: it calls the protocol core's
// Tick() every TickInterval(), read again after each tick (it follows the
// command set, which may change at a start), and runs only while clients are
// connected, so that a server at rest wakes nobody. `Core` is the phones'
// ThrottleServer or the pages' WebThrottleServer; it must outlive this.
template <typename Core>
class CoreTicks {
 public:
  explicit CoreTicks(Core& core) : core_(core) {
    timer_.setInterval(int(core_.TickInterval().count()));
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      core_.Tick();
      timer_.setInterval(int(core_.TickInterval().count()));
    });
  }
  // After clients came or went: runs while the core has any.
  void Follow() {
    if (core_.ClientCount() == 0) timer_.stop();
    else if (!timer_.isActive()) timer_.start();
  }

 private:
  Core& core_;
  QTimer timer_;
};

}  // namespace ferrox
