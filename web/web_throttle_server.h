#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "station/railway/contacts.h"
#include "station/railway/railway.h"
#include "station/turnouts/coil_queue.h"
#include "throttle/layout_file.h"
#include "throttle/throttle_rules.h"
#include "web/access_code.h"
#include "web/web_messages.h"

namespace ferrox {

// How the server closes a page's WebSocket: the close codes of RFC 6455.
enum class WebClose : uint16_t {
  GoingAway = 1001,      // the program ends
  Policy = 1008,         // too many messages, silent, or not reading
  TryAgainLater = 1013,  // the server is full
};

// The browser throttle's server: the JSON protocol that the page (and any
// other client, docs/web-protocol.md) speaks over one WebSocket, platform-free
// like the phones' ThrottleServer beside it. It reads the pages' messages,
// drives the shared railway and the turnout queue, and writes the replies
// and what every page must follow; it opens no socket, starts no timer and
// knows no HTTP.
//
// How a transport drives it (everything on the event loop's one thread):
//  1. Accept a WebSocket, wrap it in a WebConnection and call Connect(). The
//     core sends the hello at once. It returns 0 when the server is full: it
//     has then sent a bye with the reason and called Close().
//  2. Hand every complete text message to Receive(), one call each. The
//     transport takes in no frame or message longer than
//     kMaxTransportMessageBytes (it closes the connection); the core answers
//     one longer than kMaxMessageBytes with an error and reads nothing of
//     it. Binary messages are the transport's to drop.
//  3. When the peer closes the connection or it breaks, call Disconnected():
//     the page's locomotives are stopped and released.
//  4. When a page does not read what is sent to it (the transport's queue
//     for it stays full), call NotReading(): the page is dropped the same
//     way and Close() is called. Size that queue for the hello, which holds
//     the whole layout (up to about twice the layout file).
//  5. Call Tick() every TickInterval(): it closes pages silent for longer
//     than the heartbeat (their locomotives stopped), answers acquires the
//     box has not answered in time, and tells every page when the command
//     set in use has changed.
//  6. On the way out, Shutdown() stops and releases every page's
//     locomotives and closes every connection.
// The layout (SetLayout), the open line's turnouts (SetTurnouts), the
// feedback contacts (SetContacts) and the access code (SetAccessCode) may be
// given at any time and replaced while pages are connected.
// The core may call Send() and Close() from inside any of these calls, on
// any page's connection, not only the one reported. After Close() the core
// has forgotten that page: later reports for its id are ignored.
class WebConnection {
 public:
  virtual ~WebConnection() = default;
  // Queues one text message (JSON, valid UTF-8); must return at once. A
  // transport whose queue for this page is full reports NotReading() later,
  // never from inside Send().
  virtual void Send(std::string_view message) = 0;
  // Sends what is queued, then closes with `code`. The connection object
  // must stay valid until the call into the core that closed it has
  // returned: defer closing the socket and deleting it to the event loop.
  virtual void Close(WebClose code) = 0;
};

struct WebThrottleOptions {
  // Now, for the heartbeats, the rate limit and the access code's pause.
  // Empty: the steady clock.
  std::function<ThrottleClock::time_point()> now;
  // One line per page that connects, is refused, leaves or gives a wrong
  // access code, without a line end. Empty: nothing is told.
  std::function<void(const std::string&)> log;
};

// The server. Limits: ThrottleLimits::kMaxClients pages; a message longer
// than kMaxMessageBytes is refused unread; a page that sends more than
// ThrottleLimits::kBurstMessages messages at once or
// kMessagesPerSecond a second over time is told why and closed, as is one
// silent for longer than the heartbeat (any message counts; a page sends
// ping when it has nothing else to say); a page holds at most kMaxHeld
// locomotives.
//
// Every message that is not understood, is out of range or is not allowed
// is answered with an error to the page that sent it, and changes nothing.
//
// Locomotives: any number of pages and phones may hold one; every command
// changes the railway's one record, and every page holding the locomotive is
// told its new state, the page that sent the command too (the page shows
// what the server says), whoever made the change: the panel, a phone,
// another page or the box itself. Nothing is sent to the box for a change
// that is only told. A page drives only what it holds; release lets a
// locomotive go without stopping it. When a page that may drive leaves,
// breaks, stops reading or goes silent, its locomotives are stopped.
//
// The access code (SetAccessCode): with one, a page may only watch until it
// gives the code (auth): it may acquire locomotives to see them, but every
// message that changes the railway is refused, and its leaving stops
// nothing.
//
// Turnouts and routes go to the turnout queue, coil-safe as the phones'; a
// refusal, and a command the queue drops later, is told to the page that
// asked. Every change of a turnout's state is told to every page, and so is
// every change of a contact that the layout names.
class WebThrottleServer final : public RailwayObserver, public TurnoutObserver, public ContactObserver {
 public:
  using ClientId = uint64_t;

