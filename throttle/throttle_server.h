#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station/railway/railway.h"
#include "station/turnouts/coil_queue.h"
#include "throttle/layout_file.h"
#include "throttle/throttle_rules.h"

namespace ferrox {

// The phone server: the WiThrottle protocol that phone throttles speak,
// platform-free. It reads the clients' lines, drives the shared railway and
// writes the replies; it opens no socket and starts no timer.
//
// How a transport drives it (everything on the event loop's one thread):
//  1. Accept a connection, wrap it in a ThrottleConnection and call
//     Connect(). The core writes the greeting at once. It returns 0 when the
//     server is full: it has then written the reason and called Close().
//  2. Hand every chunk of bytes read from the socket to Receive(), as it
//     comes: the core splits the lines, keeps half a line for the next chunk,
//     and bounds what it keeps.
//  3. When the peer closes the connection or it breaks, call Disconnected():
//     the client's locomotives are stopped and released.
//  4. Call Tick() every TickInterval() (a second with a command set that
//     reads nothing back, 100 ms with one that reads the box): it stops the
//     locomotives of clients whose heartbeat ran out, and answers the
//     acquires whose locomotive the box has not told in time.
//  5. On the way out, Shutdown() stops and releases every client's
//     locomotives and closes every connection.
// The layout (SetLayout) and the turnouts of the open line (SetTurnouts)
// may be given at any time and replaced while clients are connected.
// The core may call Write() and Close() from inside any of these calls, on
// any client's connection, not only the one reported. After Close() the core
// has forgotten that client: later reports for its id are ignored, so a
// transport may report a disconnect for it or not.
class ThrottleConnection {
 public:
  virtual ~ThrottleConnection() = default;
  // Queues bytes for the client; must return at once. A transport whose
  // queue for this client is full may drop the connection (and report it
  // with Disconnected() later, not from inside Write()).
  virtual void Write(std::string_view bytes) = 0;
  // Sends what is queued, then closes. The connection object must stay
  // valid until the call into the core that closed it has returned: defer
  // closing the socket and deleting it to the event loop.
  virtual void Close() = 0;
};

struct ThrottleServerOptions {
  // Now, for the heartbeats and the rate limit. Empty: the steady clock.
  std::function<ThrottleClock::time_point()> now;
  // One line per client that connects, is refused or leaves, without a
  // line end (headless mode prints it). Empty: nothing is told.
  std::function<void(const std::string&)> log;
};

// The server. Limits: kMaxClients clients; a line longer than kMaxLineLength
// bytes is dropped whole; a client that sends more than kBurstLines lines at
// once or more than kLinesPerSecond lines a second over time is told why
// and closed (its locomotives stopped and released). Anything the core does
// not understand is ignored; lines with control bytes are dropped. Nothing
// from a client is ever echoed except its locomotive keys (checked to be S
// or L and a number) and its throttle letter (a printable ASCII character).
//
// Turnouts and routes: the phones' turnout commands (PTAC, PTAT, PTA2 and
// an address) and route commands (PRA2 and R1, R2, ...) go to the turnout
// queue; every change of a turnout's state that the queue reports, from any
// phone or read from the box, is told to every phone (PTA). A command that is
// not understood or that the queue refuses is answered HM with the reason
// to the phone that sent it, and nothing is sent to the box.
class ThrottleServer final : public RailwayObserver, public TurnoutObserver {
 public:
  using ClientId = uint64_t;

  // The limits every throttle server keeps (ThrottleLimits), and the
  // phones' own.
  static constexpr std::size_t kMaxClients = ThrottleLimits::kMaxClients;
  static constexpr std::size_t kMaxLineLength = 1024;
  static constexpr int kHeartbeatSeconds = ThrottleLimits::kHeartbeatSeconds;
  static constexpr int kBurstLines = ThrottleLimits::kBurstMessages;
  static constexpr int kLinesPerSecond = ThrottleLimits::kMessagesPerSecond;
  // The speed scale of the protocol: 0-126, the railway's fine speed.
  static constexpr int kMaxSpeed = 126;
  static constexpr std::chrono::milliseconds kAcquireTimeout = ThrottleLimits::kAcquireTimeout;

