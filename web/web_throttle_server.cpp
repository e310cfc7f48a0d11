/*
 * Serves the browser pages that drive the railway: it keeps a session for each connected page,
 * carries out the pages' requests and tells them what changes. Receive charges a message to the
 * page's budget, brings the station's facts up to date, has the message parsed and passes it to
 * Handle, which checks the right to drive and the hold before it acts. News comes back through the
 * observer callbacks of the railway, the turnout queue and the contacts, and goes to the pages it
 * concerns. Sessions leave through End, which also stops the locomotives of a page that was
 * allowed to drive. Tick has to be called regularly, for silent pages and overdue acquires are
 * dealt with there.
 */
#include "web/web_throttle_server.h"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "language/translate.h"

namespace ferrox {

using web::ErrorCode;
using web::RequestType;

// What the server keeps about one page. `mayDrive` is the right it has now and can be taken back;
// `drove`, once set, stays set. A pending hold in `held` has not yet been answered with
// "acquired".
struct WebThrottleServer::Session {
  ClientId id = 0;
  // Not owned: the connection must stay valid until End has removed the session.
  WebConnection* connection = nullptr;
  std::string peer;
  bool mayDrive = false;
  // It has been allowed to drive: its locomotives stop when it leaves.
  bool drove = false;
  ThrottleClock::time_point lastHeard;
  // Only a placeholder start; Connect puts in a budget that begins at the moment the page arrives.
  MessageBudget budget{ThrottleClock::time_point{}};
  // By address; map nodes stay put while the railway tells of a change.
  std::map<int, LocoHold> held;

