#include "station/turnouts/line_binding.h"

#include <array>
#include <deque>

#include "station/p50x/p50x_station.h"

namespace ferrox {

// P50X: the queue's commands go through the station, which owns the line,
// and what the box says about turnouts comes back to the queue.
//
// The station answers every command it took exactly once, also one whose
// answer it lost (it sends that again once the box answers). The queue does
// not wait that long: when an answer is late it switches the coil off and
// goes on. So the answers are matched here with the commands in the order
// they were sent, and only the answer to the newest goes to the queue; an
// older one belongs to a command the queue has given up on, and if that was
// a coil-on command the box took, the turnout's new state is reported.
class RailwayTurnouts::StationLine final : public TurnoutLine, public P50xTurnoutListener {
 public:
  StationLine(P50xStation& station, RailwayTurnouts& owner) : station_(station), owner_(owner) {}

  bool IsOpen() const override { return station_.GetPhase() == P50xStation::Phase::Running; }
  bool Send(std::span<const uint8_t> bytes) override {
    if (bytes.size() != 3 || !station_.SendTurnout(bytes)) return false;
    unanswered_.push_back({bytes[0], bytes[1], bytes[2]});
    return true;
  }

  void TurnoutAnswered(uint8_t answer) override {
    if (unanswered_.empty()) return;
    const std::array<uint8_t, 3> command = unanswered_.front();
    unanswered_.pop_front();
    if (unanswered_.empty()) {
      owner_.queue_.Answer(answer);
      return;
    }
    const TurnoutAnswer meaning = owner_.p50x_.Decode(answer);
    const bool coilOn = (command[2] & 0x40) != 0;
    if (coilOn && (meaning == TurnoutAnswer::Done || meaning == TurnoutAnswer::SlowDown)) {
      const int address = command[1] | ((command[2] & 0x07) << 8);
      const bool closed = (command[2] & 0x80) != 0;
      owner_.queue_.Report(address, closed ? TurnoutState::Closed : TurnoutState::Thrown);
    }
  }
  void Read(std::span<const int> addresses) override { station_.ReadTurnouts(addresses); }

  void TurnoutReported(int address, bool thrown) override {
    owner_.queue_.Report(address, thrown ? TurnoutState::Thrown : TurnoutState::Closed);
  }

 private:
  P50xStation& station_;
  RailwayTurnouts& owner_;
  std::deque<std::array<uint8_t, 3>> unanswered_;  // oldest first
};

RailwayTurnouts::RailwayTurnouts(Railway& railway, SerialLink& link, std::chrono::milliseconds coilTime,
                                 std::function<Clock::time_point()> now)
    : railway_(railway), queue_(link, p50_, coilTime, std::move(now)) {
  queue_.SetPowerOff(railway_.Power() == TrackPower::Off);
  railway_.AddObserver(this);
}

RailwayTurnouts::RailwayTurnouts(Railway& railway, TurnoutLine& line, const TurnoutEncoder& encoder,
                                 std::chrono::milliseconds coilTime, std::function<Clock::time_point()> now)
    : railway_(railway), queue_(line, encoder, coilTime, std::move(now)) {
  queue_.SetPowerOff(railway_.Power() == TrackPower::Off);
  railway_.AddObserver(this);
}

RailwayTurnouts::RailwayTurnouts(Railway& railway, P50xStation& station, std::chrono::milliseconds coilTime,
                                 std::function<Clock::time_point()> now)
    : railway_(railway),
      station_(&station),
      stationLine_(std::make_unique<StationLine>(station, *this)),
      queue_(*stationLine_, p50x_, coilTime, std::move(now)) {
  station.SetTurnoutListener(stationLine_.get());
  queue_.SetPowerOff(railway_.Power() == TrackPower::Off);
  railway_.AddObserver(this);
}

RailwayTurnouts::~RailwayTurnouts() {
  railway_.RemoveObserver(this);
  queue_.Finish();
  if (station_) station_->SetTurnoutListener(nullptr);
}

void RailwayTurnouts::PowerChanged(TrackPower power) { queue_.SetPowerOff(power == TrackPower::Off); }

}  // namespace ferrox
