/*
 * Builds the browser throttle's outgoing JSON messages and reads a page's incoming ones into
 * checked requests. A builder starts its object with Typed, adds its fields and ends in Dump;
 * helpers shared by the hello and the later updates keep their fields alike. On the way in,
 * ParseRequest checks the size, the JSON and the type in that order, then lets Read take the
 * fields of that type through Fields. A field that does not fit throws a Fault, which ParseRequest
 * turns into a RequestError. No state is kept between calls: the limits for numbers come in with
 * the station's facts.
 */
#include "web/web_messages.h"

#include <array>
#include <climits>
#include <utility>

#include <nlohmann/json.hpp>

#include "language/translate.h"
#include "throttle/strict_json.h"
#include "throttle/throttle_rules.h"

namespace ferrox::web {
namespace {

using Json = nlohmann::json;
// What the server writes keeps its keys in the order given: "type" first.
using Out = nlohmann::ordered_json;

// Indent -1 gives one line without added spaces, and `false` leaves UTF-8 text unescaped. The
// replace handler matters for names from the layout: with the library's default, strict handling,
// one invalid byte would throw out of the builder.
std::string Dump(const Out& message) {
  return message.dump(-1, ' ', false, Out::error_handler_t::replace);
}

Out Typed(std::string_view type) {
  Out message;
  message["type"] = type;
  return message;
}

// Unknown leaves the switch for the shared return, so a value outside the enum reads "unknown"
// too.
const char* PowerWord(TrackPower power) {
  switch (power) {
    case TrackPower::On: return "on";
    case TrackPower::Off: return "off";
    case TrackPower::Unknown: break;
  }
  return "unknown";
}

const char* TurnoutWord(TurnoutState state) {
  switch (state) {
    case TurnoutState::Closed: return "closed";
    case TurnoutState::Thrown: return "thrown";
    case TurnoutState::Unknown: break;
  }
  return "unknown";
}

// The facts' fields into `object`: the hello's "station", or a station
// message.
void AddStation(Out& object, const StationFacts& facts) {
  object["steps"] = facts.steps;
  object["maxFunction"] = facts.maxFunction;
  object["maxAddress"] = facts.maxAddress;
  object["maxTurnoutAddress"] = facts.maxTurnoutAddress;
}

// `drive` is this page's own right, `codeRequired` the server's rule: both are true for a page
// that has given the code.
void AddAccess(Out& object, const Access& access) {
  object["drive"] = access.drive;
  object["codeRequired"] = access.codeRequired;
}

// The functions the layout names or marks momentary; the others are
// plain, latching and unnamed.
Out FunctionsOf(const LayoutLoco& loco) {
  // Made an array from the start: a default Out is null, and a locomotive without special
  // functions would then send null instead of [].
  Out functions = Out::array();
  for (int n = 0; n <= kMaxFunction; ++n) {
    const LayoutFunction& function = loco.functions[std::size_t(n)];
    // A function named but latching is listed, and so is a momentary one without a name, with an
    // empty label. A page takes a number missing from the list as plain.
    if (function.name.empty() && !function.momentary) continue;
    Out entry;
    entry["f"] = n;
    entry["label"] = function.name;
    entry["momentary"] = function.momentary;
    functions.push_back(std::move(entry));
  }
  return functions;
}

// The roster, turnouts, routes and contacts into `message`.
void AddLayout(Out& message, const Layout* layout, const LayoutStates& states) {
  // The four arrays exist before the layout is looked at, so a null layout still sends all four
  // keys, each with an empty list.
  Out roster = Out::array(), turnouts = Out::array(), routes = Out::array(), contacts = Out::array();
  if (layout) {
    for (const LayoutLoco& loco : layout->locomotives) {
      Out entry;
      entry["name"] = loco.name;
      entry["address"] = loco.address;
      entry["functions"] = FunctionsOf(loco);
      roster.push_back(std::move(entry));
    }
    for (const LayoutTurnout& turnout : layout->turnouts) {
      Out entry;
      entry["name"] = turnout.name;
      entry["address"] = turnout.address;
      // Without a turnout line the function is empty, and calling an empty std::function throws;
      // the turnout is then told as "unknown".
      entry["state"] = TurnoutWord(states.turnout ? states.turnout(turnout.address) : TurnoutState::Unknown);
      turnouts.push_back(std::move(entry));
    }
    for (const LayoutRoute& route : layout->routes) {
      Out entry;
      // Only the name goes out: a page asks for a route by name, and the server looks up its
      // steps.
      entry["name"] = route.name;
      routes.push_back(std::move(entry));
    }
    for (const LayoutContact& contact : layout->contacts) {
      Out entry;
      entry["name"] = contact.name;
      entry["module"] = contact.module;
      entry["contact"] = contact.contact;
      // Without a source of contacts the test stops at the empty function, and the contact is told
      // as off.
      entry["on"] = states.contact && states.contact(contact.module, contact.contact);
      contacts.push_back(std::move(entry));
    }
  }
  message["roster"] = std::move(roster);
  message["turnouts"] = std::move(turnouts);
  message["routes"] = std::move(routes);
  message["contacts"] = std::move(contacts);
}

// Shared by "acquired" and "loco", so that a page can read both with the same code. The speed is
// written as given: the caller has already put it into the steps the page was told.
std::string LocoState(std::string_view type, const LocoView& loco, int maxFunction) {
  Out message = Typed(type);
  message["address"] = loco.address;
  message["speed"] = loco.speed;
  message["forward"] = loco.forward;
  Out functions = Out::array();
  // Element n is Fn, from bit n. With functions = 5 and maxFunction = 4 the list is true, false,
  // true, false, false: F0 and F2 are on. The second bound keeps the list within kMaxFunction even
  // if the caller's limit is higher.
  for (int n = 0; n <= maxFunction && n <= kMaxFunction; ++n) functions.push_back(((loco.functions >> n) & 1u) != 0);
  message["functions"] = std::move(functions);
  return Dump(message);
}

std::string Notice(std::string_view about, int number, std::string_view text) {
  Out message = Typed("notice");
  message["message"] = text;
  // `about` is the key the number is stored under: "address" with 3 adds "address": 3. An empty
  // key leaves the number out altogether.
  if (!about.empty()) message[std::string(about)] = number;
  return Dump(message);
}

// ---- Reading a page's message ----

constexpr std::array<std::pair<RequestType, std::string_view>, 12> kRequestNames = {{
    {RequestType::Auth, "auth"},
    {RequestType::Acquire, "acquire"},
    {RequestType::Release, "release"},
    {RequestType::Speed, "speed"},
    {RequestType::Direction, "direction"},
    {RequestType::Function, "function"},
    {RequestType::Stop, "stop"},
    {RequestType::EmergencyStop, "estop"},
    {RequestType::Power, "power"},
    {RequestType::Turnout, "turnout"},
    {RequestType::Route, "route"},
    {RequestType::Ping, "ping"},
}};

// The match is exact, so "Speed" is not "speed". RequestName goes through the same table the other
// way, which keeps reading and writing in step; a new type needs its row there.
std::optional<RequestType> TypeNamed(std::string_view name) {
  for (const auto& [type, text] : kRequestNames)
    if (text == name) return type;
  return std::nullopt;
}

// The names of every type but the last, with commas between: the message
// puts "and" and the last one after them in its own language.
std::string KnownTypesButLast() {
  std::string list;
  // With 12 names the loop ends at index 10, "route"; ParseRequest adds the last, "ping", from
  // back(). The order of the table is thus the order a person reads.
  for (std::size_t i = 0; i + 1 < kRequestNames.size(); ++i) {
    if (i > 0) list += ", ";
    list += kRequestNames[i].second;
  }
  return list;
}

// A fault in a message's fields: thrown by the readers below, caught once.
struct Fault {
  // Both members go unchanged into the RequestError, so the text must already be translated and
  // fit to show.
  ErrorCode code;
  std::string message;
};

std::string Quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// The fields of one message of a known type. Keys are the protocol's own
// names, never the page's.
class Fields {
 public:
  // Keeps a reference to the object, not a copy: the parsed JSON must outlive the Fields made from
  // it.
  Fields(const Json& object, RequestType type) : object_(object), type_(type) {}

