#include "station/railway.h"

#include <algorithm>

#include "station/serial_link.h"

namespace ferrox {

const RailwayLoco& Railway::Loco(int16_t address) { return Entry(address); }

RailwayLoco& Railway::Entry(int16_t address) {
  auto it = locos_.find(address);
  if (it == locos_.end())
    it = locos_.emplace(address, RailwayLoco{LocoState(address), true}).first;
  return it->second;
}

void Railway::AddObserver(RailwayObserver* observer) { observers_.push_back(observer); }

void Railway::RemoveObserver(RailwayObserver* observer) {
  std::erase(observers_, observer);
}

void Railway::SetSpeed(int16_t address, int step, const void* source) {
  RailwayLoco& loco = Entry(address);
  loco.state.SetSpeedStep(uint16_t(std::clamp(step, 0, 14)));
  Send(LocoCommandKind::Speed, loco);
  Notify(loco, kSpeedField, source);
}

void Railway::SetDirection(int16_t address, bool forward, const void* source) {
  RailwayLoco& loco = Entry(address);
  if (loco.forward == forward) return;
  loco.forward = forward;
  loco.state.SetSpeedStep(0);
  Send(LocoCommandKind::Direction, loco);
  Notify(loco, kDirectionField | kSpeedField, source);
}

void Railway::SetLight(int16_t address, bool on, const void* source) {
  RailwayLoco& loco = Entry(address);
  loco.state.SetFunction(on);
  Send(LocoCommandKind::Speed, loco);
  Notify(loco, kLightField, source);
}

void Railway::SetF(int16_t address, int k, bool on, const void* source) {
  if (k < 1 || k > 4) return;
  RailwayLoco& loco = Entry(address);
  loco.state.SetF(k, on);
  Send(LocoCommandKind::Functions, loco);
  Notify(loco, FField(k), source);
}

void Railway::SetPower(bool on) {
  const uint8_t byte[] = {on ? kP50Go : kP50Stop};
  link_.Send(byte);
  RecordPower(on);
}

void Railway::Record(LocoCommandKind kind, const LocoState& sent, const void* source) {
  if (kind == LocoCommandKind::Go || kind == LocoCommandKind::Stop) {
    RecordPower(kind == LocoCommandKind::Go);
    return;
  }
  RailwayLoco& loco = Entry(sent.Address());
  uint32_t fields = 0;
  const auto light = [&] {
    if (loco.state.FunctionBit() != sent.FunctionBit()) fields |= kLightField;
    loco.state.SetFunction(sent.FunctionBit() != 0);
  };
  switch (kind) {
    case LocoCommandKind::Speed:
      loco.state.SetSpeedStep(uint16_t(sent.SpeedStep()));
      fields |= kSpeedField;
      light();
      break;
    case LocoCommandKind::Direction:
      loco.forward = !loco.forward;
      loco.state.SetSpeedStep(0);
      fields |= kDirectionField | kSpeedField;
      light();
      break;
    case LocoCommandKind::Functions:
      for (int k = 1; k <= 4; ++k) {
        if (loco.state.FBit(k) != sent.FBit(k)) fields |= FField(k);
        loco.state.SetF(k, sent.FBit(k) != 0);
      }
      break;
    default:
      break;
  }
  Notify(loco, fields, source);
}

void Railway::RecordPower(bool on) {
  power_ = on ? TrackPower::On : TrackPower::Off;
  NotifyPower();
}

void Railway::Send(LocoCommandKind kind, const RailwayLoco& loco) {
  SendLocoCommand(kind, loco.state, link_);
}

void Railway::Notify(const RailwayLoco& loco, uint32_t fields, const void* source) {
  if (fields == 0) return;
  const LocoChange change{loco, fields, source};
  // A copy: an observer may add or remove observers while it is told.
  const std::vector<RailwayObserver*> observers = observers_;
  for (RailwayObserver* observer : observers)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      observer->LocoChanged(change);
}

void Railway::NotifyPower() {
  const std::vector<RailwayObserver*> observers = observers_;
  for (RailwayObserver* observer : observers)
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
      observer->PowerChanged(power_);
}

}  // namespace ferrox