  static constexpr std::size_t kMaxClients = ThrottleLimits::kMaxClients;
  static constexpr std::size_t kMaxMessageBytes = web::kMaxMessageBytes;
  static constexpr int kHeartbeatSeconds = ThrottleLimits::kHeartbeatSeconds;
  static constexpr std::size_t kMaxHeld = web::kMaxHeld;

  // The railway must outlive the server.
  WebThrottleServer(Railway& railway, WebThrottleOptions options = {});
  ~WebThrottleServer() override;
  WebThrottleServer(const WebThrottleServer&) = delete;
  WebThrottleServer& operator=(const WebThrottleServer&) = delete;

  // A page connected from `peer` (an address to log). Returns its id (never
  // 0), or 0 when the server is full. The connection must stay valid until
  // Disconnected(), NotReading() or Close().
  ClientId Connect(WebConnection& connection, std::string_view peer);
  // One text message from the page.
  void Receive(ClientId id, std::string_view message);
  // The connection is gone: stops and releases the page's locomotives.
  // Close() is not called.
  void Disconnected(ClientId id);
  // The page does not read what is sent to it: stops and releases its
  // locomotives, and closes it.
  void NotReading(ClientId id);
  // Heartbeats, acquire time-outs, the command set's changes: call every
  // TickInterval().
  void Tick();
  std::chrono::milliseconds TickInterval() const;
  // Stops and releases every page's locomotives and closes them all.
  void Shutdown();

  std::size_t ClientCount() const { return sessions_.size(); }

  // The layout that names the roster, turnouts, routes and contacts (kept
  // as a copy). Connected pages get the new lists at once. Where a queue is
  // given, it is fitted to the layout as the phone server fits it (both may
  // do so: the box is asked once for a turnout that waits to be read).
  void SetLayout(Layout layout);
  const Layout& GetLayout() const { return layout_; }
  // The turnouts of the open line, or null while none is open (turnout
  // commands are then refused). The queue must stay valid until it is
  // replaced or cleared here: clear it before destroying it.
  void SetTurnouts(TurnoutQueue* queue);
  // The feedback contacts, or null. They must stay valid until replaced or
  // cleared here.
  void SetContacts(Contacts* contacts);
  // The code a page must give to drive; empty: none. A new code takes the
  // right to drive from every page until it gives the new one, and every
  // page is told what it may do now; the code in use given again changes
  // nothing.
  void SetAccessCode(std::string code);
  // Whether a page must give a code to drive.
  bool CodeRequired() const { return gate_.Required(); }

  // RailwayObserver: every page holding the locomotive is told its state
  // (not yet those whose acquire waits for the box).
  void LocoChanged(const LocoChange& change) override;
  void PowerChanged(TrackPower power) override;
  // Answers the acquires waiting for this locomotive.
  void LocoConfirmed(const RailwayLoco& loco) override;
  // A notice to every page holding the locomotive.
  void LocoRefused(int address, const std::string& why) override;
  // Whether a page holds the locomotive.
  bool Holds(int address) const override;
  // A notice to every page.
  void StationNotice(const std::string& text) override;

  // TurnoutObserver: the turnout's state to every page.
  void TurnoutSet(int address, TurnoutState state) override;
  // A notice to the page that asked for the dropped command, once for a
  // row of drops with one reason.
  void TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) override;

  // ContactObserver: a contact the layout names, to every page.
  void ContactChanged(const ContactChange& change) override;

 private:
  struct Session;

  void Handle(Session& session, const web::Request& request);
  void Refuse(Session& session, web::ErrorCode code, std::string message, web::RequestType request);
  void Acquire(Session& session, int address);
  void Authenticate(Session& session, const std::string& code);
  void SetTurnout(Session& session, const web::Request& request);
  void SetRoute(Session& session, const std::string& name);
  // Answers a held locomotive's acquire with its whole state.
  void Answer(Session& session, LocoHold& hold);
  web::LocoView ViewOf(const RailwayLoco& loco) const;
  web::StationFacts CurrentFacts() const;
  web::LayoutStates States() const;
  web::Access AccessOf(const Session& session) const;
  // Tells every page when the command set's facts have changed since last
  // told, and lets go of locomotives it no longer drives.
  void FollowStation();
  void SendAll(const std::string& message) const;
  void End(ClientId id, const char* why, std::optional<WebClose> close);
  void Log(const std::string& line) const;
  ThrottleClock::time_point Now() const;

  Railway& railway_;
  WebThrottleOptions options_;
  Layout layout_;
  TurnoutQueue* turnouts_ = nullptr;
  Contacts* contacts_ = nullptr;
  TurnoutAskers askers_;
  web::AccessGate gate_;
  web::StationFacts facts_;
  std::map<ClientId, std::unique_ptr<Session>> sessions_;
  ClientId nextId_ = 1;
};

}  // namespace ferrox
