#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/p50_box.h"
#include "sim/port_settings.h"

namespace ferrox::sim {

// The two ways an Intellibox takes its serial line in P50X mode.
//   Mixed:    P50 bytes as P50Box decodes them, and every P50X command
//             led by 'X' (0x58) or 'x' (0x78): a command byte from 0x80 up
//             with its parameters, or a text command ending in CR. A bare
//             0xC4 is P50's read of feedback module 4, answered with two
//             bytes; led by 'X' it is the P50X no-op, answered 0x00.
//   P50XOnly: every byte from 0x80 up starts a P50X command, every byte
//             below starts a text command; P50 bytes are not taken.
//   P50Only:  a box set to P50 alone: every byte goes to the P50 decoder,
//             with the P50X box's turnout words and coil rules.
// The text commands ZzA1 and ZzA0 switch to P50XOnly and back.
enum class StationMode { Mixed, P50XOnly, P50Only };

// Faults the box can be told to show, for tests and demonstrations.
struct BoxFaults {
  bool noAnswer = false;     // every answer is kept back (a broken receive wire)
  bool cutNextAnswer = false;  // the next answer stops after half its bytes
  std::set<int> busy;        // locomotives held by another device: 0x80 answered 0x0D
  bool oldFirmware = false;  // 0x8A and 0x8E unknown: answered 0x01
  bool powerRefused = false;  // 0xA7 answered 0x06 (overheated); status shows it
  bool locoMemoryFull = false;  // a locomotive not yet in the table: 0x80 and 0x88-0x8A answered 0x0B
  // The box's queue of turnout commands: 0x90 answered 0x40 (three quarters
  // full, the command still acts) or 0x09 (full, nothing switched).
  enum class TurnoutQueue { Free, AlmostFull, Full } turnoutQueue = TurnoutQueue::Free;
  // The programming track: every task ends with this status (no decoder
  // 0xFC, short circuit 0xFD, no acknowledge 0xFE) until the decoder is put back.
  enum class Track { Decoder, NoDecoder, Short, NoAck } track = Track::Decoder;
  bool ptBusy = false;  // the next programming task is answered 0x80 (busy)
};

// How long a programming task takes before its result waits for 0xCE.
struct TaskTimes {
  double read = 2.5;   // seconds: a read tries the bits one by one
  double write = 1.0;
};

// A simulated Intellibox in P50X mode: it decodes P50X commands and the P50
// bytes between them, answers every P50X command as the box does, keeps the
// railway (track power, a locomotive table of speed 0..127, direction, light
// and F1..F28 for addresses 1..9999, turnouts 1..2047) and the change lists
// that a program reads with 0xC8, 0xC9 and 0xCA. Lines of the box's own knob
// and keys (Operate) change the railway and fill those lists.
//
// It checks the rules that protect real turnout coils: never two coils on at
// once, never one on for longer than kCoilLimit.
//
// Pure, as P50Box: bytes and operator lines go in with their time,
// events come out, each P50X event with the answer bytes to send back. No
// I/O and no clock; the caller calls Expire when Deadline() has passed.
class P50XBox {
 public:
  // A command whose next byte comes later than this is dropped.
  static constexpr double kByteTimeout = 0.2;
  // A coil on for this long is reported.
  static constexpr double kCoilLimit = 5.0;
  // Text commands longer than this are not kept whole.
  static constexpr std::size_t kMaxText = 64;
  // The box reports at most this many changed locomotives per 0xC9, and
  // keeps at most this many turnout changes (newer ones push out the oldest).
  static constexpr std::size_t kMaxLocoEvents = 119;
  static constexpr std::size_t kMaxTurnoutEvents = 64;
  static constexpr int kMaxLocoAddress = 9999;
  static constexpr int kMaxTurnoutAddress = 2047;
  static constexpr int kMaxCv = 1024;
  static constexpr int kMaxLongAddress = 10239;
  // Feedback modules 1..kMaxModule of 16 contacts each (s88 and the box's other buses).
  static constexpr int kMaxModule = 128;

  explicit P50XBox(PortSettings line = {}, StationMode mode = StationMode::Mixed, TaskTimes taskTimes = {});

  // Takes one byte that arrived at `time` (never earlier than the byte
  // before) and appends the events it completes.
  void Receive(uint8_t byte, double time, std::vector<BoxEvent>& events);
  // Drops a command cut short and reports coils on too long, once `time` is
  // past Deadline(). Receive applies the same rules itself.
  void Expire(double time, std::vector<BoxEvent>& events);
  // The next instant at which Expire has something to do; none when nothing waits.
  std::optional<double> Deadline() const;

  void SetLine(const PortSettings& line, double time, std::vector<BoxEvent>& events);
  void ReportLine(double time, std::vector<BoxEvent>& events);
  // A close cuts off a command being received; the railway keeps its state.
  void PortOpened(double time, std::vector<BoxEvent>& events);
  void PortClosed(double time, std::vector<BoxEvent>& events);
  // The simulator stops: a command being received is dropped and a coil
  // still on is reported.
  void Finish(double time, std::vector<BoxEvent>& events);

  // One line of the box's own knob and keys (see OperatorHelp). On success
  // appends one Operator event and returns nothing; else returns why the
  // line was refused, and nothing changed.
  std::optional<std::string> Operate(const std::string& line, double time, std::vector<BoxEvent>& events);