  // Asks only whether the key is there: a key whose value is null counts as given, and is refused
  // later by the reader for its kind.
  bool Has(std::string_view key) const { return object_.contains(key); }

  // `kind` arrives marked by TrLater and still untranslated; Tr puts it into the user's language
  // only when the fault is built. The result refers into the message's object.
  const Json& Required(std::string_view key, const char* kind) const {
    const auto found = object_.find(key);
    if (found == object_.end())
      throw Fault{ErrorCode::BadField, Fill(Tr("A %1 message needs %2, %3."),
                                                {Quoted(RequestName(type_)), Quoted(key), Tr(kind)})};
    return *found;
  }

  // A whole number; one beyond what 64 bits hold reads as the largest.
  long long Whole(std::string_view key) const {
    const Json& value = Required(key, TrLater("a whole number"));
    // A number held as floating point is refused here even when it is whole, such as 3.0.
    if (!value.is_number_integer())
      throw Fault{ErrorCode::BadField, Fill(Tr("%1 must be a whole number."), {Quoted(key)})};
    // Converted directly, an unsigned number above LLONG_MAX would turn negative:
    // 18446744073709551615 would become -1. Held at the maximum, it still fails a range check as
    // too large.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(LLONG_MAX)) return LLONG_MAX;
    return value.get<long long>();
  }