  void Send(const std::string& message) const { connection->Send(message); }
  std::string Label() const { return "page " + std::to_string(id); }
};

// CurrentFacts reads railway_ and turnouts_, so both must be declared before facts_ in the class:
// members are set up in the order of their declaration, not of this list.
WebThrottleServer::WebThrottleServer(Railway& railway, WebThrottleOptions options)
    : railway_(railway), options_(std::move(options)), facts_(CurrentFacts()) {
  railway_.AddObserver(this);
}

// Takes itself off the lists of observers, so a queue or contacts still set here must still exist.
// It says no goodbye and stops no locomotive: that is Shutdown's work, to be done before.
WebThrottleServer::~WebThrottleServer() {
  if (turnouts_) turnouts_->RemoveObserver(this);
  if (contacts_) contacts_->RemoveObserver(this);
  railway_.RemoveObserver(this);
}

std::chrono::milliseconds WebThrottleServer::TickInterval() const {
  return ThrottleTickInterval(railway_.Capabilities());
}

// The heartbeat, the budgets, the holds and the pause after a wrong code take their time from
// here, so a clock given in the options governs them together.
ThrottleClock::time_point WebThrottleServer::Now() const {
  return options_.now ? options_.now() : ThrottleClock::now();
}

void WebThrottleServer::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

web::StationFacts WebThrottleServer::CurrentFacts() const {
  return web::FactsOf(railway_.Capabilities(), TurnoutAddressLimit(turnouts_));
}

// The functions capture the bare pointers as they are now, so the result is for immediate use,
// before either source is replaced. A missing source leaves its function empty, which the message
// builders allow for.
web::LayoutStates WebThrottleServer::States() const {
  web::LayoutStates states;
  if (turnouts_) states.turnout = [queue = turnouts_](int address) { return queue->State(address); };
  if (contacts_)
    states.contact = [contacts = contacts_](int module, int contact) { return contacts->On(module, contact); };
  return states;
}

web::Access WebThrottleServer::AccessOf(const Session& session) const {
  return {session.mayDrive, gate_.Required()};
}

// Depends on facts_ for the speed scale, so facts_ must be what the page was last told, or the
// number would be read in the wrong steps.
web::LocoView WebThrottleServer::ViewOf(const RailwayLoco& loco) const {
  web::LocoView view;
  view.address = loco.address;
  // In 14 steps, the step the railway keeps beside the fine speed.
  view.speed = facts_.steps >= kMaxFineSpeed ? loco.drive.speed : int(loco.state.SpeedStep());
  view.forward = loco.drive.forward;
  view.functions = loco.drive.functions;
  return view;
}

// Walks the live map, so a connection must not report itself closed from within Send: End would
// erase the entry the loop stands on.
void WebThrottleServer::SendAll(const std::string& message) const {
  for (const auto& [id, session] : sessions_) session->Send(message);
}

// Returns the id the transport has to pass with later calls, or 0 if the page was turned away;
// then no session exists and nothing needs to be ended.
WebThrottleServer::ClientId WebThrottleServer::Connect(WebConnection& connection, std::string_view peer) {
  // The name goes into log lines, so it is made printable before anything uses it.
  const std::string from = PrintableName(peer);
  if (sessions_.size() >= kMaxClients) {
    connection.Send(web::ByeMessage(web::ByeReason::Full));
    connection.Close(WebClose::TryAgainLater);
    Log("page from " + from + " refused: " + std::to_string(kMaxClients) + " pages are connected");
    return 0;
  }
  // Done before the session is added: the new page gets the current facts in its hello, not a
  // station message ahead of it.
  FollowStation();
  auto session = std::make_unique<Session>();
  Session& s = *session;
  s.id = nextId_++;
  s.connection = &connection;
  s.peer = from;
  // Without a required code the page may drive at once, and then its locomotives must stop when it
  // leaves, so both are set together.
  s.mayDrive = s.drove = !gate_.Required();
  s.lastHeard = Now();
  s.budget = MessageBudget(s.lastHeard);
  // Moving the pointer into the map leaves the Session where it is, so `s` stays good below.
  sessions_.emplace(s.id, std::move(session));
  Log(s.Label() + " connected from " + s.peer);

  web::Hello hello;
  hello.station = facts_;
  hello.access = AccessOf(s);
  hello.power = railway_.Power();
  hello.layout = &layout_;
  hello.states = States();
  s.Send(web::HelloMessage(hello));
  return s.id;
}

void WebThrottleServer::Receive(ClientId id, std::string_view message) {
  auto found = sessions_.find(id);
  // A message can still arrive for a page already ended; it is dropped.
  if (found == sessions_.end()) return;
  Session& session = *found->second;
  const ThrottleClock::time_point now = Now();
  // Noted before the message is judged, so a faulty message also counts as a sign of life.
  session.lastHeard = now;
  session.budget.Refill(now);
  // Comes before the parsing, so messages that turn out invalid use up the budget as well. The
  // goodbye must go out before End, which destroys the session; hence also the return right after
  // it.
  if (!session.budget.Take()) {
    session.Send(web::ByeMessage(web::ByeReason::TooFast));
    End(id, "sent too many messages", WebClose::Policy);
    return;
  }
  // A new start of the line may have changed the command set: the request
  // is read in the facts the page is told.
  FollowStation();
  auto parsed = web::ParseRequest(message, facts_);
  if (const auto* error = std::get_if<web::RequestError>(&parsed)) {
    session.Send(web::ErrorMessage(*error));
    return;
  }
  Handle(session, std::get<web::Request>(parsed));
}

void WebThrottleServer::Refuse(Session& session, ErrorCode code, std::string message, RequestType request) {
  session.Send(web::ErrorMessage({code, std::move(message), request}));
}

void WebThrottleServer::Handle(Session& session, const web::Request& request) {
  // Checked before the hold, so a page that may only watch is told about the access code and not
  // about acquiring.
  if (web::Drives(request.type) && !session.mayDrive) {
    Refuse(session, ErrorCode::ViewOnly, Tr("This page may only watch: give the access code to drive."), request.type);
    return;
  }
  // Release needs a hold but not the right to drive: a page that has lost the right to a new code
  // can still let its locomotives go.
  const bool needsHold = request.type == RequestType::Speed || request.type == RequestType::Direction ||
                         request.type == RequestType::Function || request.type == RequestType::Stop ||
                         request.type == RequestType::EmergencyStop || request.type == RequestType::Release;
  if (needsHold && !session.held.count(request.address)) {
    Refuse(session, ErrorCode::NotHeld,
           Fill(Tr("This page does not hold locomotive %1: acquire it first."), {std::to_string(request.address)}),
           request.type);
    return;
  }
  const int address = request.address;
  // Marks this page as the origin of a change. LocoChanged does not look at it, so the page that
  // asked gets the new state like any other holder.
  const void* source = &session;
  switch (request.type) {
    case RequestType::Auth:
      Authenticate(session, request.text);
      return;
    case RequestType::Acquire:
      Acquire(session, address);
      return;
    case RequestType::Release:
      // Only the hold ends: no speed command is sent, and End later stops just what is still held.
      session.held.erase(address);
      session.Send(web::ReleasedMessage(address));
      return;
    case RequestType::Speed:
      // The page's steps are the command set's: 14 panel steps, or fine.
      if (facts_.steps >= kMaxFineSpeed) railway_.SetFineSpeed(address, request.speed, source);
      else railway_.SetSpeed(address, request.speed, source);
      return;
    case RequestType::Direction:
      railway_.SetDirection(address, request.forward, source);
      return;
    case RequestType::Function:
      if (request.function == 0) railway_.SetLight(address, request.on, source);
      else railway_.SetF(address, request.function, request.on, source);
      return;
    case RequestType::Stop:
      // Zero means the same in both scales, so no choice by steps is needed here.
      railway_.SetFineSpeed(address, 0, source);
      return;
    case RequestType::EmergencyStop:
      railway_.EmergencyStop(address, source);
      return;
    case RequestType::Power:
      // There is no direct reply: PowerChanged tells the pages once the railway reports the new
      // state.
      railway_.SetPower(request.on);
      return;
    case RequestType::Turnout:
      SetTurnout(session, request);
      return;
    case RequestType::Route:
      SetRoute(session, request.text);
      return;
    case RequestType::Ping:
      session.Send(web::PongMessage());
      return;
  }
}

void WebThrottleServer::Acquire(Session& session, int address) {
  // Acquiring a locomotive already held reuses its hold, so it works even at the limit and takes
  // no second place.
  auto held = session.held.find(address);
  if (held == session.held.end()) {
    if (session.held.size() >= kMaxHeld) {
      Refuse(session, ErrorCode::TooManyHeld,
             Fill(Tr("A page holds at most %1 locomotives: release one first."), {std::to_string(kMaxHeld)}),
             RequestType::Acquire);
      return;
    }
    LocoHold hold;
    hold.address = address;
    held = session.held.emplace(address, hold).first;
  }
  // Else answered when the box tells the state (LocoConfirmed) or at the
  // deadline (Tick).
  if (StartHold(railway_, held->second, Now())) Answer(session, held->second);
}

// Clearing `pending` opens the page to LocoChanged and keeps Tick and LocoConfirmed from answering
// the same acquire again.
void WebThrottleServer::Answer(Session& session, LocoHold& hold) {
  hold.pending = false;
  session.Send(web::AcquiredMessage(ViewOf(railway_.Loco(hold.address)), facts_.maxFunction));
}

void WebThrottleServer::Authenticate(Session& session, const std::string& code) {
  const ThrottleClock::time_point now = Now();
  // The gate is not told which page is asking, so a pause after a wrong code is not tied to the
  // page that gave it. The same `now` serves PauseLeft below, so the seconds told match the
  // verdict.
  switch (gate_.Try(code, now)) {
    case web::AccessGate::Verdict::Granted:
      session.mayDrive = session.drove = true;
      session.Send(web::AccessMessage(AccessOf(session)));
      return;
    case web::AccessGate::Verdict::Wrong:
      Log(session.Label() + " gave a wrong access code");
      Refuse(session, ErrorCode::WrongCode, Tr("That is not the access code: this page may only watch."),
             RequestType::Auth);
      return;
    case web::AccessGate::Verdict::Paused:
      Refuse(session, ErrorCode::TryLater,
             Fill(Tr("A wrong access code was given just now: try again in %1 s."),
                  {std::to_string(gate_.PauseLeft(now))}),
             RequestType::Auth);
      return;
  }
}

void WebThrottleServer::SetTurnout(Session& session, const web::Request& request) {
  int address = request.address;
  // Address 0 means the request gave a name. The comparison is exact, and of two turnouts with the
  // same name the first in the layout is taken.
  if (address == 0) {
    const auto named = std::find_if(layout_.turnouts.begin(), layout_.turnouts.end(),
                                    [&](const LayoutTurnout& turnout) { return turnout.name == request.text; });
    if (named == layout_.turnouts.end()) {
      Refuse(session, ErrorCode::UnknownName, Tr("The layout names no turnout so."), RequestType::Turnout);
      return;
    }
    // ParseRequest has checked only addresses a page sent itself; one from the layout file may lie
    // beyond what the open line takes, so it is checked here.
    const TurnoutRequest checked = TurnoutRequestFor(request.action, named->address, facts_.maxTurnoutAddress);
    if (!checked.error.empty()) {
      Refuse(session, ErrorCode::OutOfRange, checked.error, RequestType::Turnout);
      return;
    }
    address = named->address;
  }
  if (!turnouts_) {
    session.Send(web::TurnoutNoticeMessage(address, Tr(kNoTurnoutLineText)));
    return;
  }
  TurnoutRequest turnout;
  turnout.action = request.action;
  turnout.address = address;
  // Noted before Set, so that the asker is already known if the queue reports the command as
  // dropped.
  askers_.Asked(address, session.id);
  const TurnoutRefusal why = turnouts_->Set(CommandOf(turnout, turnouts_->Target(address)));
  // Covers only a refusal on the spot. What happens later arrives through TurnoutSet or
  // TurnoutDropped.
  if (why != TurnoutRefusal::None) session.Send(web::TurnoutNoticeMessage(address, turnouts_->RefusalText(why)));
}

void WebThrottleServer::SetRoute(Session& session, const std::string& name) {
  const auto route = std::find_if(layout_.routes.begin(), layout_.routes.end(),
                                  [&](const LayoutRoute& r) { return r.name == name; });
  if (route == layout_.routes.end()) {
    Refuse(session, ErrorCode::UnknownName,
           layout_.routes.empty() ? Tr("The layout has no routes.") : Tr("The layout names no route so."),
           RequestType::Route);
    return;
  }
  if (!turnouts_) {
    session.Send(web::NoticeMessage(Tr(kNoTurnoutLineText)));
    return;
  }
  // The page is noted for each step's address, so that a step dropped later can be traced back to
  // it.
  for (const RouteStep& step : route->steps) askers_.Asked(step.address, session.id);
  const TurnoutRefusal why = turnouts_->SetRoute(route->steps);
  if (why != TurnoutRefusal::None) session.Send(web::NoticeMessage(turnouts_->RefusalText(why)));
}

// The session is moved out of the map but lives until this function returns, so its connection and
// holds can still be used. An id that is no longer known does nothing, which makes a second call
// for the same page harmless.
void WebThrottleServer::End(ClientId id, const char* why, std::optional<WebClose> close) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  // Forgotten first, so that stopping its locomotives tells it nothing.
  std::unique_ptr<Session> session = std::move(found->second);
  sessions_.erase(found);
  // No value means that the connection has already closed.
  if (close) session->connection->Close(*close);
  Log(session->Label() + " left: " + why);
  // Asks for `drove`, not `mayDrive`: a page that drove under an old code and lost the right to a
  // new one still has its locomotives stopped. One that only ever watched stops nothing, even if
  // it holds some.
  if (!session->drove) return;
  std::set<int> addresses;
  for (const auto& [address, hold] : session->held) addresses.insert(address);
  StopLocomotives(railway_, addresses);
}

