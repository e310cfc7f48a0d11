#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "station/railway/railway.h"
#include "station/turnouts/coil_queue.h"

namespace ferrox {

class SerialLink;
class P50xStation;

// The turnouts of one open line, beside its railway: the command set's
// turnout encoder and the TurnoutQueue over the line, with the railway's
// track power followed. While the railway knows power is off (after its own
// Stop!, or as the box reports it) every turnout command is refused and the
// waiting ones are dropped: the box would otherwise queue them until its own
// queue is full and the line blocks.
//
// OpenLineTurnouts makes one when the line opens and destroys it before the
// link closes (the destructor calls Finish(), which switches off a coil that
// is on). The frame ticks the queue: a single-shot timer at
// Queue().NextDeadline() calls Queue().Tick(), re-armed after every event
// that may have given the queue work (a phone's line, the station's answer,
// the timer itself). Single-threaded, on the event loop's thread.
//
// In P50X the station owns the line: the queue's commands go through
// P50xStation::SendTurnout, its answers come back, and the turnouts that the
// box reports (Queue().ReadFromBox, which the phone server calls for the
// layout's turnouts, and those switched on the box's keys) reach the queue's
// observers. The "coil off" that Finish() queues there is on the line once
// the station's CommandsPending() has cleared: a frame that closes waits for
// that, as it does for the locomotives' last commands.
class RailwayTurnouts final : public RailwayObserver {
 public:
  using Clock = TurnoutQueue::Clock;

  // P50 over `link`. The railway and the link must outlive this.
  RailwayTurnouts(Railway& railway, SerialLink& link, std::chrono::milliseconds coilTime,
                  std::function<Clock::time_point()> now = {});
  // P50X through `station` (which must outlive this): this becomes its
  // turnout listener until it ends.
  RailwayTurnouts(Railway& railway, P50xStation& station, std::chrono::milliseconds coilTime,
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
  class StationLine;

  Railway& railway_;
  P50TurnoutEncoder p50_;
  P50XTurnoutEncoder p50x_;
  P50xStation* station_ = nullptr;
  std::unique_ptr<StationLine> stationLine_;  // P50X only
  TurnoutQueue queue_;
};

}  // namespace ferrox
