#include "station/p50/p50_command_station.h"

#include <algorithm>

#include "station/p50/loco_command.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"

namespace ferrox {
namespace {

// P50's addresses: LocoState would take any other for its nearest.
bool P50Address(int address) {
  return address >= LocoState::kMinAddress && address <= LocoState::kMaxAddress;
}

// The locomotive as a P50 command carries it.
LocoState P50State(int address, const LocoDrive& drive) {
  LocoState state{int16_t(address)};
  state.SetSpeedStep(uint16_t(P50CommandStation::StepOf(drive.speed)));
  state.SetFunction(drive.F(0));
  for (int k = 1; k <= 4; ++k) state.SetF(k, drive.F(k));
  return state;
}

}  // namespace

int P50CommandStation::StepOf(int speed) {
  const int clamped = std::clamp(speed, 0, kMaxFineSpeed);
  return (clamped + kSpeedPerStep - 1) / kSpeedPerStep;
}

int P50CommandStation::FineOf(int step) { return std::clamp(step, 0, kSteps) * kSpeedPerStep; }

void P50CommandStation::SendLoco(int address, const LocoDrive& drive, uint32_t fields) {
  if (!P50Address(address)) return;
  const LocoState state = P50State(address, drive);
  if (fields & kDirectionField) {
    SendLocoCommand(LocoCommandKind::Direction, state, link_);
    // The reverse has stopped it; a speed asked with the new direction follows.
    if (state.SpeedStep() != 0) SendLocoCommand(LocoCommandKind::Speed, state, link_);
  } else if (fields & (kSpeedField | kLightField)) {
    SendLocoCommand(LocoCommandKind::Speed, state, link_);
  }
  if (fields & kFunctionFields) SendLocoCommand(LocoCommandKind::Functions, state, link_);
}

void P50CommandStation::EmergencyStop(int address, const LocoDrive& drive) {
  if (!P50Address(address)) return;
  LocoDrive stopped = drive;
  stopped.speed = 0;
  SendLocoCommand(LocoCommandKind::Speed, P50State(address, stopped), link_);
}

void P50CommandStation::SendPower(bool on) {
  SendLocoCommand(on ? LocoCommandKind::Go : LocoCommandKind::Stop, LocoState{}, link_);
}

}  // namespace ferrox