void WebThrottleServer::Disconnected(ClientId id) { End(id, "connection closed", std::nullopt); }

// No goodbye is sent first, since the page would not read it.
void WebThrottleServer::NotReading(ClientId id) { End(id, "it does not read its messages", WebClose::Policy); }

void WebThrottleServer::Tick() {
  const ThrottleClock::time_point now = Now();
  // Comes before the overdue acquires, so that they are answered in the current steps and
  // functions.
  FollowStation();
  // Collected first, because End erases from the map this loop walks.
  std::vector<ClientId> silent;
  for (const auto& [id, session] : sessions_)
    if (now - session->lastHeard > std::chrono::seconds(kHeartbeatSeconds)) silent.push_back(id);
  for (ClientId id : silent) {
    // Looked up again, in case ending an earlier page has also ended this one.
    auto found = sessions_.find(id);
    if (found == sessions_.end()) continue;
    found->second->Send(web::ByeMessage(web::ByeReason::Silent));
    End(id, "nothing heard within the heartbeat", WebClose::Policy);
  }
  for (auto& [id, session] : sessions_)
    for (auto& [address, hold] : session->held)
      if (hold.Due(now)) Answer(*session, hold);
}

void WebThrottleServer::Shutdown() {
  // Starts from the beginning each time, because End removes the entry and would leave a running
  // iterator invalid.
  while (!sessions_.empty()) {
    sessions_.begin()->second->Send(web::ByeMessage(web::ByeReason::Shutdown));
    End(sessions_.begin()->first, "server stopped", WebClose::GoingAway);
  }
}

