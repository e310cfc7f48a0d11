#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "station/railway/command_station.h"

namespace ferrox {

// A command set that records every call, for the railway and the views
// above it. By default it carries what a command set that reads the box
// does: 126 steps, F0-F28, addresses to 9999. Its panel steps are 9 fine
// speeds apart and a fine speed shows as the step below it (77 is step 8,
// where P50 would show 9), so a test sees which mapping a view used.
struct FakeCommandStation final : CommandStation {
  struct Sent {
    int address;
    LocoDrive drive;
    uint32_t fields;
    bool operator==(const Sent&) const = default;
  };

  StationCapabilities Capabilities() const override { return capabilities; }
  void SendLoco(int address, const LocoDrive& drive, uint32_t fields) override {
    sent.push_back({address, drive, fields});
  }
  void EmergencyStop(int address, const LocoDrive&) override { stops.push_back(address); }
  void SendPower(bool on) override { powers.push_back(on); }
  void QueryLoco(int address) override { queries.push_back(address); }
  int FineOfStep(int step) const override { return std::clamp(step, 0, 14) * 9; }
  int StepOfFine(int speed) const override { return std::clamp(speed, 0, kMaxFineSpeed) / 9; }
  void SetListener(StationListener* l) override { listener = l; }

  // Nothing went to the line.
  bool Quiet() const { return sent.empty() && stops.empty() && powers.empty() && queries.empty(); }
  void Clear() { sent.clear(), stops.clear(), powers.clear(), queries.clear(); }

  StationCapabilities capabilities{9999, kMaxFineSpeed, kMaxFunction, true};
  StationListener* listener = nullptr;
  std::vector<Sent> sent;
  std::vector<int> stops;
  std::vector<bool> powers;
  std::vector<int> queries;
};

// A drive in one expression.
inline LocoDrive Drive(int speed, bool forward, std::initializer_list<int> on = {}) {
  LocoDrive drive;
  drive.speed = speed;
  drive.forward = forward;
  for (int k : on) drive.SetF(k, true);
  return drive;
}

}  // namespace ferrox