  // A whole number in [min, max].
  int Within(std::string_view key, int min, int max) const {
    const long long n = Whole(key);
    // Compared as long long before the cast: 4294967297 cut down to a 32-bit int would be 1 and
    // would pass.
    if (n < min || n > max)
      throw Fault{ErrorCode::OutOfRange, Fill(Tr("%1 %2 is outside %3 to %4."),
                                                  {Quoted(key), std::to_string(n), std::to_string(min),
                                                   std::to_string(max)})};
    return int(n);
  }

  // A locomotive address the command set drives.
  int Address(const StationFacts& facts) const {
    const long long n = Whole("address");
    if (n < 1 || n > facts.maxAddress)
      throw Fault{ErrorCode::OutOfRange, AddressRangeText(facts.maxAddress, std::to_string(n))};
    return int(n);
  }

  bool Flag(std::string_view key) const {
    const Json& value = Required(key, TrLater("true or false"));
    // Only JSON's own true and false pass; 0, 1 and "true" are refused.
    if (!value.is_boolean()) throw Fault{ErrorCode::BadField, Fill(Tr("%1 must be true or false."), {Quoted(key)})};
    return value.get<bool>();
  }

  std::string Text(std::string_view key) const {
    const Json& value = Required(key, TrLater("text"));
    // Only the kind is checked, so an empty string passes; whether a code or a name fits is for
    // the server to decide.
    if (!value.is_string()) throw Fault{ErrorCode::BadField, Fill(Tr("%1 must be text."), {Quoted(key)})};
    return value.get<std::string>();
  }

