#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "station/railway/railway.h"
#include "station/turnouts/coil_queue.h"
#include "throttle/layout_file.h"
#include "throttle/layout_lines.h"

namespace ferrox::web {

// The browser throttle's messages: one JSON object per WebSocket text
// message, its kind in "type". Pure functions of plain values: the server
// decides, these only read and write (docs/web-protocol.md describes every
// message). Every message built here is valid UTF-8 JSON; text that is not
// valid UTF-8 is written with replacement characters.

// The protocol's version, in the first message a page gets.
inline constexpr int kProtocolVersion = 1;
// A page's message longer than this (in bytes) is refused unread.
inline constexpr std::size_t kMaxMessageBytes = 4096;
// What a transport takes of one message (and one frame) at most before it
// closes the connection: well beyond kMaxMessageBytes, so that a message a
// little too long is answered with `too-big` and the page stays connected,
// while a page's buffer stays small.
inline constexpr std::size_t kMaxTransportMessageBytes = 16 * kMaxMessageBytes;
// Deeper than any message goes, with room for fields a later version adds.
inline constexpr int kMaxDepth = 4;
// The locomotives one page may hold at once.
inline constexpr std::size_t kMaxHeld = 32;

// What the command set and the line carry, as a page is told: it shows
// speeds in `steps` (14 or 126), functions F0 to `maxFunction`, and offers
// locomotive addresses 1 to `maxAddress` and turnouts 1 to
// `maxTurnoutAddress`.
struct StationFacts {
  int steps = 14;
  int maxFunction = 4;
  int maxAddress = 99;
  int maxTurnoutAddress = 255;

  friend bool operator==(const StationFacts&, const StationFacts&) = default;
};

// The facts of a command set, with the turnout addresses the open line
// takes.
StationFacts FactsOf(const StationCapabilities& capabilities, int maxTurnoutAddress);

// A locomotive as a page is told of it: speed in the facts' steps, and
// F0 to the facts' maxFunction.
struct LocoView {
  int address = 0;
  int speed = 0;
  bool forward = true;
  uint32_t functions = 0;  // bit k is Fk
};

// What a page may do: drive, and whether it needs the access code to.
struct Access {
  bool drive = false;
  bool codeRequired = false;
};

// Where the layout's turnouts stand and whether its contacts are on, for
// the lists a page gets.
struct LayoutStates {
  std::function<TurnoutState(int address)> turnout;
  std::function<bool(int module, int contact)> contact;
};

// The first message to every page.
struct Hello {
  StationFacts station;
  Access access;
  TrackPower power = TrackPower::Unknown;
  const Layout* layout = nullptr;  // null: empty lists
  LayoutStates states;
};

std::string HelloMessage(const Hello& hello);
// The layout's lists again, when the layout, the turnouts' line or the
// contacts' source is replaced.
std::string LayoutMessage(const Layout& layout, const LayoutStates& states);
// The facts again, when the command set in use changes.
std::string StationMessage(const StationFacts& facts);
std::string AccessMessage(const Access& access);
// The answer to an acquire: the locomotive's whole state.
std::string AcquiredMessage(const LocoView& loco, int maxFunction);
// A held locomotive's state after any change, from wherever it came.
std::string LocoMessage(const LocoView& loco, int maxFunction);
std::string ReleasedMessage(int address);
std::string PowerMessage(TrackPower power);
std::string TurnoutMessage(int address, TurnoutState state);
std::string ContactMessage(const LayoutContact& contact, bool on);
// The command station's word for every page (no answer, power refused).
std::string NoticeMessage(std::string_view text);
// The box's or the turnout queue's word about one locomotive or turnout.
std::string LocoNoticeMessage(int address, std::string_view text);
std::string TurnoutNoticeMessage(int address, std::string_view text);
std::string PongMessage();

// Why the server closes a connection, told in its last message.
enum class ByeReason : uint8_t {
  Full,      // kMaxClients pages are connected: sent instead of the hello
  TooFast,   // more messages than a person could send
  Silent,    // nothing heard for longer than the heartbeat
  Shutdown,  // the program ends
};
std::string ByeMessage(ByeReason reason);

// What a page may ask for.
enum class RequestType : uint8_t {
  Auth,
  Acquire,
  Release,
  Speed,
  Direction,
  Function,
  Stop,
  EmergencyStop,
  Power,
  Turnout,
  Route,
  Ping,
};
// "auth", "acquire", ..., as the page writes it.
std::string_view RequestName(RequestType type);
// Whether the request changes the railway: a page without the access code
// may not send it.
bool Drives(RequestType type);

// What is wrong with a page's message. The message changes nothing.
enum class ErrorCode : uint8_t {
  TooBig,       // longer than kMaxMessageBytes
  BadJson,      // not JSON, nested too deep, a key given twice, or not an object
  UnknownType,  // no such "type"
  BadField,     // a field missing or of the wrong kind
  OutOfRange,   // a number outside what the command set or the layout offers
  ViewOnly,     // a driving message without the access code
  NotHeld,      // a locomotive this page has not acquired
  TooManyHeld,  // more locomotives than a page may hold
  UnknownName,  // no turnout or route of that name
  WrongCode,    // the access code given is not the one
  TryLater,     // an access code during the pause after a wrong one
};
// "too-big", "bad-json", ..., as the error message carries it.
std::string_view ErrorCodeName(ErrorCode code);

struct RequestError {
  ErrorCode code = ErrorCode::BadJson;
  // One sentence for a person; nothing of the page's message in it but a
  // checked number.
  std::string message;
  // The request it answers, once the type is known.
  std::optional<RequestType> request;
};
std::string ErrorMessage(const RequestError& error);

// A page's request, read and checked against the facts. Only the fields of
// its type are set.
struct Request {
  RequestType type = RequestType::Ping;
  // Acquire, release, speed, direction, function, stop, estop: 1 to
  // maxAddress. Turnout: 1 to maxTurnoutAddress, or 0 when named.
  int address = 0;
  int speed = 0;         // speed: 0 to steps
  bool forward = true;   // direction
  int function = 0;      // function: 0 to maxFunction
  bool on = false;       // function, power
  TurnoutAction action = TurnoutAction::Toggle;  // turnout
  // Auth: the code. Turnout (when not by address) and route: the name.
  std::string text;
};

// Reads one message of a page. Fields the type does not use are ignored,
// as are unknown ones: a later version may add some.
std::variant<Request, RequestError> ParseRequest(std::string_view message, const StationFacts& facts);

}  // namespace ferrox::web
