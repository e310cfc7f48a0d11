#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "station/railway.h"
#include "station/turnout_queue.h"

namespace ferrox {

class SerialLink;

// The turnouts of one open line, beside its railway: the command set's
// turnout encoder and the TurnoutQueue over the line, with the railway's
// track power followed. While the railway knows power is off (after its own
// Stop!, or as the box reports it) every turnout command is refused and the
// waiting ones are dropped: the box would otherwise queue them until its own
// queue is full and the line blocks.
//
// A frame makes one when it opens the line and destroys it before it closes
// the link (the destructor calls Finish(), which switches off a coil that is
// on). It ticks the queue: a timer at Queue().NextDeadline() calls
// Queue().Tick(). Single-threaded, on the panel's thread.
class RailwayTurnouts final : public RailwayObserver {
 public:
  using Clock = TurnoutQueue::Clock;

  // P50 over `link`. The railway and the link must outlive this.
  RailwayTurnouts(Railway& railway, SerialLink& link, std::chrono::milliseconds coilTime,
                  std::function<Clock::time_point()> now = {});
  // Any command set: `line` and `encoder` (which must outlive this) say
  // where the commands go and how they are written.
  RailwayTurnouts(Railway& railway, TurnoutLine& line, const TurnoutEncoder& encoder,
                  std::chrono::milliseconds coilTime, std::function<Clock::time_point()> now = {});
  ~RailwayTurnouts() override;
  RailwayTurnouts(const RailwayTurnouts&) = delete;
  RailwayTurnouts& operator=(const RailwayTurnouts&) = delete;

  TurnoutQueue& Queue() { return queue_; }
  const TurnoutQueue& Queue() const { return queue_; }

  // Switches off a coil that is on and drops what waits: call before the
  // link closes. True once no coil is on (see TurnoutQueue::Finish).
  bool Finish() { return queue_.Finish(); }

  // RailwayObserver: power decides whether turnouts may be switched.
  void LocoChanged(const LocoChange&) override {}
  void PowerChanged(TrackPower power) override;

 private:
  Railway& railway_;
  P50TurnoutEncoder p50_;
  TurnoutQueue queue_;
};

}  // namespace ferrox
