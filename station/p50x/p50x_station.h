#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "station/p50x/p50x_codec.h"
#include "station/railway/command_station.h"

namespace ferrox {

class SerialLink;

// What the box tells about turnouts: the answers to the turnout commands
// given to P50xStation::SendTurnout, and where turnouts stand.
class P50xTurnoutListener {
 public:
  virtual ~P50xTurnoutListener() = default;
  // The box's one-byte answer to a turnout command, in the order they were
  // given (0x00 done, 0x40 slow down, 0x09 full, 0x06 power off).
  virtual void TurnoutAnswered(uint8_t answer) = 0;
  // Where a turnout stands: read with ReadTurnouts, or switched on the box
  // (its keys, another device) and found in its change list.
  virtual void TurnoutReported(int address, bool thrown) = 0;
};

// What the box answers to the programming commands given to
// P50xStation::SendProgramming, and the results of its programming tasks.
class P50xProgrammingListener {
 public:
  virtual ~P50xProgrammingListener() = default;
  // The box's answer to a programming command, in the order they were
  // given: `command` is its command byte (0xE1, 0xF0, 0xDE, 0xA2, ...),
  // `answer` its one byte.
  virtual void ProgrammingAnswered(uint8_t command, uint8_t answer) = 0;
  // A whole answer to 0xCE: asked with ReadProgrammingResult, or because
  // the box said a result waits.
  virtual void ProgrammingResultRead(const p50x::ProgrammingResult& result) = 0;
};

// The time on a steady clock, in milliseconds from any fixed start.
using StationClock = std::function<std::chrono::milliseconds()>;

// The command station's P50X command set over an open serial link: one
// command on the line at a time, each answered by the box, and the box asked
// every 100 ms what changed on it.
//
// Single-threaded and never waiting: the frame calls OnReadable when the link
// has bytes (a QSocketNotifier on SerialLink::ReadableHandle, or a timer
// where there is no descriptor), and Tick when NextDeadline has come; every
// other call only queues. A typical frame:
//
//   link.SetBaudRate(baud);
//   if (link.Open(port)) station.Start(powerOn, [](const P50xStation::StartResult& r) {...});
//   notifier on link.ReadableHandle() -> station.OnReadable(), then re-arm the timer;
//   single-shot timer at station.NextDeadline() -> station.Tick(), then re-arm it.
//
// Reporting: everything the box says goes to the listener (LocoReported,
// PowerReported, LocoRefused, LocoAccepted; turnouts to the turnout
// listener); trouble the user should read goes to StationNotice once: a lost
// answer once per outage (and once when the box answers again), each other
// complaint once until a command succeeds again.
// While starting, the listener hears only track power (and a refused power
// on); the outcome comes through the start result.
//
// The queue: a command waits while another is on the line. A newer command of
// the same kind for the same locomotive replaces the waiting one in its
// place: commands are built from the locomotive's newest state when they go
// out, so the waiting one carries the newest value and a slider drag leaves
// one command waiting, not a trail. Power commands, emergency stops and
// turnout commands go ahead of locomotive commands, in their own order, and
// are never replaced or dropped. At most kQueueLimit commands wait; beyond
// that the oldest locomotive command is dropped (and the user told once).
class P50xStation final : public CommandStation {
 public:
  // A command not answered this long after it was sent, or after the last
  // byte of its answer, is lost.
  static constexpr std::chrono::milliseconds kAnswerTimeout{250};
  // How often the box is asked what changed while nothing else waits.
  static constexpr std::chrono::milliseconds kPollInterval{100};
  // While a locomotive is being driven (a slider dragged: a command every
  // few tens of milliseconds) the poll keeps out of the gaps between its
  // commands, where it would hold back the next one and so the last: it
  // waits this long after a driving command's answer, yet asks at least
  // every kPollLongest.
  static constexpr std::chrono::milliseconds kPollQuiet{50};
  static constexpr std::chrono::milliseconds kPollLongest{300};
  // How long the start-up waits for a second byte after the bare no-op's
  // first: a box that takes P50 answers it with two.
  static constexpr std::chrono::milliseconds kProbeSettle{60};
  // How long the line rests before a command the box had no room for (0x08)
  // goes again.
  static constexpr std::chrono::milliseconds kFullBufferRest{50};
  static constexpr std::size_t kQueueLimit = 64;
  // The most bytes one answer may have (0xC9 reports up to 119 records).
  static constexpr std::size_t kMaxAnswer = 1024;

  enum class Phase { Idle, Starting, Running, Failed };

  struct StartResult {
    bool ok = false;
    // On failure, what the user should read: the likely causes.
    std::string message;
  };
  using StartDone = std::function<void(const StartResult&)>;

  // The link must outlive the station. Until SetListener names one, what
  // the box reports is heard by nobody.
  P50xStation(SerialLink& link, StationClock clock);