 private:
  const Json& object_;
  RequestType type_;
};

// Fills only the members the type uses; the others keep their defaults from Request. The fields
// are read in the order written here and the first fault ends the reading, so a speed message with
// both a bad address and a bad speed is told about the address.
Request Read(const Fields& fields, RequestType type, const StationFacts& facts) {
  Request request;
  request.type = type;
  switch (type) {
    case RequestType::Auth:
      request.text = fields.Text("code");
      break;
    case RequestType::Acquire:
    case RequestType::Release:
    case RequestType::Stop:
    case RequestType::EmergencyStop:
      request.address = fields.Address(facts);
      break;
    case RequestType::Speed:
      request.address = fields.Address(facts);
      // The upper bound follows the command set: 0 to 14 or 0 to 126. Speed 0 is allowed and stops
      // the locomotive.
      request.speed = fields.Within("speed", 0, facts.steps);
      break;
    case RequestType::Direction:
      request.address = fields.Address(facts);
      request.forward = fields.Flag("forward");
      break;
    case RequestType::Function:
      request.address = fields.Address(facts);
      request.function = fields.Within("f", 0, facts.maxFunction);
      request.on = fields.Flag("on");
      break;
    case RequestType::Power:
      request.on = fields.Flag("on");
      break;
    case RequestType::Turnout: {
      const std::string action = fields.Text("action");
      if (action == "throw") request.action = TurnoutAction::Throw;
      else if (action == "close") request.action = TurnoutAction::Close;
      else if (action == "toggle") request.action = TurnoutAction::Toggle;
      else throw Fault{ErrorCode::BadField, Tr("\"action\" must be \"throw\", \"close\" or \"toggle\".")};
      const bool byAddress = fields.Has("address"), byName = fields.Has("name");
      // Equal means both keys or neither: in the first case it would be unclear which one counts,
      // in the second there is no turnout.
      if (byAddress == byName)
        throw Fault{ErrorCode::BadField,
                    Tr("A \"turnout\" message names the turnout by \"address\" or by \"name\": one of the two.")};
      if (byName) {
        // The address stays 0, which tells the server to look the name up in its layout.
        request.text = fields.Text("name");
        break;
      }
      // Read with Whole rather than Within, because TurnoutRequestFor checks the range itself and
      // words the error. Its address is used only once its error is empty.
      const TurnoutRequest checked = TurnoutRequestFor(request.action, fields.Whole("address"),
                                                       facts.maxTurnoutAddress);
      if (!checked.error.empty()) throw Fault{ErrorCode::OutOfRange, checked.error};
      request.address = checked.address;
      break;
    }
    case RequestType::Route:
      request.text = fields.Text("name");
      break;
    case RequestType::Ping:
      break;
  }
  return request;
}

}  // namespace

// Reduces the command set's speed steps to the two scales a page knows: anything below
// kMaxFineSpeed, 28 for instance, is told as 14. The server picks its speed setter by the same
// comparison, so the two must stay alike. The turnout limit comes separately, since it depends on
// the open line.
StationFacts FactsOf(const StationCapabilities& capabilities, int maxTurnoutAddress) {
  StationFacts facts;
  // The command sets carry 14 steps (P50) or the decoder's 126 (P50X).
  facts.steps = capabilities.speedSteps >= kMaxFineSpeed ? kMaxFineSpeed : 14;
  facts.maxFunction = capabilities.maxFunction;
  facts.maxAddress = capabilities.maxAddress;
  facts.maxTurnoutAddress = maxTurnoutAddress;
  return facts;
}

std::string HelloMessage(const Hello& hello) {
  Out message = Typed("hello");
  message["version"] = kProtocolVersion;
  // A new key starts as null, and the first field stored through the reference makes it an object.
  // The reference may not be kept past this call: adding another key to an ordered object can move
  // its members.
  AddStation(message["station"], hello.station);
  AddAccess(message["access"], hello.access);
  message["power"] = PowerWord(hello.power);
  // Taken from the constants themselves, so a page is told the same limits the program works with
  // and can pace its messages and pings by them.
  Out limits;
  limits["maxMessageBytes"] = kMaxMessageBytes;
  limits["heartbeatSeconds"] = ThrottleLimits::kHeartbeatSeconds;
  limits["messagesPerSecond"] = ThrottleLimits::kMessagesPerSecond;
  limits["burstMessages"] = ThrottleLimits::kBurstMessages;
  limits["maxHeld"] = kMaxHeld;
  message["limits"] = std::move(limits);
  AddLayout(message, hello.layout, hello.states);
  return Dump(message);
}

std::string LayoutMessage(const Layout& layout, const LayoutStates& states) {
  Out message = Typed("layout");
  // The lists go out whole, not as differences, so a page can simply replace what it had.
  AddLayout(message, &layout, states);
  return Dump(message);
}

std::string StationMessage(const StationFacts& facts) {
  Out message = Typed("station");
  // Here the facts stand beside "type" at the top level; in the hello they sit one level down,
  // under "station".
  AddStation(message, facts);
  return Dump(message);
}

std::string AccessMessage(const Access& access) {
  Out message = Typed("access");
  AddAccess(message, access);
  return Dump(message);
}

std::string AcquiredMessage(const LocoView& loco, int maxFunction) {
  return LocoState("acquired", loco, maxFunction);
}

std::string LocoMessage(const LocoView& loco, int maxFunction) { return LocoState("loco", loco, maxFunction); }

std::string ReleasedMessage(int address) {
  Out message = Typed("released");
  message["address"] = address;
  return Dump(message);
}

std::string PowerMessage(TrackPower power) {
  Out message = Typed("power");
  message["state"] = PowerWord(power);
  return Dump(message);
}

std::string TurnoutMessage(int address, TurnoutState state) {
  Out message = Typed("turnout");
  message["address"] = address;
  message["state"] = TurnoutWord(state);
  return Dump(message);
}

std::string ContactMessage(const LayoutContact& contact, bool on) {
  Out message = Typed("contact");
  message["name"] = contact.name;
  message["module"] = contact.module;
  message["contact"] = contact.contact;
  message["on"] = on;
  return Dump(message);
}

// The empty key keeps the 0 out of the message.
std::string NoticeMessage(std::string_view text) { return Notice({}, 0, text); }

std::string LocoNoticeMessage(int address, std::string_view text) { return Notice("address", address, text); }

// The number goes under "turnout", not "address", so that a page does not take it for a
// locomotive.
std::string TurnoutNoticeMessage(int address, std::string_view text) { return Notice("turnout", address, text); }

std::string PongMessage() { return Dump(Typed("pong")); }

std::string ByeMessage(ByeReason reason) {
  // Preset for Shutdown, whose case below sets only the text. `code` is the fixed word for the
  // page's script, `text` the translated sentence for a person.
  const char* code = "shutdown";
  std::string text;
  switch (reason) {
    case ByeReason::Full:
      code = "full";
      text = Fill(Tr("Ferrox serves at most %1 pages at a time; try again later."),
                  {std::to_string(ThrottleLimits::kMaxClients)});
      break;
    case ByeReason::TooFast:
      code = "too-fast";
      text = Tr("Too many messages: Ferrox closes this connection and stops the locomotives it drove.");
      break;
    case ByeReason::Silent:
      code = "silent";
      text = Fill(Tr("Nothing heard for %1 seconds: Ferrox closes this connection and stops the locomotives it drove."),
                  {std::to_string(ThrottleLimits::kHeartbeatSeconds)});
      break;
    case ByeReason::Shutdown:
      text = Tr("Ferrox is ending: the locomotives this page drove are stopped.");
      break;
  }
  Out message = Typed("bye");
  message["reason"] = code;
  message["message"] = text;
  return Dump(message);
}

// A type without a row in the table gives an empty view. The views point at string literals, so
// they stay valid for as long as the program runs.
std::string_view RequestName(RequestType type) {
  for (const auto& [known, text] : kRequestNames)
    if (known == type) return text;
  return {};
}

bool Drives(RequestType type) {
  switch (type) {
    case RequestType::Auth:
    case RequestType::Acquire:
    case RequestType::Release:
    case RequestType::Ping:
      return false;
    // A type not named above counts as driving, so a newly added one needs the access right until
    // it is listed here.
    default:
      return true;
  }
}

std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::TooBig: return "too-big";
    case ErrorCode::BadJson: return "bad-json";
    case ErrorCode::UnknownType: return "unknown-type";
    case ErrorCode::BadField: return "bad-field";
    case ErrorCode::OutOfRange: return "out-of-range";
    case ErrorCode::ViewOnly: return "view-only";
    case ErrorCode::NotHeld: return "not-held";
    case ErrorCode::TooManyHeld: return "too-many-held";
    case ErrorCode::UnknownName: return "unknown-name";
    case ErrorCode::WrongCode: return "wrong-code";
    case ErrorCode::TryLater: return "try-later";
  }
  return "bad-json";
}