  StationMode Mode() const { return mode_; }
  bool Power() const { return power_; }
  bool Halted() const { return halted_; }
  uint32_t Baud() const { return baud_; }
  const BoxFaults& Faults() const { return faults_; }
  const PortSettings& Line() const { return line_; }
  // Every locomotive that a command or the operator has reached, by address.
  const std::map<int, BoxLoco>& Locos() const { return locos_; }
  // Every turnout switched so far, by address: true for closed (green).
  const std::map<int, bool>& Turnouts() const { return turnouts_; }
  // A coil that is on: when it went on, and whether it was reported as on
  // for too long.
  struct Coil {
    double since = 0;
    bool reported = false;
  };
  // The coils that are on, by (turnout, green).
  const std::map<std::pair<int, bool>, Coil>& CoilsOn() const { return coils_; }

  // The programming track: on (track power is then off), and a task that runs.
  bool ProgrammingTrack() const { return programmingTrack_; }
  bool TaskRunning() const { return task_.has_value(); }
  // A CV (1..kMaxCv) of the decoder on the programming track.
  int DecoderCv(int cv) const { return cvs_.at(std::size_t(cv)); }
  // The CVs written on the main, by locomotive, then by CV.
  const std::map<int, std::map<int, int>>& MainCvs() const { return mainCvs_; }
  // The feedback contacts of every module that had one on, contact 1 in bit 15.
  const std::map<int, uint16_t>& Contacts() const { return contacts_; }

 private:
  enum class Reading { Idle, LeadIn, Binary, Text };

  BoxEvent Begin(EventKind kind, double time, std::vector<uint8_t> bytes) const;
  void FeedP50(uint8_t byte, double time, std::vector<BoxEvent>& events);
  void FoldP50(BoxEvent event, std::vector<BoxEvent>& events);
  void StartCommand(uint8_t byte, double time, std::vector<BoxEvent>& events);
  void Execute(double time, std::vector<BoxEvent>& events);
  void ExecuteText(double time, std::vector<BoxEvent>& events);
  void Answer(BoxEvent& event, std::vector<uint8_t> answer);
  bool OnStationLine() const;
  std::optional<std::string> OperateLoco(const std::vector<std::string>& words, BoxEvent& event);
  std::optional<std::string> OperateFault(const std::vector<std::string>& words);
  void DropPending(HalfReason reason, double time, std::vector<BoxEvent>& events);
  void CoilOn(int address, bool green, double time, std::vector<BoxEvent>& events);
  // Switches off the coils of one turnout (0: every coil); returns the turnouts.
  std::vector<int> CoilsOff(int address);
  void NoteLocoChange(int address);
  std::optional<std::string> OperateProgrammingTrack(const std::vector<std::string>& words);
  std::optional<std::string> OperateContact(const std::vector<std::string>& words, BoxEvent& event);
  // 0xEE, 0xEF, 0xF0, 0xF1, 0xF5, 0xF6: starts a task, or answers why not.
  void StartTask(uint8_t command, const uint8_t* p, double time, BoxEvent& event);
  // The task's time is up: its result waits for 0xCE.
  void FinishTask(double time, std::vector<BoxEvent>& events);
  void NoteContactChange(int module);

  // A programming task that runs.
  struct Task {
    std::string kind;  // as BoxEvent::task
    int cv = 0;        // 0 for the long address
    int value = -1;    // to write; -1 for a read
    double due = 0;
  };

  PortSettings line_;
  StationMode mode_;
  uint32_t baud_ = 2400;
  P50Box p50_;
  BoxFaults faults_;

  bool power_ = false;
  bool halted_ = false;
  std::map<int, BoxLoco> locos_;
  std::map<int, bool> turnouts_;
  std::map<std::pair<int, bool>, Coil> coils_;

  // The change lists, filled by the operator and emptied by the program.
  std::vector<int> changedLocos_;
  std::deque<std::pair<int, bool>> turnoutEvents_;
  bool powerOffEvent_ = false;
  bool statusEvent_ = false;

  TaskTimes taskTimes_;
  bool programmingTrack_ = false;
  std::array<uint8_t, kMaxCv + 1> cvs_{};  // the decoder's CVs; [0] unused
  std::optional<Task> task_;
  std::vector<uint8_t> result_;  // a task's status and value, until 0xCE reads it
  std::map<int, std::map<int, int>> mainCvs_;
  std::map<int, uint16_t> contacts_;
  std::vector<int> changedModules_;  // the modules that 0xCB reports next

  Reading reading_ = Reading::Idle;
  std::vector<uint8_t> pending_;  // the bytes of the command being received
  std::size_t bodyAt_ = 0;        // where the command starts after a lead-in
  std::size_t textLength_ = 0;    // text bytes received, kept or not
  std::size_t needed_ = 0;        // Binary: the bytes the whole command takes
  double lastByte_ = 0;
};

// The operator lines that Operate takes, one per line, for --help and errors.
const char* OperatorHelp();

// The P50X speed (0..127) that a P50 speed step (0..14) stands for, and back.
int SpeedOfStep(int step);
int StepOfSpeed(int speed);

}  // namespace ferrox::sim