  // The railway must outlive the server.
  ThrottleServer(Railway& railway, ThrottleServerOptions options = {});
  ~ThrottleServer() override;
  ThrottleServer(const ThrottleServer&) = delete;
  ThrottleServer& operator=(const ThrottleServer&) = delete;

  // A client connected from `peer` (an address to log). Returns its id
  // (never 0), or 0 when the server is full. The connection must stay valid
  // until Disconnected() or Close().
  ClientId Connect(ThrottleConnection& connection, std::string_view peer);
  // Bytes from the client.
  void Receive(ClientId id, std::string_view bytes);
  // The connection is gone: stops and releases the client's locomotives.
  // Close() is not called.
  void Disconnected(ClientId id);
  // Heartbeat expiry and acquire time-outs: call every TickInterval().
  void Tick();
  std::chrono::milliseconds TickInterval() const;
  // Stops and releases every client's locomotives and closes them all.
  void Shutdown();

  std::size_t ClientCount() const { return sessions_.size(); }

  // The layout that names the roster, the turnouts and the routes (kept as
  // a copy). Connected phones get the new roster, turnout and route lists
  // at once: a turnout listed before keeps its state (the queue keeps it by
  // address), and the queue's coil time becomes the layout's. Where the box
  // can tell (P50X), the newly listed turnouts are read from it.
  void SetLayout(Layout layout);
  const Layout& GetLayout() const { return layout_; }
  // The turnouts of the open line, or null while none is open (turnout
  // commands are then refused). The queue must stay valid until it is
  // replaced or cleared here: clear it before destroying it. The server
  // observes it meanwhile, sets its coil time from the layout, and has the
  // layout's turnouts read from the box where it can tell (P50X).
  void SetTurnouts(TurnoutQueue* queue);

  // RailwayObserver: tells every throttle holding the locomotive (not yet
  // those whose acquire waits for the box).
  void LocoChanged(const LocoChange& change) override;
  // Power to every client: PPA1 or PPA0.
  void PowerChanged(TrackPower power) override;
  // Answers the acquires waiting for this locomotive.
  void LocoConfirmed(const RailwayLoco& loco) override;
  // HM with the reason to every client holding the locomotive.
  void LocoRefused(int address, const std::string& why) override;
  // Whether a phone's throttle holds the locomotive.
  bool Holds(int address) const override;
  // HM to every client.
  void StationNotice(const std::string& text) override;

  // TurnoutObserver: PTA<state><address> to every client.
  void TurnoutSet(int address, TurnoutState state) override;
  // HM with the reason to the client that asked for the dropped command,
  // once for a row of drops with one reason.
  void TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) override;

 private:
  struct Session;
  struct Throttle;
  struct Key;

  void HandleLine(Session& session, std::string_view line);
  void HandleThrottle(Session& session, std::string_view line);
  void HandleTurnout(Session& session, std::string_view line);
  void HandleRoute(Session& session, std::string_view line);
  // Why a turnout command cannot be taken before it reaches the queue:
  // no line is open.
  bool RefuseWithoutLine(Session& session);
  void TellRefusal(Session& session, TurnoutRefusal why);
  // The roster, turnout and route lines, in the order they are sent.
  std::vector<std::string> LayoutLines(bool atConnect) const;
  bool Momentary(int address, int function) const;
  void Acquire(Session& session, Throttle& throttle, const Key& key);
  // Confirms a held key and tells its whole state.
  void Answer(Session& session, char letter, Key& key);
  void Act(Session& session, Throttle& throttle, const Key& key, std::string_view action);
  void StopAll(Session& session);
  void End(ClientId id, const char* why, bool close);
  void Log(const std::string& line) const;
  ThrottleClock::time_point Now() const;

  Railway& railway_;
  ThrottleServerOptions options_;
  Layout layout_;
  TurnoutQueue* turnouts_ = nullptr;
  // Who is told of a turnout command that is dropped.
  TurnoutAskers askers_;
  std::map<ClientId, std::unique_ptr<Session>> sessions_;
  ClientId nextId_ = 1;
};

}  // namespace ferrox
