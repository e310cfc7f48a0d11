#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "station/turnouts/encoding.h"

namespace ferrox {

class SerialLink;

// Where the turnout commands go: the serial link itself (P50, which writes
// and forgets), or a command set that owns the line and puts them between
// its own commands (P50X). The queue never waits on it.
class TurnoutLine {
 public:
  virtual ~TurnoutLine() = default;
  // Whether commands can go out at all (a port is open).
  virtual bool IsOpen() const = 0;
  // Takes one command, whole or not at all, without waiting; false when it
  // cannot take it now (the queue tries again). A line whose box answers
  // hands each answer byte to TurnoutQueue::Answer, in order.
  virtual bool Send(std::span<const uint8_t> bytes) = 0;
  // Asks the box where these turnouts stand, without waiting; each answer
  // comes as TurnoutQueue::Report. A box that cannot tell (P50) ignores it.
  virtual void Read(std::span<const int> addresses) { (void)addresses; }
};

// Where a turnout stands as far as Ferrox knows. P50 cannot read a turnout:
// it is Unknown until Ferrox has set it.
enum class TurnoutState : uint8_t { Unknown, Closed, Thrown };


// Why a turnout command was not sent.
enum class TurnoutRefusal : uint8_t {
  None,        // taken: it waits or is on the line
  OutOfRange,  // no such address in this command set
  PowerOff,    // track power is off
  QueueFull,   // too many commands wait
  LineStalled, // the line took nothing for a while, or no port is open
  BoxRefused,  // the box answered that it did not take it
  Closing,     // the line is being closed
};

// Tells about turnouts: each command that reached the line and each that
// never will.
class TurnoutObserver {
 public:
  virtual ~TurnoutObserver() = default;
  // The turnout at `address` now stands `state`: a command of Ferrox's
  // reached the line (P50) or the box took it (P50X), or the box reported
  // it (Report). Told again for a command that repeats its state.
  virtual void TurnoutSet(int address, TurnoutState state) = 0;
  // A command that waited was dropped and never reached the turnout.
  virtual void TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) = 0;
};

