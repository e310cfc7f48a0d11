#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "station/p50x/p50x_codec.h"
#include "station/p50x/p50x_station.h"

namespace ferrox {

// One task for a locomotive's decoder: a CV read or written on the
// programming track, the long address read or written there, or a CV
// written on the main while the locomotive runs.
struct ProgrammingTask {
  enum class Kind : uint8_t {
    kRead,              // direct mode, one CV
    kWrite,
    kPagedRead,         // paged mode, for old decoders
    kPagedWrite,
    kReadLongAddress,   // CV17/18
    kWriteLongAddress,  // CV17/18, and bit 5 of CV29
    kMainWrite,         // on the main: no answer from the decoder
  };
  Kind kind = Kind::kRead;
  int cv = 1;        // 1-1024; unused for the long address
  int value = 0;     // to write: 0-255, or the long address 1-10239
  int address = 0;   // kMainWrite: the locomotive, 1-9999

  bool OnTheMain() const { return kind == Kind::kMainWrite; }
  bool Writes() const {
    return kind == Kind::kWrite || kind == Kind::kPagedWrite || kind == Kind::kWriteLongAddress ||
           kind == Kind::kMainWrite;
  }
  friend bool operator==(const ProgrammingTask&, const ProgrammingTask&) = default;
};

// "read CV 29", "write CV 3 = 10", "write the long address 1234",
// "write CV 3 = 10 of locomotive 3 on the main": the task in words.
std::string DescribeTask(const ProgrammingTask& task);

// What became of a task, or of the programming track, for the window.
struct ProgrammerReport {
  enum class What : uint8_t {
    kRunning,   // the box took the task; its result follows
    kDone,      // `value` holds what was read (nothing for a write)
    kFailed,    // `text` says why
    kEnded,     // cancelled, or ended for taking too long
    kTrackOff,  // the programming track is off again; see powerLeftOff
  };
  What what = What::kRunning;
  ProgrammingTask task;
  std::optional<int> value;
  // One sentence for the user.
  std::string text;
  // kTrackOff: track power was on before programming and is off now (the
  // box leaves it off); the window offers to switch it on again.
  bool powerLeftOff = false;
};

// Programs decoders through a running P50X station, one task at a time and
// never waiting: every command goes through the station's queue between the
// railway's own, and the result of a task on the programming track is read
// when the box's change poll says it waits (0xCE), and at least every
// kResultAsk besides. A task with no result after kResultLimit is ended
// (0xFE) and reported.
//
// The programming track is switched on (0xE1) before the first task on it,
// after the box's status has told whether track power was on, and stays on
// until EndTrack: switching it off (0xE2) leaves track power off, so the
// status is read again and, where power was on before, it is switched on
// again when asked for, else the report says it is off.
//
// The frame calls Tick when NextDeadline has come (the station line does so
// for it); the station calls the listener, which this is.
class P50xProgrammer final : public P50xProgrammingListener {
 public:
  using Reported = std::function<void(const ProgrammerReport&)>;

  // How long a task on the programming track may take before it is ended.
  static constexpr std::chrono::milliseconds kResultLimit{30000};
  // How often the result is asked for while the box has not said it waits.
  static constexpr std::chrono::milliseconds kResultAsk{1000};

  // The station must outlive the programmer; the programmer sets itself as
  // the station's programming listener and clears it as it ends.
  P50xProgrammer(P50xStation& station, StationClock clock);
  ~P50xProgrammer() override;
  P50xProgrammer(const P50xProgrammer&) = delete;
  P50xProgrammer& operator=(const P50xProgrammer&) = delete;

  // Who hears the reports; called from Begin, Tick and the station's calls.
  void SetReported(Reported reported) { reported_ = std::move(reported); }

  // Starts `task`. A task while another runs, while the station is not
  // running, or with a CV, value or address out of range is reported
  // kFailed at once and nothing is sent.
  void Begin(const ProgrammingTask& task);
  // Ends the running task: one still being accepted is ended as soon as
  // the box has taken it; one waiting for its result with 0xFE. Reported
  // kEnded. Nothing happens while no task runs.
  void Cancel();
  // Switches the programming track off once no task runs (cancelling the
  // running one first), then reads track power; `restorePower`: switch it
  // on again where it was on before programming. Nothing happens while the
  // programming track is off and no task runs.
  void EndTrack(bool restorePower);
  // The program ends: nobody hears the reports from now on, and the
  // programming track goes off (a running task is ended first; track power
  // stays as the box leaves it). The line's last commands carry it.
  void Leave();
  // Forgets the task and the programming track without a word to the box:
  // the line closed or started anew. A task that ran is reported kFailed.
  void Reset();

  // Whether a task runs or the programming track is being switched.
  bool Busy() const { return state_ != State::kIdle; }
  bool TrackOn() const { return trackOn_; }

  void Tick();
  std::optional<std::chrono::milliseconds> NextDeadline() const;

  // P50xProgrammingListener.
  void ProgrammingAnswered(uint8_t command, uint8_t answer) override;
  void ProgrammingResultRead(const p50x::ProgrammingResult& result) override;

 private:
  enum class State : uint8_t {
    kIdle,
    kPowerBefore,  // 0xA2 before the programming track goes on
    kTrackOn,      // 0xE1
    kSent,         // the task's command, waiting for the box to take it
    kWaiting,      // taken; its result is due
    kEnding,       // 0xFE
    kTrackOff,     // 0xE2
    kPowerAfter,   // 0xA2 after the programming track went off
  };

  std::chrono::milliseconds Now() const { return clock_(); }
  void Send(State next, const std::vector<uint8_t>& command);
  void SendTask();
  void Finish(ProgrammerReport::What what, std::string text, std::optional<int> value = std::nullopt);
  void Report(ProgrammerReport report);
  void TaskTaken(uint8_t answer);
  void TrackOffAnswered(uint8_t answer);
  void PowerAfter(uint8_t status);
  // Goes on with what waited for the task to end.
  void AfterTask();

  P50xStation& station_;
  StationClock clock_;
  Reported reported_;

  State state_ = State::kIdle;
  ProgrammingTask task_;
  bool taskRuns_ = false;      // Begin was called and the task is not yet reported
  bool cancelled_ = false;     // Cancel came before the box took the task
  std::string endText_;        // why 0xFE was sent
  bool trackOn_ = false;
  bool powerBefore_ = false;   // track power as it was before the programming track went on
  bool endTrack_ = false;      // EndTrack waits for the task to end
  bool restorePower_ = false;
  std::chrono::milliseconds deadline_{0};  // kWaiting: the task is ended then
  std::chrono::milliseconds nextAsk_{0};   // kWaiting: the result is asked for then
};

}  // namespace ferrox