// Tells the pages when the command set or the turnout limit has changed. It runs with each message
// received, so the usual case, nothing changed, ends after one comparison.
void WebThrottleServer::FollowStation() {
  const web::StationFacts facts = CurrentFacts();
  if (facts == facts_) return;
  // Replaced before any message is built: ViewOf and the function limit below read facts_.
  facts_ = facts;
  const std::string message = web::StationMessage(facts_);
  for (auto& [id, session] : sessions_) {
    // The facts go ahead of the locomotives' states, so that the page already knows the scale
    // their speeds are in.
    session->Send(message);
    for (auto held = session->held.begin(); held != session->held.end();) {
      // An address beyond the new limit would fail in ParseRequest, so the page could not even
      // release it; the server drops the hold itself.
      if (held->first > facts_.maxAddress) {
        session->Send(web::ReleasedMessage(held->first));
        // erase gives the next entry, which is why the loop's header has no step of its own.
        held = session->held.erase(held);
        continue;
      }
      // The state again, in the new steps and functions.
      if (!held->second.pending)
        session->Send(web::LocoMessage(ViewOf(railway_.Loco(held->first)), facts_.maxFunction));
      ++held;
    }
  }
}

// The subtraction makes a run of bits from the light's up to the last function's. If the light
// were bit 2 and F4 bit 6, 128 - 4 = 124 would set bits 2 to 6, that is F0 to F4. Speed and
// direction are added to these.
void WebThrottleServer::LocoChanged(const LocoChange& change) {
  // A change only of functions the command set does not offer shows
  // nothing.
  const uint32_t shown = kSpeedField | kDirectionField | ((FField(facts_.maxFunction) << 1) - kLightField);
  if ((change.fields & shown) == 0) return;
  const std::string message = web::LocoMessage(ViewOf(change.loco), facts_.maxFunction);
  for (const auto& [id, session] : sessions_) {
    const auto held = session->held.find(change.loco.address);
    // A page still waiting is passed over: its "acquired" message will carry the whole state.
    if (held != session->held.end() && !held->second.pending) session->Send(message);
  }
}

