#include "station/turnouts/encoding.h"

namespace ferrox {

TurnoutBytes P50TurnoutEncoder::CoilOn(const TurnoutCommand& command) const {
  return {{command.thrown ? kThrown : kClosed, uint8_t(command.address)}, 2};
}

TurnoutBytes P50TurnoutEncoder::CoilOff(const TurnoutCommand&) const { return {{kCoilOff}, 1}; }

namespace {

TurnoutBytes P50XTurnout(const TurnoutCommand& command, bool coilOn) {
  const uint8_t high = uint8_t((command.address >> 8) & 0x07);
  const uint8_t colour = command.thrown ? 0x00 : 0x80;  // bit 7 set: closed, green
  const uint8_t coil = coilOn ? 0x40 : 0x00;
  return {{P50XTurnoutEncoder::kCommand, uint8_t(command.address & 0xFF), uint8_t(colour | coil | high)}, 3};
}

}  // namespace

TurnoutBytes P50XTurnoutEncoder::CoilOn(const TurnoutCommand& command) const {
  return P50XTurnout(command, true);
}

TurnoutBytes P50XTurnoutEncoder::CoilOff(const TurnoutCommand& command) const {
  return P50XTurnout(command, false);
}

TurnoutAnswer P50XTurnoutEncoder::Decode(uint8_t answer) const {
  switch (answer) {
    case 0x00: return TurnoutAnswer::Done;
    case 0x40: return TurnoutAnswer::SlowDown;
    case 0x09: return TurnoutAnswer::Full;
    case 0x06: return TurnoutAnswer::PowerOff;
    default: return TurnoutAnswer::Other;
  }
}

}  // namespace ferrox
