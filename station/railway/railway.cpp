#include "station/railway/railway.h"

#include <algorithm>

namespace ferrox {
namespace {

// The panel's view of the record, kept with every change.
void Refresh(RailwayLoco& loco, const CommandStation& station) {
  loco.state.SetSpeedStep(uint16_t(station.StepOfFine(loco.drive.speed)));
  loco.state.SetFunction(loco.drive.F(0));
  for (int k = 1; k <= 4; ++k) loco.state.SetF(k, loco.drive.F(k));
  loco.forward = loco.drive.forward;
}

}  // namespace

template <typename Call>
void Railway::Tell(Call call) {
  // A copy: an observer may add or remove observers while it is told.
  const std::vector<RailwayObserver*> observers = observers_;
  for (RailwayObserver* observer : observers)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      call(*observer);
}

Railway::Railway(CommandStation& station) : station_(station) { station_.SetListener(this); }

Railway::~Railway() { station_.SetListener(nullptr); }

bool Railway::Drives(int address) const {
  return address >= 1 && address <= Capabilities().maxAddress;
}

const RailwayLoco& Railway::Loco(int address) { return Entry(address); }

RailwayLoco& Railway::Entry(int address) {
  auto it = locos_.find(address);
  if (it == locos_.end()) {
    RailwayLoco fresh;
    fresh.address = address;
    fresh.state = LocoState(int16_t(std::clamp(address, 0, int(LocoState::kMaxAddress))));
    it = locos_.emplace(address, fresh).first;
  }
  return it->second;
}

void Railway::AddObserver(RailwayObserver* observer) { observers_.push_back(observer); }

void Railway::RemoveObserver(RailwayObserver* observer) { std::erase(observers_, observer); }

int Railway::LineSpeed(int speed) const {
  const int fine = std::clamp(speed, 0, kMaxFineSpeed);
  if (Capabilities().speedSteps >= kMaxFineSpeed) return fine;
  return station_.FineOfStep(station_.StepOfFine(fine));
}

void Railway::SetSpeed(int address, int step, const void* source) {
  if (!Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  loco.drive.speed = station_.FineOfStep(std::clamp(step, 0, 14));
  Send(loco, kSpeedField);
  Notify(loco, kSpeedField, source);
}

void Railway::SetFineSpeed(int address, int speed, const void* source) {
  if (!Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  loco.drive.speed = LineSpeed(speed);
  Send(loco, kSpeedField);
  Notify(loco, kSpeedField, source);
}

void Railway::EmergencyStop(int address, const void* source) {
  if (!Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  loco.drive.speed = 0;
  station_.EmergencyStop(address, loco.drive);
  Notify(loco, kSpeedField, source);
}

void Railway::SetDirection(int address, bool forward, const void* source) {
  if (!Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  if (loco.drive.forward == forward) return;
  loco.drive.forward = forward;
  loco.drive.speed = 0;
  Send(loco, kDirectionField | kSpeedField);
  Notify(loco, kDirectionField | kSpeedField, source);
}

void Railway::SetLight(int address, bool on, const void* source) {
  if (!Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  loco.drive.SetF(0, on);
  Send(loco, kLightField);
  Notify(loco, kLightField, source);
}

void Railway::SetF(int address, int k, bool on, const void* source) {
  if (k < 1 || k > Capabilities().maxFunction || !Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  loco.drive.SetF(k, on);
  Send(loco, FField(k));
  Notify(loco, FField(k), source);
}

void Railway::SetPower(bool on) {
  station_.SendPower(on);
  RecordPower(on);
}

void Railway::Query(int address) {
  if (Drives(address)) station_.QueryLoco(address);
}

uint32_t Railway::Fold(LocoCommandKind kind, const LocoState& panel, RailwayLoco& loco,
                       uint32_t& carried) {
  LocoDrive& drive = loco.drive;
  uint32_t fields = 0;
  const auto light = [&] {
    const bool on = panel.FunctionBit() != 0;
    if (drive.F(0) != on) fields |= kLightField;
    drive.SetF(0, on);
  };
  switch (kind) {
    case LocoCommandKind::Speed:
      drive.speed = station_.FineOfStep(panel.SpeedStep());
      fields |= kSpeedField;
      light();
      carried = kSpeedField | kLightField;
      break;
    case LocoCommandKind::Direction:
      // The panel reverses whatever the record says.
      drive.forward = !drive.forward;
      drive.speed = 0;
      fields |= kDirectionField | kSpeedField;
      light();
      carried = kDirectionField | kSpeedField | kLightField;
      break;
    case LocoCommandKind::Functions:
      for (int k = 1; k <= 4; ++k) {
        const bool on = panel.FBit(k) != 0;
        if (drive.F(k) != on) fields |= FField(k);
        drive.SetF(k, on);
      }
      carried = kFunctionFields;
      break;
    default:
      carried = 0;
      break;
  }
  return fields;
}

void Railway::Drive(LocoCommandKind kind, const LocoState& panel, const void* source) {
  if (kind == LocoCommandKind::Go || kind == LocoCommandKind::Stop) {
    SetPower(kind == LocoCommandKind::Go);
    return;
  }
  RailwayLoco& loco = Entry(panel.Address());
  uint32_t carried = 0;
  const uint32_t fields = Fold(kind, panel, loco, carried);
  Send(loco, carried);
  Notify(loco, fields, source);
}

void Railway::Record(LocoCommandKind kind, const LocoState& sent, const void* source) {
  if (kind == LocoCommandKind::Go || kind == LocoCommandKind::Stop) {
    RecordPower(kind == LocoCommandKind::Go);
    return;
  }
  RailwayLoco& loco = Entry(sent.Address());
  uint32_t carried = 0;
  const uint32_t fields = Fold(kind, sent, loco, carried);
  Notify(loco, fields, source);
}

void Railway::RecordPower(bool on) {
  power_ = on ? TrackPower::On : TrackPower::Off;
  NotifyPower();
}

void Railway::LocoReported(int address, const LocoDrive& drive) {
  if (!Drives(address)) return;
  RailwayLoco& loco = Entry(address);
  LocoDrive reported = drive;
  reported.speed = std::clamp(drive.speed, 0, kMaxFineSpeed);
  reported.functions &= kAllFunctionFields >> 2;  // F0-F28
  uint32_t fields = 0;
  if (reported.speed != loco.drive.speed) fields |= kSpeedField;
  if (reported.forward != loco.drive.forward) fields |= kDirectionField;
  for (int k = 0; k <= kMaxFunction; ++k)
    if (reported.F(k) != loco.drive.F(k)) fields |= FField(k);
  loco.drive = reported;
  Notify(loco, fields, nullptr);
  Tell([&](RailwayObserver& observer) { observer.LocoConfirmed(loco); });
}

void Railway::PowerReported(bool on) {
  const TrackPower power = on ? TrackPower::On : TrackPower::Off;
  if (power == power_) return;
  power_ = power;
  NotifyPower();
}

void Railway::LocoRefused(int address, const std::string& why) {
  Tell([&](RailwayObserver& observer) { observer.LocoRefused(address, why); });
  // The record has what was sent, the box what it kept: its answer puts
  // the record, and every view, back.
  if (Drives(address)) station_.QueryLoco(address);
}

void Railway::LocoAccepted(int address) {
  Tell([&](RailwayObserver& observer) { observer.LocoAccepted(address); });
}

bool Railway::Follows(int address) {
  return std::any_of(observers_.begin(), observers_.end(),
                     [address](const RailwayObserver* observer) { return observer && observer->Holds(address); });
}

void Railway::StationNotice(const std::string& text) {
  Tell([&](RailwayObserver& observer) { observer.StationNotice(text); });
}

void Railway::Send(const RailwayLoco& loco, uint32_t fields) {
  station_.SendLoco(loco.address, loco.drive, fields);
}

void Railway::Notify(RailwayLoco& loco, uint32_t fields, const void* source) {
  Refresh(loco, station_);
  if (fields == 0) return;
  const LocoChange change{loco, fields, source};
  Tell([&](RailwayObserver& observer) { observer.LocoChanged(change); });
}

void Railway::NotifyPower() {
  Tell([&](RailwayObserver& observer) { observer.PowerChanged(power_); });
}

}  // namespace ferrox