// The turnout commands on the serial line, one coil at a time.
//
// A turnout's coil must not stay on: each command that switches a coil on
// is followed, after the coil time, by the command that switches it off,
// and the next turnout's command goes out only once that one is on the
// line. So commands wait here in order (at most kMaxWaiting): a newer
// command for a turnout drops its own older one that still waits and joins
// the end; a route's steps join the end in their order. A command for the
// state a turnout already has is sent again (P50 cannot read it, and a
// turnout may have been moved by hand).
//
// The "coil off" command is never dropped: while the line takes nothing it
// is tried again every kRetryInterval, and nothing else goes out before it.
// A coil-on command that the line does not take is tried again too, and when
// the line has taken nothing for kGiveUp, it and every waiting command are
// dropped (TurnoutDropped, LineStalled).
//
// Nothing here ever waits: the owner calls Tick() at NextDeadline() (a
// timer), and, when the encoder's box answers, Answer() with each answer
// byte to a turnout command, in order. Everything runs on the owner's one
// thread. Observers must not call back into the queue from inside a report.
//
// Before the owner closes the link, and before the program ends, it calls
// Finish(): a coil that is on is switched off at once. The destructor does
// that too, as a last resort; the link must outlive the queue.
class TurnoutQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Milliseconds = std::chrono::milliseconds;

  static constexpr std::size_t kMaxWaiting = 256;
  static constexpr Milliseconds kRetryInterval{10};
  static constexpr Milliseconds kGiveUp{1000};
  // P50X: how long the box may take to answer, and the pause before the
  // next command after it asked to slow down or was full.
  static constexpr Milliseconds kAnswerTime{500};
  static constexpr Milliseconds kSlowDownPause{200};

  // `now` is the clock (empty: the steady clock). The link and the encoder
  // must outlive the queue.
  TurnoutQueue(SerialLink& link, const TurnoutEncoder& encoder, Milliseconds coilTime,
               std::function<Clock::time_point()> now = {});
  // The same over any line (which must outlive the queue).
  TurnoutQueue(TurnoutLine& line, const TurnoutEncoder& encoder, Milliseconds coilTime,
               std::function<Clock::time_point()> now = {});
  ~TurnoutQueue();
  TurnoutQueue(const TurnoutQueue&) = delete;
  TurnoutQueue& operator=(const TurnoutQueue&) = delete;

  // Sets one turnout: sent now when no coil is on, else queued. Refused
  // (and told to no observer) when the address does not exist, power is
  // off, the queue is full or no port is open.
  TurnoutRefusal Set(const TurnoutCommand& command);
  // Sets a route's turnouts in their order: all are queued, or none (the
  // refusal says why).
  TurnoutRefusal SetRoute(std::span<const TurnoutCommand> steps);

  // Sends what is due. Call at NextDeadline() or later; extra calls are
  // harmless.
  void Tick();
  // When Tick() next has something to do; none while nothing is pending.
  std::optional<Clock::time_point> NextDeadline() const;
  // The box's answer byte to the turnout command on the line (P50X).
  void Answer(uint8_t byte);

  // Switches a coil that is on off now, and drops every waiting command
  // (TurnoutDropped, Closing). True once no coil is on; false when the
  // line did not take the "coil off": call Tick() or Finish() again while
  // there is time.
  bool Finish();

  // While track power is known to be off, commands are refused (the box
  // would queue them until its queue is full and the line blocks) and
  // those waiting are dropped. A coil that is on is still switched off.
  void SetPowerOff(bool off);
  void SetCoilTime(Milliseconds coilTime) { coilTime_ = coilTime; }
  Milliseconds CoilTime() const { return coilTime_; }

  // The turnout's state as the box was last told or reported it.
  TurnoutState State(int address) const;
  // The state it will have once what waits for it has been sent: what a
  // toggle starts from.
  TurnoutState Target(int address) const;
  // A turnout's state as read from the box (P50X): kept and told to every
  // observer.
  void Report(int address, TurnoutState state);
  // Asks the box where these turnouts stand (those in range); the answers
  // come as Report. Nothing happens where the box cannot tell (P50).
  void ReadFromBox(std::span<const int> addresses);

  // Whether a coil may be on: from its command until its "coil off" is on
  // the line.
  bool CoilOn() const { return phase_ != Phase::Idle; }
  std::size_t Waiting() const { return waiting_.size(); }
  int MaxAddress() const { return encoder_.MaxAddress(); }
  // A line for the phone ("HM" and this) that says why a command was
  // refused.
  std::string RefusalText(TurnoutRefusal why) const;

  void AddObserver(TurnoutObserver* observer);
  void RemoveObserver(TurnoutObserver* observer);

 private:
  enum class Phase : uint8_t {
    Idle,      // no coil on; the first waiting command goes out when due
    AwaitOn,   // P50X: the coil-on command is out, its answer is awaited
    On,        // the coil is on until `due_`
    Off,       // the coil-off command is due at `due_` (again, if the line refused it)
    AwaitOff,  // P50X: the coil-off command is out, its answer is awaited
  };

  TurnoutQueue(std::unique_ptr<TurnoutLine> own, const TurnoutEncoder& encoder, Milliseconds coilTime,
               std::function<Clock::time_point()> now);

  Clock::time_point Now() const;
  bool InRange(int address) const { return address >= 1 && address <= encoder_.MaxAddress(); }
  // Sends the first waiting command when no coil is on and it is due.
  void Pump();
  void SendOff();
  // Keeps the state and tells every observer.
  void Record(int address, TurnoutState state);
  void Drop(const TurnoutCommand& command, TurnoutRefusal why);
  void DropWaiting(TurnoutRefusal why);

  std::unique_ptr<TurnoutLine> ownLine_;  // set when made over a serial link
  TurnoutLine& line_;
  const TurnoutEncoder& encoder_;
  Milliseconds coilTime_;
  std::function<Clock::time_point()> now_;
  std::deque<TurnoutCommand> waiting_;
  std::vector<TurnoutState> states_;  // by address
  std::vector<TurnoutObserver*> observers_;
  bool powerOff_ = false;

  Phase phase_ = Phase::Idle;
  TurnoutCommand current_;       // the command whose coil may be on
  Clock::time_point due_;        // the deadline of the phase
  Clock::time_point nextOn_;     // no coil-on command before this (retry, slow down)
  std::optional<Clock::time_point> stalledSince_;  // the line has refused every coil-on since
};

}  // namespace ferrox
