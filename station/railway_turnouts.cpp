#include "station/railway_turnouts.h"

#include "station/p50x_station.h"

namespace ferrox {

// P50X: the queue's commands go through the station, which owns the line,
// and what the box says about turnouts comes back to the queue.
class RailwayTurnouts::StationLine final : public TurnoutLine, public P50xTurnoutListener {
 public:
  StationLine(P50xStation& station, RailwayTurnouts& owner) : station_(station), owner_(owner) {}

  bool IsOpen() const override { return station_.GetPhase() == P50xStation::Phase::Running; }
  bool Send(std::span<const uint8_t> bytes) override { return station_.SendTurnout(bytes); }

  void TurnoutAnswered(uint8_t answer) override { owner_.queue_.Answer(answer); }
  void TurnoutReported(int address, bool thrown) override {
    owner_.queue_.Report(address, thrown ? TurnoutState::Thrown : TurnoutState::Closed);
  }

 private:
  P50xStation& station_;
  RailwayTurnouts& owner_;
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

void RailwayTurnouts::ReadFromBox(std::span<const int> addresses) {
  if (station_) station_->ReadTurnouts(addresses);
}

void RailwayTurnouts::PowerChanged(TrackPower power) { queue_.SetPowerOff(power == TrackPower::Off); }

}  // namespace ferrox
