#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "language/translate.h"
#include <vector>

#include "station/railway/railway.h"
#include "station/turnouts/coil_queue.h"
#include "throttle/layout_file.h"

namespace ferrox {

// What every network throttle server keeps alike, the phones' and the
// browsers': a client's limits, an acquire that waits for the box's word,
// what becomes of a client's trains when it leaves or goes silent, how the
// turnouts are fitted to the layout, and who hears of a turnout command that
// was dropped. Platform-free, single-threaded like the railway.

// The clock of the heartbeats and rate limits; tests give a fake one.
using ThrottleClock = std::chrono::steady_clock;

struct ThrottleLimits {
  static constexpr std::size_t kMaxClients = 16;
  // A client not heard from for longer than this has its locomotives
  // stopped.
  static constexpr int kHeartbeatSeconds = 10;
  // Messages (a phone's lines, a page's messages) a client may send at
  // once, and a second over time: more than a person could.
  static constexpr int kBurstMessages = 200;
  static constexpr int kMessagesPerSecond = 50;
  // With a command set that reads the box, an acquire is answered once the
  // box has told the locomotive's state, or after this long from what the
  // railway holds.
  static constexpr std::chrono::milliseconds kAcquireTimeout{300};
};

// How often a server's Tick() must run: 100 ms with a command set that
// reads the box (the acquires' deadlines), else a second (the heartbeats).
std::chrono::milliseconds ThrottleTickInterval(const StationCapabilities& capabilities);

// A client's allowance of messages: kBurstMessages at once, given back at
// kMessagesPerSecond.
class MessageBudget {
 public:
  explicit MessageBudget(ThrottleClock::time_point now) : last_(now) {}
  // Gives back what the time since the last call earned; call once for each
  // chunk or message received, before Take().
  void Refill(ThrottleClock::time_point now);
  // Spends one message; false when none was left (the client is then to be
  // told and closed).
  bool Take() { return --credit_ >= 0; }

 private:
  double credit_ = ThrottleLimits::kBurstMessages;
  ThrottleClock::time_point last_;
};

// Printable ASCII only, at most 32 characters: what a server logs of a
// peer's address or a client's own name.
std::string PrintableName(std::string_view text);

// Why an acquire is refused: "Ferrox drives addresses 1 to 99 only; S0 is
// not one of them." with `asked` as the client wrote it (checked text).
std::string AddressRangeText(int maxAddress, std::string_view asked);

// One locomotive a client holds, and whether the box's word on its state is
// still awaited.
struct LocoHold {
  int address = 0;
  // Acquired, and waiting for the box to tell the state until `deadline`:
  // the client has been told nothing of it yet.
  bool pending = false;
  ThrottleClock::time_point deadline;

  // Whether the wait is over without the box's word: answer from the
  // railway's record.
  bool Due(ThrottleClock::time_point now) const { return pending && now >= deadline; }
};

// Starts (or starts again) holding `hold.address`. Returns true when its
// state may be told at once: a command set that reads nothing back. Else
// the hold waits and the box is asked: answer it when the railway confirms
// the locomotive (LocoConfirmed, which may come from inside this call) or
// once Due(), whichever is first.
bool StartHold(Railway& railway, LocoHold& hold, ThrottleClock::time_point now);

// What a client's trains do when it leaves, breaks or goes silent: each of
// these locomotives is set to speed 0, once.
void StopLocomotives(Railway& railway, const std::set<int>& addresses);

// The turnout queue made to fit the layout: the layout's coil time, and
// where the box can tell (P50X), `toRead` read from it (every listed
// turnout when the queue is given, the newly listed ones when the layout is
// replaced).
void FitTurnouts(TurnoutQueue& queue, const Layout& layout, std::span<const int> toRead);
// The turnouts that `next` lists and `before` does not, in file order.
std::vector<int> NewlyListed(const Layout& before, const Layout& next);
// Every turnout the layout lists, in file order.
std::vector<int> ListedTurnouts(const Layout& layout);
// The highest turnout address a client may name: the open line's, or
// P50X's while no line is open (the command is then refused all the same).
int TurnoutAddressLimit(const TurnoutQueue* queue);
// What a client is told of a turnout command while no line is open.
// In English; the server translates it as it sends it.
inline constexpr const char* kNoTurnoutLineText =
    TrLater("No command station line is open: the turnout was not switched.");

// Who asked last for each turnout while its command may wait, so that a
// command the queue drops later is told to that client, once for a row of
// drops with one reason.
class TurnoutAskers {
 public:
  using ClientId = uint64_t;

  // `client` asked for the turnout at `address`: a new row of drops
  // begins.
  void Asked(int address, ClientId client);
  // A command reached the line: the next drop begins a new row.
  void Reached() { lastTold_ = 0; }
  // Forgets everything (a new queue).
  void Clear();
  // Who asked for the dropped command, or 0 when nobody did.
  ClientId AskedFor(const TurnoutCommand& command) const;
  // Whether `client` is to be told of a drop for `why`: false when it was
  // told of the same reason just before.
  bool TellOnce(ClientId client, TurnoutRefusal why);

 private:
  std::map<int, ClientId> askedBy_;
  ClientId lastTold_ = 0;
  TurnoutRefusal lastWhy_ = TurnoutRefusal::None;
};

}  // namespace ferrox
