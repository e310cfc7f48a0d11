#pragma once

#include "station/railway/command_station.h"

namespace ferrox {

class SerialLink;

// The P50 command set: one or two bytes per command, written and forgotten
// (MakeLocoCommand). It carries 14 speed steps, the light and F1-F4, for
// addresses 1-99, and reads nothing back, so it never calls a listener.
//
// A fine speed reaches the line as its step: any speed above 0 moves the
// locomotive (1-9 is step 1), 9 per step, 126 is step 14. F5 and up are
// never sent. A command that the link cannot take is lost, as on the panel.
class P50CommandStation final : public CommandStation {
 public:
  static constexpr int kSteps = 14;
  static constexpr int kSpeedPerStep = 9;

  // The link must outlive the command set.
  explicit P50CommandStation(SerialLink& link) : link_(link) {}

  StationCapabilities Capabilities() const override { return {99, kSteps, 4, false}; }

  // Direction: the reverse byte (the box stops the locomotive), then the
  // speed command only when the speed is not 0. Speed or the light without a
  // direction: one speed command (speed step and light). Any of F1-F4: one
  // functions command carrying all four. Nothing else is sent, and nothing
  // at all for an address outside 1-99.
  void SendLoco(int address, const LocoDrive& drive, uint32_t fields) override;
  // P50 has no emergency stop: a speed command with step 0 (and the light).
  void EmergencyStop(int address, const LocoDrive& drive) override;
  void SendPower(bool on) override;
  void QueryLoco(int) override {}

  int FineOfStep(int step) const override { return FineOf(step); }
  int StepOfFine(int speed) const override { return StepOf(speed); }

  // The mapping itself, for those who need it without a command set.
  static int StepOf(int speed);
  static int FineOf(int step);

 private:
  SerialLink& link_;
};

}  // namespace ferrox