void WebThrottleServer::PowerChanged(TrackPower power) { SendAll(web::PowerMessage(power)); }

void WebThrottleServer::LocoConfirmed(const RailwayLoco& loco) {
  for (auto& [id, session] : sessions_) {
    // Only waiting holds are answered; a page that already has its "acquired" gets nothing from a
    // further confirmation.
    const auto held = session->held.find(loco.address);
    if (held != session->held.end() && held->second.pending) Answer(*session, held->second);
  }
}

void WebThrottleServer::LocoRefused(int address, const std::string& why) {
  const std::string message = web::LocoNoticeMessage(address, why);
  for (const auto& [id, session] : sessions_)
    if (session->held.count(address)) session->Send(message);
}

// A hold still waiting for the locomotive's state counts as well.
bool WebThrottleServer::Holds(int address) const {
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [address](const auto& entry) { return entry.second->held.count(address) > 0; });
}

void WebThrottleServer::StationNotice(const std::string& text) { SendAll(web::NoticeMessage(text)); }

void WebThrottleServer::SetLayout(Layout layout) {
  // Compared before layout_ is overwritten, since the old list is needed to see which turnouts are
  // new.
  const std::vector<int> added = NewlyListed(layout_, layout);
  layout_ = std::move(layout);
  if (turnouts_) FitTurnouts(*turnouts_, layout_, added);
  SendAll(web::LayoutMessage(layout_, States()));
}

