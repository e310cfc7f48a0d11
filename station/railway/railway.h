#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "station/railway/command_station.h"
#include "station/railway/loco_state.h"

namespace ferrox {

// One locomotive as Ferrox knows it: what it last sent, or what the command
// station last reported, whichever came later.
struct RailwayLoco {
  // The locomotive's own address, 1 to the command set's highest.
  int address = 0;
  // Fine speed, direction and F0-F28: the railway's record.
  LocoDrive drive;
  // The same in the panel's terms, kept by the railway with every change:
  // the command set's speed step of the fine speed (StepOfFine), the light
  // (FunctionBit) and F1-F4. Its Address() is within the panel's 1-99: use
  // `address` for the locomotive's own.
  LocoState state;
  // drive.forward, kept alike.
  bool forward = true;
};

// Track power as far as Ferrox has switched it or the box has told it.
enum class TrackPower { Unknown, On, Off };

// One change of one locomotive, as every view of it is told.
struct LocoChange {
  const RailwayLoco& loco;
  uint32_t fields;
  // The view that made the change and already shows it, or null. A view
  // compares it with its own tag and skips what it said itself. Changes the
  // box reported have none.
  const void* source;
};

// A view of the railway: the panel, the phone server.
class RailwayObserver {
 public:
  virtual ~RailwayObserver() = default;
  virtual void LocoChanged(const LocoChange& change) = 0;
  virtual void PowerChanged(TrackPower power) = 0;
  // The box has told the state of this locomotive (after LocoChanged for
  // whatever differed, if anything did): what a view waiting for the truth
  // waits for.
  virtual void LocoConfirmed(const RailwayLoco& loco) { (void)loco; }
  // The box refused a command for `address`; `why` in words, one line.
  virtual void LocoRefused(int address, const std::string& why) {
    (void)address;
    (void)why;
  }
  // The box took a command for `address`.
  virtual void LocoAccepted(int address) { (void)address; }
  // Whether this view holds the locomotive at `address` (a phone's
  // throttle, the panel's address): what the box reports of it is then
  // asked for in full.
  virtual bool Holds(int address) const {
    (void)address;
    return false;
  }
  // Something about the command station the user should read once.
  virtual void StationNotice(const std::string& text) { (void)text; }
};

// The one shared state of every locomotive and of track power, whatever
// command set the line speaks. Every command, from the panel or from a
// phone, updates it once, goes to the command set (CommandStation) and is
// told to every observer, in the order they were added. What the box
// reports (StationListener) is folded in the same way, and only what
// differs is told; nothing is sent back for it. The command set never
// waits; a command it cannot take is its business (P50: lost, as on the
// panel).
//
// Addresses are 1 to Capabilities().maxAddress; commands and reports for
// others are ignored. Speeds are fine speeds 0-126; a command set with the
// panel's 14 steps records the speed that reaches the line (a phone's 77 is
// step 9, 81).
//
// Single-threaded: everything runs on the event loop's thread (the panel's,
// or the headless loop's). An observer may call back into the railway from
// a notification; an observer removed during a notification is not told
// again.
class Railway final : public StationListener {
 public:
  // The command set must outlive the railway; the railway is its listener
  // until it ends.
  explicit Railway(CommandStation& station);
  ~Railway() override;
  Railway(const Railway&) = delete;
  Railway& operator=(const Railway&) = delete;

  StationCapabilities Capabilities() const { return station_.Capabilities(); }
  // The panel's 14 steps in the command set's fine speed, and back.
  int FineOfStep(int step) const { return station_.FineOfStep(step); }
  int StepOfFine(int speed) const { return station_.StepOfFine(speed); }
  // Whether `address` is one the command set drives.
  bool Drives(int address) const;

  // The locomotive at `address`: its record, or the state of one never
  // driven (speed 0, forward, every function off).
  const RailwayLoco& Loco(int address);
  TrackPower Power() const { return power_; }

  void AddObserver(RailwayObserver* observer);
  void RemoveObserver(RailwayObserver* observer);

  // Commands: each records, sends and tells. `source` is passed on to the
  // observers.
  //
  // Speed as a panel step 0-14 (clamped). Sent also when unchanged.
  void SetSpeed(int address, int step, const void* source);
  // Fine speed 0-126 (clamped). Sent also when unchanged.
  void SetFineSpeed(int address, int speed, const void* source);
  // Stops the locomotive at once (the command set's emergency stop); its
  // speed becomes 0.
  void EmergencyStop(int address, const void* source);
  // Sends only when `forward` differs from the record. A direction change
  // stops the locomotive (as P50's reverse does), so the speed becomes 0.
  void SetDirection(int address, bool forward, const void* source);
  // The light (F0), sent also when unchanged.
  void SetLight(int address, bool on, const void* source);
  // k is 1 to Capabilities().maxFunction; other k: nothing.
  void SetF(int address, int k, bool on, const void* source);
  // Go or Stop; every observer is told, also when unchanged.
  void SetPower(bool on);
  // Asks the box for the locomotive's state; when it reads state, the
  // answer comes as LocoConfirmed. Nothing is recorded or told.
  void Query(int address);

  // One command of the panel, from the panel's own state: records the
  // fields that command carries (as Record does) and hands them to the
  // command set, which sends them from the record (in P50, the bytes of that
  // one panel command). Go and Stop switch power.
  void Drive(LocoCommandKind kind, const LocoState& panel, const void* source);
  // The same, for a command already sent: records and tells, sends nothing.
  void Record(LocoCommandKind kind, const LocoState& sent, const void* source);
  // Records track power switched by opening the line.
  void RecordPower(bool on);

  // StationListener: what the box reports, folded in and told; nothing is
  // sent back, except that a refused command has the box asked for the
  // locomotive's state (QueryLoco), which it kept.
  void LocoReported(int address, const LocoDrive& drive) override;
  void PowerReported(bool on) override;
  void LocoRefused(int address, const std::string& why) override;
  void LocoAccepted(int address) override;
  // Whether any observer holds the locomotive.
  bool Follows(int address) override;
  void StationNotice(const std::string& text) override;

 private:
  RailwayLoco& Entry(int address);
  // The speed that reaches the line for a fine speed.
  int LineSpeed(int speed) const;
  // Folds the fields a panel command carries into the record; returns those
  // to tell, and in `carried` those to send.
  uint32_t Fold(LocoCommandKind kind, const LocoState& panel, RailwayLoco& loco, uint32_t& carried);
  void Send(const RailwayLoco& loco, uint32_t fields);
  void Notify(RailwayLoco& loco, uint32_t fields, const void* source);
  void NotifyPower();
  template <typename Call>
  void Tell(Call call);

  CommandStation& station_;
  std::map<int, RailwayLoco> locos_;
  TrackPower power_ = TrackPower::Unknown;
  std::vector<RailwayObserver*> observers_;
};

}  // namespace ferrox
