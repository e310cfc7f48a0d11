#include "throttle/throttle_server.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "language/translate.h"
#include "throttle/layout_lines.h"

namespace ferrox {
namespace {

constexpr std::string_view kSeparator = "<;>";
constexpr std::size_t kMaxMessageLength = 200;

// The command set's speed steps, as the protocol numbers its step modes:
// s8 for 14 steps, s1 for 126.
std::string StepMode(const StationCapabilities& capabilities) {
  return capabilities.speedSteps >= kMaxFineSpeed ? "s1" : "s8";
}

// A number of 1 to 4 decimal digits, at most `max`.
bool ParseNumber(std::string_view text, int max, int& value) {
  if (text.empty() || text.size() > 4) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > max) return false;
  value = n;
  return true;
}

bool IsText(std::string_view line) {
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// A letter and a number, e.g. "V45" or "*10".
std::string LetterNumber(char letter, int number) {
  std::string line(1, letter);
  line += std::to_string(number);
  return line;
}

const char* PowerLine(TrackPower power) {
  switch (power) {
    case TrackPower::On: return "PPA1";
    case TrackPower::Off: return "PPA0";
    case TrackPower::Unknown: break;
  }
  return "PPA2";
}

// The length in bytes of the well-formed UTF-8 character at the start of
// `text` that is no control character (C0, DEL, C1); 0 for anything else.
std::size_t PrintableCharacter(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                              : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
      (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90) || (lead == 0xC2 && byte(1) < 0xA0))
    return 0;
  return length;
}

// A message line for the phones: printable UTF-8 only (a translated text
// may hold umlauts), at most kMaxMessageLength bytes, never cut inside a
// character.
std::string MessageLine(std::string_view text) {
  std::string line = "HM";
  while (!text.empty()) {
    const std::size_t length = PrintableCharacter(text);
    if (length == 0) {
      text.remove_prefix(1);
      continue;
    }
    if (line.size() + length > kMaxMessageLength + 2) break;
    line.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return line;
}

}  // namespace

// A locomotive as one throttle holds it: the key as the phone wrote it.
struct ThrottleServer::Key {
  std::string text;  // "S3" or "L3"
  LocoHold hold;
};

// One of a client's throttles (the letter after M).
struct ThrottleServer::Throttle {
  char letter = 'T';
  std::vector<Key> locos;
};

struct ThrottleServer::Session {
  ClientId id = 0;
  ThrottleConnection* connection = nullptr;
  std::string peer;
  std::string name;
  std::string pending;      // half a line
  bool discarding = false;  // within an overlong line
  bool monitoring = false;  // *+ given
  bool expired = false;     // stopped for a missing heartbeat
  ThrottleClock::time_point lastHeard;
  MessageBudget budget{ThrottleClock::time_point{}};
  // Map nodes stay put: a Throttle's address is its tag as a railway source.
  std::map<char, Throttle> throttles;

