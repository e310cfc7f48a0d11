#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "station/loco_command.h"
#include "station/loco_state.h"

namespace ferrox {

class SerialLink;

// What Ferrox last sent for one locomotive. The command station is never
// read, so this is the only place where a locomotive's state lives.
struct RailwayLoco {
  // The speed step, the light (FunctionBit) and F1-F4, and the address.
  LocoState state;
  // Forward until Ferrox has reversed this locomotive an odd number of times.
  bool forward = true;
};

// Track power as far as Ferrox has switched it.
enum class TrackPower { Unknown, On, Off };

// Which parts of a locomotive's state one change touched.
enum LocoField : uint32_t {
  kSpeedField = 1u << 0,
  kDirectionField = 1u << 1,
  kLightField = 1u << 2,
  kF1Field = 1u << 3,  // Fk is kF1Field << (k - 1)
  kFunctionFields = kF1Field * 0xF,
};

inline constexpr uint32_t FField(int k) { return kF1Field << (k - 1); }

// One change of one locomotive, as every view of it is told.
struct LocoChange {
  const RailwayLoco& loco;
  uint32_t fields;
  // The view that made the change and already shows it, or null. A view
  // compares it with its own tag and skips what it said itself.
  const void* source;
};

// A view of the railway: the panel, the phone server.
class RailwayObserver {
 public:
  virtual ~RailwayObserver() = default;
  virtual void LocoChanged(const LocoChange& change) = 0;
  virtual void PowerChanged(TrackPower power) = 0;
};

// The one shared state of every locomotive that Ferrox has driven, and of
// track power. Every command for the command station, from the panel or from
// a phone, updates it once and tells every observer, in the order they were
// added. Commands go to the link in the panel's bytes (MakeLocoCommand); the
// link never waits, and a command it cannot take is lost, as on the panel.
//
// Single-threaded: everything runs on the panel's thread. An observer may
// call back into the railway from a notification; an observer removed
// during a notification is not told again.
class Railway {
 public:
  // The link must outlive the railway.
  explicit Railway(SerialLink& link) : link_(link) {}

  // The locomotive at `address` (1-99): its recorded state, or the state of
  // one never driven (speed 0, light and functions off, forward).
  const RailwayLoco& Loco(int16_t address);
  TrackPower Power() const { return power_; }

  void AddObserver(RailwayObserver* observer);
  void RemoveObserver(RailwayObserver* observer);

  // Commands that send one P50 command and record it. `source` is passed on
  // to the observers.
  //
  // Speed step 0-14 (clamped). One Speed command, sent also when unchanged.
  void SetSpeed(int16_t address, int step, const void* source);
  // Sends the reverse only when `forward` differs from the record; a P50
  // reverse stops the locomotive, so the speed becomes 0.
  void SetDirection(int16_t address, bool forward, const void* source);
  // The light: one Speed command with the light bit as asked.
  void SetLight(int16_t address, bool on, const void* source);
  // k is 1-4: one Functions command carrying all four. Other k: nothing.
  void SetF(int16_t address, int k, bool on, const void* source);
  // Go or Stop; every observer is told, also when unchanged.
  void SetPower(bool on);

  // Records a command that the panel has already sent from `sent` (the
  // panel's own state): the fields that command carries, and for Go and
  // Stop the track power. Nothing is sent.
  void Record(LocoCommandKind kind, const LocoState& sent, const void* source);
  // Records track power switched by opening the line.
  void RecordPower(bool on);

 private:
  RailwayLoco& Entry(int16_t address);
  void Send(LocoCommandKind kind, const RailwayLoco& loco);
  void Notify(const RailwayLoco& loco, uint32_t fields, const void* source);
  void NotifyPower();

  SerialLink& link_;
  std::map<int16_t, RailwayLoco> locos_;
  TrackPower power_ = TrackPower::Unknown;
  std::vector<RailwayObserver*> observers_;
};

}  // namespace ferrox