  // Finds out how the box on the open link speaks P50X: a no-op with the
  // lead-in ("X" 0xC4, answered 0x00: the box takes P50 and P50X), else a
  // bare no-op (answered 0x00 alone: P50X only, spoken without lead-in from
  // then on). Then reads track power (0xA2) and, when `powerOn`, switches it
  // on (0xA7). `done` is called once from OnReadable or Tick; on failure the
  // link is closed first. `done` must not destroy the station.
  void Start(bool powerOn, StartDone done);

  // Takes what the link has received: reads until a read comes back short
  // of the buffer (all the driver had), at most 64 reads.
  void OnReadable();
  // Acts on a deadline that has come: a lost answer, the next poll.
  void Tick();
  // When Tick should next be called; none while nothing is due.
  std::optional<std::chrono::milliseconds> NextDeadline() const;

  // Forgets every command, waiting or on the line, and goes idle: nothing
  // is sent and no deadline comes until the next Start. The link is left as
  // it is; `done` of a start under way is not called.
  void Stop();

  Phase GetPhase() const { return phase_; }
  // Whether commands are led by 0x58 (false: the box is in P50X-only mode).
  bool LeadIn() const { return leadIn_; }
  // Whether an answer is due: a frame without a readable descriptor calls
  // OnReadable on a short timer only while this holds.
  bool AwaitingAnswer() const { return inFlight_.has_value(); }
  // Commands waiting behind the one on the line.
  std::size_t Waiting() const { return queue_.size(); }
  // Whether a command from the railway is waiting or still unanswered (the
  // box's polls do not count): a program that ends waits for this to clear.
  bool CommandsPending() const;
  // Whether a command that must not be lost is waiting or unanswered: track
  // power, an emergency stop, a turnout command (a coil's off among them).
  // A line that closes or starts again lets these go first.
  bool UrgentPending() const;

  // CommandStation. Addresses outside 1-9999 are ignored.
  StationCapabilities Capabilities() const override;
  // Speed, direction, light and F1-F4 go as one 0x80 (a direction change
  // with speed 0); F5-F8 as 0x88 (with F1-F4), F9-F16 as 0x89, F17-F28 as
  // 0x8A unless the box's firmware has shown it lacks them.
  void SendLoco(int address, const LocoDrive& drive, uint32_t fields) override;
  // 0x80 with wire speed 1; a speed command (0x80) or stop waiting for it is
  // dropped.
  void EmergencyStop(int address, const LocoDrive& drive) override;
  void SendPower(bool on) override;
  // 0x84, 0x8C, 0x8D, 0x8E in a row, then one LocoReported with all of it; a
  // locomotive the box never drove is reported stopped, forward, all off.
  void QueryLoco(int address) override;
  int FineOfStep(int step) const override { return p50x::FineOfStep(step); }
  int StepOfFine(int speed) const override { return p50x::StepOfFine(speed); }
  // Null: nobody hears what the box reports.
  void SetListener(StationListener* listener) override;

  // Turnouts. Who hears about them (null: nobody, and the box's turnout
  // changes are not asked for); it must outlive the station or be cleared.
  void SetTurnoutListener(P50xTurnoutListener* listener) { turnouts_ = listener; }
  // Queues one turnout command (0x90 and its two bytes, as a turnout queue
  // makes it) behind power commands and emergency stops and ahead of
  // locomotive commands; it is never replaced or dropped, and goes again
  // when its answer is lost. Its answer goes to TurnoutAnswered. False,
  // and nothing queued, while the station is not running.
  bool SendTurnout(std::span<const uint8_t> command);
  // Asks where each turnout stands (0x94 each, between the polls whenever
  // no command waits; also when called before the start has ended); each
  // answer goes to TurnoutReported. Addresses outside 1-2047 are ignored.
  void ReadTurnouts(std::span<const int> addresses);

  // Feedback contacts. Who hears about them (null: nobody, and the box's
  // contact changes are not asked for); it must outlive the station or be
  // cleared. With a listener, a running station asks the box once (0x99,
  // and again after every start) to report every module that has a contact
  // on; after that the poll reads what changed (0xCB).
  void SetContactListener(ContactListener* listener);

  // Programming. Who hears the answers (null: nobody); it must outlive the
  // station or be cleared.
  void SetProgrammingListener(P50xProgrammingListener* listener) { programming_ = listener; }
  // Queues one programming command (0xE1, 0xE2, 0xEE-0xF6, 0xFE, 0xDE as the
  // codec makes them, or 0xA2 to read the status after the programming
  // track) in order behind power commands, emergency stops and turnouts; it
  // is never replaced or dropped, and goes again when its answer is lost.
  // Its answer goes to ProgrammingAnswered (0xA2's to PowerReported too).
  // False, and nothing queued, while the station is not running or the
  // command is not one of these.
  bool SendProgramming(std::span<const uint8_t> command);
  // Asks for the programming task's result (0xCE) between the polls; the
  // answer goes to ProgrammingResultRead. The poll asks by itself when the
  // box says a result waits.
  void ReadProgrammingResult();