  void Write(std::string_view line) const {
    std::string out(line);
    out += '\n';
    connection->Write(out);
  }
  std::string Label() const {
    std::string label = "phone " + std::to_string(id);
    if (!name.empty()) label += " (" + name + ")";
    return label;
  }
};

namespace {

// "M<letter><op><key><;>"
std::string KeyLine(char letter, char op, const std::string& key) {
  std::string line(1, 'M');
  line += letter;
  line += op;
  line += key;
  line += kSeparator;
  return line;
}

std::string StatePrefix(char letter, const std::string& key) { return KeyLine(letter, 'A', key); }

std::string SpeedLine(const RailwayLoco& loco) { return LetterNumber('V', loco.drive.speed); }

std::string DirectionLine(const RailwayLoco& loco) { return loco.drive.forward ? "R1" : "R0"; }

// Fn as the railway holds it; above `maxFunction`, which the command set
// cannot switch, always off.
std::string FunctionLine(const RailwayLoco& loco, int n, int maxFunction) {
  const bool on = n <= maxFunction && loco.drive.F(n);
  std::string line(1, 'F');
  line += on ? '1' : '0';
  line += std::to_string(n);
  return line;
}

// Parses "S3" or "L3": a short or long key and its address (any number).
bool ParseKey(std::string_view text, int& address) {
  if (text.size() < 2 || (text[0] != 'S' && text[0] != 'L')) return false;
  return ParseNumber(text.substr(1), 9999, address);
}

}  // namespace

ThrottleServer::ThrottleServer(Railway& railway, ThrottleServerOptions options)
    : railway_(railway), options_(std::move(options)) {
  railway_.AddObserver(this);
}

ThrottleServer::~ThrottleServer() {
  if (turnouts_) turnouts_->RemoveObserver(this);
  railway_.RemoveObserver(this);
}

std::chrono::milliseconds ThrottleServer::TickInterval() const {
  return ThrottleTickInterval(railway_.Capabilities());
}

ThrottleClock::time_point ThrottleServer::Now() const {
  return options_.now ? options_.now() : ThrottleClock::now();
}

void ThrottleServer::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

ThrottleServer::ClientId ThrottleServer::Connect(ThrottleConnection& connection,
                                                 std::string_view peer) {
  const std::string from = PrintableName(peer);
  if (sessions_.size() >= kMaxClients) {
    connection.Write(MessageLine(Tr("Ferrox serves at most 16 phones at a time; try again later.")) + "\n");
    connection.Close();
    Log("phone from " + from + " refused: 16 phones are connected");
    return 0;
  }
  auto session = std::make_unique<Session>();
  Session& s = *session;
  s.id = nextId_++;
  s.connection = &connection;
  s.peer = from;
  s.lastHeard = Now();
  s.budget = MessageBudget(s.lastHeard);
  sessions_.emplace(s.id, std::move(session));
  Log(s.Label() + " connected from " + s.peer);
  s.Write("VN2.0");
  s.Write(RosterLine(layout_.locomotives));
  s.Write(PowerLine(railway_.Power()));
  for (const std::string& line : LayoutLines(true)) s.Write(line);
  s.Write(LetterNumber('*', kHeartbeatSeconds));
  return s.id;
}

void ThrottleServer::Receive(ClientId id, std::string_view bytes) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  Session* session = found->second.get();
  const ThrottleClock::time_point now = Now();
  session->lastHeard = now;
  session->expired = false;
  session->budget.Refill(now);

  for (char c : bytes) {
    if (c != '\n' && c != '\r') {
      if (session->discarding) continue;
      if (session->pending.size() == kMaxLineLength) {
        session->pending.clear();
        session->discarding = true;
        continue;
      }
      session->pending += c;
      continue;
    }
    const bool dropped = session->discarding;
    session->discarding = false;
    std::string line;
    line.swap(session->pending);
    if (dropped || line.empty()) continue;
    if (!session->budget.Take()) {
      session->Write(MessageLine(Tr("Too many commands: Ferrox closes this connection.")));
      End(id, "sent too many commands", true);
      return;
    }
    HandleLine(*session, line);
    // The line may have ended this client (Q).
    if (!sessions_.count(id)) return;
  }
}

void ThrottleServer::HandleLine(Session& session, std::string_view line) {
  if (!IsText(line)) return;
  switch (line[0]) {
    case 'N':
      session.name = PrintableName(line.substr(1));
      session.Write(LetterNumber('*', kHeartbeatSeconds));
      return;
    case '*':
      if (line == "*+") session.monitoring = true;
      else if (line == "*-") session.monitoring = false;
      return;
    case 'Q':
      if (line == "Q") End(session.id, "quit", true);
      return;
    case 'P':
      if (line == "PPA1" || line == "PPA0") railway_.SetPower(line == "PPA1");
      else if (line.starts_with("PTA")) HandleTurnout(session, line);
      else if (line.starts_with("PRA")) HandleRoute(session, line);
      return;
    case 'M':
      HandleThrottle(session, line);
      return;
    default:
      return;  // HU, ...: nothing to do
  }
}