void WebThrottleServer::SetTurnouts(TurnoutQueue* queue) {
  // Setting the same queue again must not go on: it would clear the noted askers and send the
  // lists for nothing.
  if (queue == turnouts_) return;
  if (turnouts_) turnouts_->RemoveObserver(this);
  turnouts_ = queue;
  // The askers noted so far belong to commands of the old queue.
  askers_.Clear();
  if (turnouts_) {
    turnouts_->AddObserver(this);
    // To a new queue the whole layout is new, so all its listed turnouts are passed, not just the
    // added ones as in SetLayout.
    FitTurnouts(*turnouts_, layout_, ListedTurnouts(layout_));
  }
  // The turnout addresses may differ, and the states start from what the
  // new queue knows.
  FollowStation();
  SendAll(web::LayoutMessage(layout_, States()));
}

// Null takes the source away, and the contacts are then told as off. The station's facts do not
// depend on contacts, so only the lists are sent again.
void WebThrottleServer::SetContacts(Contacts* contacts) {
  if (contacts == contacts_) return;
  if (contacts_) contacts_->RemoveObserver(this);
  contacts_ = contacts;
  if (contacts_) contacts_->AddObserver(this);
  SendAll(web::LayoutMessage(layout_, States()));
}

void WebThrottleServer::SetAccessCode(std::string code) {
  // The same code read again (a reload) takes nothing from anyone.
  if (web::SameCode(code, gate_.Code())) return;
  // Set first, because Required() below must answer for the new code.
  gate_.SetCode(std::move(code));
  for (auto& [id, session] : sessions_) {
    // While a code is required, a change takes the right to drive from all connected pages until
    // they give the new one. Their holds stay, and `drove` is never taken back, so End still stops
    // those locomotives.
    session->mayDrive = !gate_.Required();
    if (session->mayDrive) session->drove = true;
    session->Send(web::AccessMessage(AccessOf(*session)));
  }
}

void WebThrottleServer::TurnoutSet(int address, TurnoutState state) {
  askers_.Reached();
  // Goes to all pages, not just the one that asked, so that their turnout lists agree.
  SendAll(web::TurnoutMessage(address, state));
}

void WebThrottleServer::TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) {
  if (!turnouts_) return;
  // The page that asked may have left in the meantime; then nobody is told.
  const auto session = sessions_.find(askers_.AskedFor(command));
  if (session == sessions_.end() || !askers_.TellOnce(session->first, why)) return;
  session->second->Send(web::TurnoutNoticeMessage(command.address, turnouts_->RefusalText(why)));
}

void WebThrottleServer::ContactChanged(const ContactChange& change) {
  // Only contacts the layout names are told, since a page's list holds no others.
  if (const LayoutContact* named = layout_.FindContact(change.module, change.contact))
    SendAll(web::ContactMessage(*named, change.on));
}

}  // namespace ferrox