 private:
  enum class JobKind : uint8_t {
    kLok, kFunc, kFuncX, kFunc34, kQuery,  // one waiting per locomotive and kind
    kFunctionQuery,                        // kQuery's 0x8D and 0x8E alone, after a change record
    kEmergencyStop, kPower,                // ahead of the others, never replaced
    kPoll,                                  // 0xC8, then 0xC9, 0xCA, 0xCB, 0xCE and 0xA2 as the flags say
    kTurnout, kTurnoutStatus,               // 0x90 (with the power commands), 0x94
    kReportContacts,                        // 0x99
    kProgramming, kProgrammingResult,       // SendProgramming's command, 0xCE
    kProbeLeadIn, kProbeBare, kStartStatus, kResync,
  };
  struct Job {
    JobKind kind = JobKind::kLok;
    int address = 0;
    bool on = false;  // kPower
    int step = 0;     // kQuery, kPoll: which of their commands is next
    LocoDrive found;  // kQuery: what the box has said so far
    p50x::Events events;  // kPoll
    std::vector<uint8_t> command;  // kTurnout: its bytes
  };

  static Job MakeJob(JobKind kind, int address = 0, bool on = false);
  static bool Replaceable(JobKind kind);
  static bool Urgent(JobKind kind);
  static bool Asking(JobKind kind);

  std::chrono::milliseconds Now() const { return clock_(); }
  void Enqueue(Job job);
  // Puts the next command on the line when none is there.
  void SendNext();
  void Send(Job job);
  // The job's next command, without lead-in.
  std::vector<uint8_t> CommandOf(const Job& job) const;
  void Drain();

  void AnswerComplete();
  // Acts on the answer to the job's current command; true when the job has
  // a further command to send.
  bool Handle(Job& job, const std::vector<uint8_t>& answer);
  bool HandleLocoAnswer(Job& job, uint8_t code);
  bool HandleQueryAnswer(Job& job, const std::vector<uint8_t>& answer);
  bool HandlePollAnswer(Job& job, const std::vector<uint8_t>& answer);
  void HandleTurnoutStatus(const Job& job, const std::vector<uint8_t>& answer);
  void HandleStartAnswer(Job& job, const std::vector<uint8_t>& answer);
  void Lost();
  // Puts a job that did not go through back at the head of its part of the
  // queue, unless a newer one of its kind is waiting.
  void Requeue(Job job);
  void ProbeBareSettled();

  void StartStep(JobKind kind);
  void StartSucceeded();
  void StartFailed(const std::string& message);

  // Tells the user once until a command succeeds again.
  void Complain(const std::string& text);
  void NoFunctionsAbove16();
  // The box refused 0x8A for `address`: no F17-F28, and the locomotive is
  // reported with them off.
  void FunctionsAbove16Refused(int address);
  LocoDrive& Latest(int address);

  SerialLink& link_;
  StationListener* listener_;  // never null
  StationClock clock_;

  Phase phase_ = Phase::Idle;
  bool leadIn_ = true;
  bool powerOnAtStart_ = false;
  StartDone startDone_;
  int maxFunction_ = kMaxFunction;

  std::deque<Job> queue_;
  std::optional<Job> inFlight_;
  uint8_t inFlightCommand_ = 0;
  std::vector<uint8_t> received_;
  std::chrono::milliseconds sentAt_{0};
  std::chrono::milliseconds lastByteAt_{0};
  std::chrono::milliseconds nextPoll_{0};
  std::chrono::milliseconds lastPoll_{0};  // when the last poll went out
  std::chrono::milliseconds restUntil_{0};  // nothing is sent before this
  bool handling_ = false;  // an answer is being acted on: nothing is sent meanwhile

  bool resync_ = false;   // a no-op must be answered before the next command
  bool outage_ = false;   // the user was told the box stopped answering
  std::set<std::string> complaints_;  // told since the last success

  // Each locomotive's newest state, as sent or as the box reported it: the
  // source of every command when it goes out, and of F9-F28 in what 0xC9
  // reports.
  std::map<int, LocoDrive> latest_;

  P50xTurnoutListener* turnouts_ = nullptr;
  std::deque<int> turnoutReads_;  // asked for by ReadTurnouts, not yet sent

  ContactListener* contacts_ = nullptr;
  P50xProgrammingListener* programming_ = nullptr;
  bool resultRead_ = false;  // ReadProgrammingResult asked, not yet sent
};

}  // namespace ferrox