void ThrottleServer::HandleThrottle(Session& session, std::string_view line) {
  // M<letter><op><key><;><rest>
  if (line.size() < 4) return;
  const char letter = line[1];
  const char op = line[2];
  const std::size_t separator = line.find(kSeparator, 3);
  if (separator == std::string_view::npos) return;
  const std::string_view keyText = line.substr(3, separator - 3);
  const std::string_view rest = line.substr(separator + kSeparator.size());
  if (letter <= ' ' || letter > '~' || (op != '+' && op != '-' && op != 'A')) return;

  const bool every = keyText == "*";
  int address = 0;
  if (!every && !ParseKey(keyText, address)) return;

  if (op == '+') {
    if (every) return;
    if (!railway_.Drives(address)) {
      session.Write(MessageLine(AddressRangeText(railway_.Capabilities().maxAddress, keyText)));
      return;
    }
    Throttle& throttle = session.throttles[letter];
    throttle.letter = letter;
    Key key;
    key.text = std::string(keyText);
    key.hold.address = address;
    Acquire(session, throttle, key);
    return;
  }

  auto held = session.throttles.find(letter);
  if (held == session.throttles.end()) return;
  Throttle& throttle = held->second;
  // The keys this line is for, copied: a release edits the list.
  std::vector<Key> keys;
  for (const Key& key : throttle.locos)
    if (every || key.text == keyText) keys.push_back(key);

  if (op == '-') {
    std::erase_if(throttle.locos,
                  [&](const Key& key) { return every || key.text == keyText; });
    for (const Key& key : keys)
      session.Write(KeyLine(letter, '-', key.text));
    return;
  }
  for (const Key& key : keys) {
    Act(session, throttle, key, rest);
    // The keys are a copy, but an action may end the client through a
    // write failure: stop when it has.
    if (!sessions_.count(session.id)) return;
  }
}

void ThrottleServer::Acquire(Session& session, Throttle& throttle, const Key& key) {
  auto held = std::find_if(throttle.locos.begin(), throttle.locos.end(),
                           [&](const Key& k) { return k.text == key.text; });
  if (held == throttle.locos.end()) held = throttle.locos.insert(held, key);
  // Else answered when the box tells the state (LocoConfirmed) or at the
  // deadline (Tick).
  if (StartHold(railway_, held->hold, Now())) Answer(session, throttle.letter, *held);
}

void ThrottleServer::Answer(Session& session, char letter, Key& key) {
  key.hold.pending = false;
  const int address = key.hold.address;
  const int maxFunction = railway_.Capabilities().maxFunction;
  const std::string prefix = StatePrefix(letter, key.text);
  session.Write(KeyLine(letter, '+', key.text));
  // The phone's function buttons get the layout's names before their states.
  if (const LayoutLoco* named = layout_.FindLoco(address))
    session.Write(FunctionLabelsLine(letter, key.text, *named));
  const RailwayLoco& loco = railway_.Loco(address);
  for (int n = 0; n <= kMaxFunction; ++n)
    session.Write(prefix + FunctionLine(loco, n, maxFunction));
  session.Write(prefix + SpeedLine(loco));
  session.Write(prefix + DirectionLine(loco));
  session.Write(prefix + StepMode(railway_.Capabilities()));
}

void ThrottleServer::Act(Session& session, Throttle& throttle, const Key& key,
                         std::string_view action) {
  if (action.empty()) return;
  const int address = key.hold.address;
  const int maxFunction = railway_.Capabilities().maxFunction;
  const std::string prefix = StatePrefix(throttle.letter, key.text);
  const std::string_view argument = action.substr(1);
  int n = 0;
  switch (action[0]) {
    case 'V':
      // The phone shows its own speed already: it is not told it again.
      if (ParseNumber(argument, kMaxSpeed, n)) railway_.SetFineSpeed(address, n, &throttle);
      return;
    case 'X':
      // This locomotive alone.
      if (argument.empty()) railway_.EmergencyStop(address, nullptr);
      return;
    case 'I':
      if (argument.empty()) railway_.SetFineSpeed(address, 0, nullptr);
      return;
    case 'R':
      if (argument == "0" || argument == "1") railway_.SetDirection(address, argument == "1", nullptr);
      return;
    case 'F':
    case 'f': {
      if (argument.size() < 2 || (argument[0] != '0' && argument[0] != '1')) return;
      if (!ParseNumber(argument.substr(1), kMaxFunction, n)) return;
      // F: the button pressed (F1n) or released (F0n); f: set as told.
      const std::optional<bool> to = FunctionAfterButton(
          action[0] == 'f', argument[0] == '1', Momentary(address, n), railway_.Loco(address).drive.F(n));
      if (!to) return;
      if (n > maxFunction) {
        // The command set cannot switch it: the phone's button shows it off.
        session.Write(prefix + FunctionLine(railway_.Loco(address), n, maxFunction));
        return;
      }
      if (n == 0) railway_.SetLight(address, *to, nullptr);
      else railway_.SetF(address, n, *to, nullptr);
      return;
    }
    case 'q':
      if (argument == "V") session.Write(prefix + SpeedLine(railway_.Loco(address)));
      else if (argument == "R") session.Write(prefix + DirectionLine(railway_.Loco(address)));
      return;
    case 's':
      if (!argument.empty()) session.Write(prefix + StepMode(railway_.Capabilities()));
      return;
    default:
      return;
  }
}

