#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "station/p50/p50_command_station.h"
#include "station/p50x/p50x_programmer.h"
#include "station/p50x/p50x_station.h"
#include "station/railway/command_station.h"

namespace ferrox {

class SerialLink;

// How long a program that ends gives the commands still pending on the line
// (StationLine::CommandsPending: the last stops, a coil off) to reach the
// box, its event loop running meanwhile: a box that stopped answering holds
// it up no longer than this.
inline constexpr std::chrono::milliseconds kEndingWait{1000};

// How the line is to be spoken: the command set and the box's baud rate.
struct LineChoice {
  LineMode mode = LineMode::P50;
  uint32_t baud = 2400;

  friend bool operator==(const LineChoice&, const LineChoice&) = default;
};

// "p50" or "p50x", as the command line and the stores write it.
const char* LineModeWord(LineMode mode);
// The word for a mode, exactly "p50" or "p50x"; nothing otherwise.
std::optional<LineMode> ParseLineMode(std::string_view word);
// A rate the box can be set to, in plain decimal digits ("2400" to
// "38400"); nothing otherwise.
std::optional<uint32_t> ParseBaudRate(std::string_view text);

// The one line to the command station, in the command set chosen for it:
// what the panel's Start / Initialize, the headless start and the frames
// drive. The railway is made over it once; it forwards every command to the
// command set in use, and a new choice takes effect at the next Start.
//
// Single-threaded and never waiting. The frame calls OnReadable when
// ReadableHandle is readable and Tick when NextDeadline has come (both do
// nothing in P50, which reads nothing back), and re-arms its timer after
// every call into the line or the railway.
class StationLine final : public CommandStation {
 public:
  struct StartResult {
    // Whether the port is open and the command set speaks with the box.
    bool ok = false;
    // On a failure that the platform has not shown already (the port's own
    // message comes from SerialLink), what the user should read: the likely
    // causes. Empty otherwise.
    std::string message;
  };
  using StartDone = std::function<void(const StartResult&)>;

  // The link must outlive the line; `clock` is P50X's clock.
  StationLine(SerialLink& link, StationClock clock, LineChoice choice = {});

  // The choice for the next Start; the one in use stays until then.
  void Choose(const LineChoice& choice) { chosen_ = choice; }
  const LineChoice& Chosen() const { return chosen_; }
  // The choice the line was last started with (the chosen one before the
  // first Start).
  const LineChoice& InUse() const { return inUse_; }

  // Opens `port` in the chosen command set and rate. P50: exactly the
  // panel's Initialize (`powerOn`, with the Go byte) or Open (without), the
  // serial port message on failure, done at once, ok while the port is
  // open. P50X: the rate, Open, then P50xStation::Start (which probes the
  // box, reads track power and, when `powerOn`, switches it on); done once
  // the box has answered or stayed silent, and on failure with the port
  // closed and the message. `done` must not destroy the line.
  //
  // A line running in P50X is not cut off with a command that must not be
  // lost still waiting (P50xStation::UrgentPending: the coil off that the
  // before-close hook queues, track power, an emergency stop): the start
  // returns at once and goes ahead from OnReadable or Tick once the box has
  // answered those, or kEndWait after it was asked for, whichever comes
  // first. A second Start meanwhile replaces the first, whose `done` is then
  // never called.
  void Start(const std::string& port, bool powerOn, StartDone done);

  void OnReadable();
  void Tick();
  std::optional<std::chrono::milliseconds> NextDeadline() const;
  // The open port's readable descriptor in P50X, or -1 (no port, or P50,
  // which reads nothing).
  int ReadableHandle() const;
  // Whether a command from the railway still waits for the box (P50:
  // never, its commands are written at once).
  bool CommandsPending() const;
  // Releases the port; nothing more is sent until the next Start. In P50X
  // the port goes once the commands that must not be lost are answered, at
  // most kEndWait later (as Start waits); CommandsPending holds until then.
  void Close();

  // Whether a start or close waits for the line in use to send what must
  // not be lost: the line is on its way out, and nothing new should take
  // it up meanwhile.
  bool Ending() const { return leaving_.has_value(); }

  // The longest a start or close in P50X waits for the box to answer what
  // must not be lost.
  static constexpr std::chrono::milliseconds kEndWait{1000};

  // Called at the end of Start (the port opened or not, in P50X the probe
  // on the line), when a P50X start ends, and after Close: the frame reads
  // ReadableHandle and NextDeadline again (the descriptor is a new one
  // after every open).
  void SetPortChanged(std::function<void()> changed) { portChanged_ = std::move(changed); }
  // Called first in Start and Close, while the old port is still open: what
  // else writes to the line (the turnouts' coil off) goes out before it.
  void SetBeforeClose(std::function<void()> closing) { beforeClose_ = std::move(closing); }

  // The P50X station, for what writes through it beside the railway (the
  // turnouts of a P50X line).
  P50xStation& P50x() { return p50x_; }
  // Decoder programming through the P50X station; its deadlines are the
  // line's (NextDeadline, Tick), and every start and close forgets its task.
  P50xProgrammer& Programmer() { return programmer_; }
  // Who hears the feedback contacts (null: nobody). Only P50X reads them:
  // P50's own contact read answers on the line, which P50 keeps for writing.
  void SetContactListener(ContactListener* listener) { p50x_.SetContactListener(listener); }

  // Whether the line is started in P50X and speaking with the box.
  bool Running() const;
  // Whether the P50X line has a command on the wire whose answer is due
  // (the start's probe among them).
  bool AwaitingAnswer() const;

  // CommandStation, forwarded to the command set in use. In P50X, commands
  // before a start or after a failed one are dropped, as P50 drops them
  // while no port is open.
  StationCapabilities Capabilities() const override { return Active().Capabilities(); }
  void SendLoco(int address, const LocoDrive& drive, uint32_t fields) override;
  void EmergencyStop(int address, const LocoDrive& drive) override;
  void SendPower(bool on) override;
  void QueryLoco(int address) override;
  int FineOfStep(int step) const override { return Active().FineOfStep(step); }
  int StepOfFine(int speed) const override { return Active().StepOfFine(speed); }
  void SetListener(StationListener* listener) override { p50x_.SetListener(listener); }

 private:
  // What waits for the box to answer what must not be lost: a start (with
  // its port, power and `done`) or a close.
  struct Leaving {
    bool close = false;
    std::string port;
    bool powerOn = false;
    StartDone done;
    std::chrono::milliseconds until{0};
  };
  // Whether the line in use must let the station send something first.
  bool MustFinish() const;
  // Waits, or goes ahead with, what the line was asked to do as it ended.
  void Defer(Leaving leaving);
  // Goes ahead once the station has sent what must not be lost, or the
  // wait is over.
  void FollowLeaving();
  void StartNow(const std::string& port, bool powerOn, StartDone done);
  void CloseNow();

  const CommandStation& Active() const;
  // Where a command goes now, or null to drop it.
  CommandStation* Target();

  SerialLink& link_;
  P50CommandStation p50_;
  P50xStation p50x_;
  LineChoice chosen_;
  LineChoice inUse_;
  std::function<void()> portChanged_;
  std::function<void()> beforeClose_;
  StationClock clock_;
  P50xProgrammer programmer_{p50x_, clock_};
  std::optional<Leaving> leaving_;
};

}  // namespace ferrox
