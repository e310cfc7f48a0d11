#include "station/railway_turnouts.h"

namespace ferrox {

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

RailwayTurnouts::~RailwayTurnouts() {
  railway_.RemoveObserver(this);
  queue_.Finish();
}

void RailwayTurnouts::PowerChanged(TrackPower power) { queue_.SetPowerOff(power == TrackPower::Off); }

}  // namespace ferrox