void ThrottleServer::StopAll(Session& session) {
  std::set<int> addresses;
  for (const auto& [letter, throttle] : session.throttles)
    for (const Key& key : throttle.locos) addresses.insert(key.hold.address);
  StopLocomotives(railway_, addresses);
}

void ThrottleServer::End(ClientId id, const char* why, bool close) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  // Forgotten first, so that stopping its locomotives tells it nothing.
  std::unique_ptr<Session> session = std::move(found->second);
  sessions_.erase(found);
  if (close) session->connection->Close();
  Log(session->Label() + " left: " + why);
  StopAll(*session);
}

void ThrottleServer::Disconnected(ClientId id) { End(id, "connection closed", false); }

void ThrottleServer::Tick() {
  const ThrottleClock::time_point now = Now();
  std::vector<ClientId> late;
  for (const auto& [id, session] : sessions_)
    if (session->monitoring && !session->expired &&
        now - session->lastHeard > std::chrono::seconds(kHeartbeatSeconds))
      late.push_back(id);
  for (ClientId id : late) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) continue;
    found->second->expired = true;
    Log(found->second->Label() + ": no heartbeat, its locomotives stopped");
    StopAll(*found->second);
  }
  for (auto& [id, session] : sessions_)
    for (auto& [letter, throttle] : session->throttles)
      for (Key& key : throttle.locos)
        if (key.hold.Due(now)) Answer(*session, letter, key);
}

void ThrottleServer::Shutdown() {
  while (!sessions_.empty()) End(sessions_.begin()->first, "server stopped", true);
}

void ThrottleServer::LocoChanged(const LocoChange& change) {
  const int address = change.loco.address;
  const int maxFunction = railway_.Capabilities().maxFunction;
  for (const auto& [id, session] : sessions_) {
    for (const auto& [letter, throttle] : session->throttles) {
      for (const Key& key : throttle.locos) {
        if (key.hold.address != address || key.hold.pending) continue;
        const std::string prefix = StatePrefix(letter, key.text);
        if (change.fields & kDirectionField) session->Write(prefix + DirectionLine(change.loco));
        if ((change.fields & kSpeedField) && change.source != &throttle)
          session->Write(prefix + SpeedLine(change.loco));
        // Above what the command set offers, only a function going off is
        // shown: a phone's press that a box without F17-F28 never took.
        for (int k = 0; k <= kMaxFunction; ++k)
          if ((change.fields & FField(k)) && (k <= maxFunction || !change.loco.drive.F(k)))
            session->Write(prefix + FunctionLine(change.loco, k, maxFunction));
      }
    }
  }
}

void ThrottleServer::PowerChanged(TrackPower power) {
  for (const auto& [id, session] : sessions_) session->Write(PowerLine(power));
}

void ThrottleServer::LocoConfirmed(const RailwayLoco& loco) {
  for (auto& [id, session] : sessions_)
    for (auto& [letter, throttle] : session->throttles)
      for (Key& key : throttle.locos)
        if (key.hold.pending && key.hold.address == loco.address) Answer(*session, letter, key);
}

bool ThrottleServer::Holds(int address) const {
  return std::any_of(sessions_.begin(), sessions_.end(), [address](const auto& entry) {
    return std::any_of(entry.second->throttles.begin(), entry.second->throttles.end(), [address](const auto& t) {
      return std::any_of(t.second.locos.begin(), t.second.locos.end(),
                         [address](const Key& key) { return key.hold.address == address; });
    });
  });
}

void ThrottleServer::LocoRefused(int address, const std::string& why) {
  const std::string line = MessageLine(why);
  for (const auto& [id, session] : sessions_) {
    const bool holds = std::any_of(
        session->throttles.begin(), session->throttles.end(), [&](const auto& entry) {
          return std::any_of(entry.second.locos.begin(), entry.second.locos.end(),
                             [&](const Key& key) { return key.hold.address == address; });
        });
    if (holds) session->Write(line);
  }
}

void ThrottleServer::StationNotice(const std::string& text) {
  const std::string line = MessageLine(text);
  for (const auto& [id, session] : sessions_) session->Write(line);
}