std::string ErrorMessage(const RequestError& error) {
  Out message = Typed("error");
  message["code"] = ErrorCodeName(error.code);
  message["message"] = error.message;
  // Left out when the message failed before its type was known, since there is then no request to
  // name.
  if (error.request) message["request"] = RequestName(*error.request);
  return Dump(message);
}

// Each check relies on the ones before it: the size bounds the work of parsing, and the fields can
// only be read once the type is known. On an error nothing of the request is handed out.
std::variant<Request, RequestError> ParseRequest(std::string_view message, const StationFacts& facts) {
  // The length is in bytes, not characters: 4096 bytes pass, 4097 do not.
  if (message.size() > kMaxMessageBytes)
    return RequestError{ErrorCode::TooBig,
                        Fill(Tr("A message may be at most %1 bytes; this one has %2."),
                             {std::to_string(kMaxMessageBytes), std::to_string(message.size())}),
                        std::nullopt};
  const StrictJson read = ReadStrictJson(message, kMaxDepth);
  switch (read.fault) {
    case StrictJson::Fault::None: break;
    case StrictJson::Fault::Syntax:
      return RequestError{ErrorCode::BadJson, Fill(Tr("At byte %1: %2."), {std::to_string(read.byte), read.reason}),
                          std::nullopt};
    case StrictJson::Fault::Number:
      return RequestError{ErrorCode::BadJson, Tr("Not valid JSON: a number too large to read."), std::nullopt};
    case StrictJson::Fault::TooDeep:
      return RequestError{ErrorCode::BadJson,
                          Fill(Tr("Values nested deeper than %1 levels."), {std::to_string(kMaxDepth)}),
                          std::nullopt};
    case StrictJson::Fault::KeyTwice:
      return RequestError{ErrorCode::BadJson, Tr("A key is given twice in one object."), std::nullopt};
  }
  const Json& object = read.value;
  const auto type = object.is_object() ? object.find("type") : object.end();
  // The order of the tests matters: `type` may be looked into only after it is known to point at a
  // member.
  if (!object.is_object() || type == object.end() || !type->is_string())
    return RequestError{ErrorCode::BadJson, Tr("A message is a JSON object with its \"type\" as text."),
                        std::nullopt};
  const std::optional<RequestType> known = TypeNamed(type->get_ref<const std::string&>());
  // The answer lists the known names but does not repeat the page's own word.
  if (!known)
    return RequestError{ErrorCode::UnknownType, Fill(Tr("Ferrox knows the message types %1 and %2."),
                             {KnownTypesButLast(), kRequestNames.back().second}),
                        std::nullopt};
  // Only a Fault is caught; any other exception goes on to the caller. As the type is known by
  // now, the error names the request it answers.
  try {
    return Read(Fields(object, *known), *known, facts);
  } catch (const Fault& fault) {
    return RequestError{fault.code, fault.message, known};
  }
}

}  // namespace ferrox::web
