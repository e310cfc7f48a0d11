#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The command set a run speaks to the box: P50 alone, or P50X (which the box
// takes beside P50, or alone).
enum class LineMode : uint8_t { P50, P50X };

// The highest function a locomotive decoder offers: F0 (the light) to F28.
inline constexpr int kMaxFunction = 28;
// Fine speed as Ferrox keeps it: 0 stops, 1 to 126 run.
inline constexpr int kMaxFineSpeed = 126;

// One locomotive as Ferrox drives it, whatever command set the line speaks.
struct LocoDrive {
  int speed = 0;  // 0-126
  bool forward = true;
  uint32_t functions = 0;  // bit k is Fk, k = 0 (the light) to 28

  bool F(int k) const { return k >= 0 && k <= kMaxFunction && (functions >> k) & 1u; }
  void SetF(int k, bool on) {
    if (k < 0 || k > kMaxFunction) return;
    functions = on ? functions | (1u << k) : functions & ~(1u << k);
  }

  friend bool operator==(const LocoDrive&, const LocoDrive&) = default;
};

// Which parts of a locomotive's state one change touched.
enum LocoField : uint32_t {
  kSpeedField = 1u << 0,
  kDirectionField = 1u << 1,
  kLightField = 1u << 2,  // F0
  kF1Field = 1u << 3,     // Fk is kF1Field << (k - 1), up to F28 (bit 30)
  kFunctionFields = kF1Field * 0xF,  // F1-F4
};

// The field of Fk, k = 0 (the light) to kMaxFunction.
inline constexpr uint32_t FField(int k) { return kLightField << k; }
// F0 to F28.
inline constexpr uint32_t kAllFunctionFields = (FField(kMaxFunction) << 1) - kLightField;

// What a command set can carry.
struct StationCapabilities {
  int maxAddress = 99;   // locomotive addresses are 1 to this
  int speedSteps = 14;   // the decoder steps that reach the line
  int maxFunction = 4;   // F0 to this reach the line
  bool readsState = false;  // the box answers QueryLoco and reports changes
};

// What the command station tells Ferrox. A command set that reads nothing
// back never calls it.
class StationListener {
 public:
  virtual ~StationListener() = default;
  // The box's own record of a locomotive: an answer to QueryLoco, or a
  // change made on the box (its knob, a hand-held throttle on its bus,
  // another program).
  virtual void LocoReported(int address, const LocoDrive& drive) = 0;
  // Track power as the box reports it.
  virtual void PowerReported(bool on) = 0;
  // A command for `address` that the box refused (`why` says so in words,
  // e.g. another device holds the locomotive); the box's state is as before.
  virtual void LocoRefused(int address, const std::string& why) = 0;
  // The box took a command for `address` (after a refusal: the other
  // device let the locomotive go). A command set that reads nothing back
  // never calls it.
  virtual void LocoAccepted(int address) { (void)address; }
  // Whether a view holds the locomotive (a phone's throttle, the panel's
  // address): a command set whose change reports leave out some of its
  // state then asks the box for the rest.
  virtual bool Follows(int address) {
    (void)address;
    return false;
  }
  // Something the user should read once: the box stopped answering, answers
  // again, refused power. One line, no line end.
  virtual void StationNotice(const std::string& text) = 0;
};

// What the command station tells of its feedback contacts (s88 modules and
// the box's other buses), in a command set that reads them.
class ContactListener {
 public:
  virtual ~ContactListener() = default;
  // The 16 contacts of module `module` (1-based) as they are now: contact 1
  // in bit 15 ... contact 16 in bit 0. Told for every module with a contact
  // on once the listener is set, then for every module that changed.
  virtual void ContactsReported(int module, uint16_t contacts) = 0;
};

// One command set over the serial link: the seam between the railway's
// state and the bytes on the line.
class CommandStation {
 public:
  virtual ~CommandStation() = default;

  virtual StationCapabilities Capabilities() const = 0;

  // Sends what `fields` (LocoField bits) name of `drive`, the locomotive's
  // state after the change, for the locomotive at `address`.
  virtual void SendLoco(int address, const LocoDrive& drive, uint32_t fields) = 0;
  // Stops the locomotive at `address` at once (the decoder's emergency stop
  // where the command set has one).
  virtual void EmergencyStop(int address, const LocoDrive& drive) = 0;
  // Track power on or off.
  virtual void SendPower(bool on) = 0;
  // Asks the box for the locomotive's state; the answer comes through
  // StationListener::LocoReported. A command set that reads nothing back
  // ignores it.
  virtual void QueryLoco(int address) = 0;

  // The panel's 14 speed steps as fine speed and back, in this command set's
  // own scale: a step turned into fine speed and back is the same step.
  virtual int FineOfStep(int step) const = 0;
  virtual int StepOfFine(int speed) const = 0;

  // Who hears what the box reports (null: nobody). The railway sets itself
  // when it is made over this command set and clears it as it ends, so the
  // two can be made in either order. A command set that reads nothing back
  // keeps no listener.
  virtual void SetListener(StationListener* listener) { (void)listener; }
};

}  // namespace ferrox