bool ThrottleServer::Momentary(int address, int function) const {
  const LayoutLoco* loco = layout_.FindLoco(address);
  return loco && function >= 0 && function <= kMaxFunction &&
         loco->functions[std::size_t(function)].momentary;
}

std::vector<std::string> ThrottleServer::LayoutLines(bool atConnect) const {
  std::vector<std::string> lines;
  const auto stateOf = [this](int address) {
    return turnouts_ ? turnouts_->State(address) : TurnoutState::Unknown;
  };
  // At connect the titles come with the lists, and an empty list is not
  // sent. A new layout replaces the lists a phone shows: an empty one too.
  if (atConnect) lines.push_back(TurnoutTitlesLine());
  std::string turnouts = TurnoutListLine(layout_.turnouts, stateOf);
  if (!turnouts.empty() || !atConnect) lines.push_back(turnouts.empty() ? "PTL" : std::move(turnouts));
  if (atConnect) lines.push_back(RouteTitlesLine());
  std::string routes = RouteListLine(layout_.routes);
  if (!routes.empty() || !atConnect) lines.push_back(routes.empty() ? "PRL" : std::move(routes));
  if (!atConnect) lines.push_back(RosterLine(layout_.locomotives));
  return lines;
}

void ThrottleServer::SetLayout(Layout layout) {
  const std::vector<int> added = NewlyListed(layout_, layout);
  layout_ = std::move(layout);
  if (turnouts_) FitTurnouts(*turnouts_, layout_, added);
  const std::vector<std::string> lines = LayoutLines(false);
  for (const auto& [id, session] : sessions_)
    for (const std::string& line : lines) session->Write(line);
}

void ThrottleServer::SetTurnouts(TurnoutQueue* queue) {
  if (queue == turnouts_) return;
  if (turnouts_) turnouts_->RemoveObserver(this);
  turnouts_ = queue;
  askers_.Clear();
  if (!turnouts_) return;
  turnouts_->AddObserver(this);
  FitTurnouts(*turnouts_, layout_, ListedTurnouts(layout_));
  // The new line's turnouts start from what its queue knows.
  if (layout_.turnouts.empty()) return;
  const std::string list = TurnoutListLine(
      layout_.turnouts, [this](int address) { return turnouts_->State(address); });
  for (const auto& [id, session] : sessions_) session->Write(list);
}

bool ThrottleServer::RefuseWithoutLine(Session& session) {
  if (turnouts_) return false;
  session.Write(MessageLine(Tr(kNoTurnoutLineText)));
  return true;
}

void ThrottleServer::TellRefusal(Session& session, TurnoutRefusal why) {
  session.Write(MessageLine(turnouts_->RefusalText(why)));
}

void ThrottleServer::HandleTurnout(Session& session, std::string_view line) {
  const TurnoutRequest request = ParseTurnoutRequest(line, TurnoutAddressLimit(turnouts_));
  if (!request.error.empty()) {
    session.Write(MessageLine(request.error));
    return;
  }
  if (RefuseWithoutLine(session)) return;
  askers_.Asked(request.address, session.id);
  const TurnoutRefusal why =
      turnouts_->Set(CommandOf(request, turnouts_->Target(request.address)));
  if (why != TurnoutRefusal::None) TellRefusal(session, why);
}

void ThrottleServer::HandleRoute(Session& session, std::string_view line) {
  const RouteRequest request = ParseRouteRequest(line, layout_.routes.size());
  if (!request.error.empty()) {
    session.Write(MessageLine(request.error));
    return;
  }
  if (RefuseWithoutLine(session)) return;
  const std::vector<RouteStep>& steps = layout_.routes[request.index].steps;
  for (const RouteStep& step : steps) askers_.Asked(step.address, session.id);
  const TurnoutRefusal why = turnouts_->SetRoute(steps);
  if (why != TurnoutRefusal::None) TellRefusal(session, why);
}

void ThrottleServer::TurnoutSet(int address, TurnoutState state) {
  askers_.Reached();
  const std::string line = TurnoutStateLine(address, state);
  for (const auto& [id, session] : sessions_) session->Write(line);
}

void ThrottleServer::TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) {
  if (!turnouts_) return;
  const auto session = sessions_.find(askers_.AskedFor(command));
  if (session == sessions_.end() || !askers_.TellOnce(session->first, why)) return;
  TellRefusal(*session->second, why);
}

}  // namespace ferrox
