// The browser throttle's messages as pure functions: each request a page
// may send, read and checked against the command set's facts, every way a
// message can be wrong, and the messages the server writes.

#include "web/web_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tests/web/fake_page.h"

namespace ferrox::web {
namespace {

// P50X on an open line, and P50.
constexpr StationFacts kP50x{126, 28, 9999, 2047};
constexpr StationFacts kP50{14, 4, 99, 255};

struct GoodCase {
  const char* message;
  StationFacts facts;
  RequestType type;
  int address = 0;
  int speed = 0;
  bool forward = true;
  int function = 0;
  bool on = false;
  TurnoutAction action = TurnoutAction::Toggle;
  const char* text = "";
};

TEST(WebRequests, EachTypeIsReadWithItsFields) {
  const GoodCase cases[] = {
      {R"({"type":"ping"})", kP50x, RequestType::Ping},
      {R"({"type":"auth","code":"s3cret"})", kP50x, RequestType::Auth, 0, 0, true, 0, false,
       TurnoutAction::Toggle, "s3cret"},
      {R"({"type":"acquire","address":9999})", kP50x, RequestType::Acquire, 9999},
      {R"({"type":"acquire","address":1})", kP50, RequestType::Acquire, 1},
      {R"({"type":"release","address":3})", kP50x, RequestType::Release, 3},
      {R"({"type":"speed","address":3,"speed":126})", kP50x, RequestType::Speed, 3, 126},
      {R"({"type":"speed","address":3,"speed":14})", kP50, RequestType::Speed, 3, 14},
      {R"({"type":"speed","address":3,"speed":0})", kP50, RequestType::Speed, 3, 0},
      {R"({"type":"direction","address":3,"forward":false})", kP50x, RequestType::Direction, 3, 0, false},
      {R"({"type":"function","address":3,"f":28,"on":true})", kP50x, RequestType::Function, 3, 0, true, 28, true},
      {R"({"type":"function","address":3,"f":4,"on":false})", kP50, RequestType::Function, 3, 0, true, 4, false},
      {R"({"type":"stop","address":3})", kP50x, RequestType::Stop, 3},
      {R"({"type":"estop","address":3})", kP50x, RequestType::EmergencyStop, 3},
      {R"({"type":"power","on":true})", kP50x, RequestType::Power, 0, 0, true, 0, true},
      {R"({"type":"turnout","address":2047,"action":"throw"})", kP50x, RequestType::Turnout, 2047, 0, true, 0,
       false, TurnoutAction::Throw},
      {R"({"type":"turnout","address":255,"action":"close"})", kP50, RequestType::Turnout, 255, 0, true, 0,
       false, TurnoutAction::Close},
      {R"({"type":"turnout","name":"Yard:West","action":"toggle"})", kP50x, RequestType::Turnout, 0, 0, true,
       0, false, TurnoutAction::Toggle, "Yard:West"},
      {R"({"type":"route","name":"Main to yard"})", kP50x, RequestType::Route, 0, 0, true, 0, false,
       TurnoutAction::Toggle, "Main to yard"},
      // Fields of other types and unknown ones are ignored; white space too.
      {R"( { "type" : "stop" , "address" : 3 , "speed" : 9000, "later": {"x": [1]} } )", kP50x,
       RequestType::Stop, 3},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.message);
    const auto parsed = ParseRequest(c.message, c.facts);
    ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << std::get<RequestError>(parsed).message;
    const Request& r = std::get<Request>(parsed);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.speed, c.speed);
    EXPECT_EQ(r.forward, c.forward);
    EXPECT_EQ(r.function, c.function);
    EXPECT_EQ(r.on, c.on);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.text, c.text);
  }
}

struct BadCase {
  std::string message;
  StationFacts facts;
  ErrorCode code;
  const char* text;  // the error's words; empty: any
  const char* request = nullptr;
};

TEST(WebRequests, EveryFaultIsNamedWithItsCodeAndWords) {
  const BadCase cases[] = {
      {std::string(kMaxMessageBytes + 1, ' '), kP50x, ErrorCode::TooBig,
       "A message may be at most 4096 bytes; this one has 4097."},
      {"", kP50x, ErrorCode::BadJson, ""},
      {"{", kP50x, ErrorCode::BadJson, ""},
      {R"({"type":"ping"} x)", kP50x, ErrorCode::BadJson, ""},
      {"{\"type\":\"auth\",\"code\":\"\xff\"}", kP50x, ErrorCode::BadJson, ""},  // not UTF-8
      {R"({"type":"ping","n":1e999})", kP50x, ErrorCode::BadJson, "Not valid JSON: a number too large to read."},
      {R"({"type":"speed","address":3,"speed":10,"speed":126})", kP50x, ErrorCode::BadJson,
       "A key is given twice in one object."},
      {R"({"type":"ping","x":[[[[1]]]]})", kP50x, ErrorCode::BadJson, "Values nested deeper than 4 levels."},
      {"[]", kP50x, ErrorCode::BadJson, "A message is a JSON object with its \"type\" as text."},
      {R"("ping")", kP50x, ErrorCode::BadJson, "A message is a JSON object with its \"type\" as text."},
      {R"({"address":3})", kP50x, ErrorCode::BadJson, "A message is a JSON object with its \"type\" as text."},
      {R"({"type":7})", kP50x, ErrorCode::BadJson, "A message is a JSON object with its \"type\" as text."},
      {R"({"type":"fly"})", kP50x, ErrorCode::UnknownType,
       "Ferrox knows the message types auth, acquire, release, speed, direction, function, stop, estop, power, "
       "turnout, route and ping."},
      {R"({"type":"Ping"})", kP50x, ErrorCode::UnknownType, ""},
      {R"({"type":"speed","speed":10})", kP50x, ErrorCode::BadField,
       "A \"speed\" message needs \"address\", a whole number.", "speed"},
      {R"({"type":"speed","address":"3","speed":10})", kP50x, ErrorCode::BadField,
       "\"address\" must be a whole number.", "speed"},
      {R"({"type":"speed","address":3.5,"speed":10})", kP50x, ErrorCode::BadField, "", "speed"},
      {R"({"type":"speed","address":3,"speed":1e30})", kP50x, ErrorCode::BadField,
       "\"speed\" must be a whole number.", "speed"},
      {R"({"type":"acquire","address":0})", kP50x, ErrorCode::OutOfRange,
       "Ferrox drives addresses 1 to 9999 only; 0 is not one of them.", "acquire"},
      {R"({"type":"acquire","address":10000})", kP50x, ErrorCode::OutOfRange, "", "acquire"},
      {R"({"type":"acquire","address":100})", kP50, ErrorCode::OutOfRange,
       "Ferrox drives addresses 1 to 99 only; 100 is not one of them.", "acquire"},
      {R"({"type":"acquire","address":-4})", kP50, ErrorCode::OutOfRange, "", "acquire"},
      {R"({"type":"acquire","address":18446744073709551615})", kP50, ErrorCode::OutOfRange, "", "acquire"},
      {R"({"type":"speed","address":3,"speed":127})", kP50x, ErrorCode::OutOfRange,
       "\"speed\" 127 is outside 0 to 126.", "speed"},
      {R"({"type":"speed","address":3,"speed":15})", kP50, ErrorCode::OutOfRange,
       "\"speed\" 15 is outside 0 to 14.", "speed"},
      {R"({"type":"speed","address":3,"speed":-1})", kP50, ErrorCode::OutOfRange, "", "speed"},
      {R"({"type":"function","address":3,"f":5,"on":true})", kP50, ErrorCode::OutOfRange,
       "\"f\" 5 is outside 0 to 4.", "function"},
      {R"({"type":"function","address":3,"f":29,"on":true})", kP50x, ErrorCode::OutOfRange, "", "function"},
      {R"({"type":"function","address":3,"f":1,"on":1})", kP50x, ErrorCode::BadField,
       "\"on\" must be true or false.", "function"},
      {R"({"type":"function","address":3,"on":true})", kP50x, ErrorCode::BadField, "", "function"},
      {R"({"type":"direction","address":3})", kP50x, ErrorCode::BadField,
       "A \"direction\" message needs \"forward\", true or false.", "direction"},
      {R"({"type":"power","on":"off"})", kP50x, ErrorCode::BadField, "", "power"},
      {R"({"type":"auth","code":1234})", kP50x, ErrorCode::BadField, "\"code\" must be text.", "auth"},
      {R"({"type":"turnout","address":12})", kP50x, ErrorCode::BadField, "", "turnout"},
      {R"({"type":"turnout","address":12,"action":"flip"})", kP50x, ErrorCode::BadField,
       "\"action\" must be \"throw\", \"close\" or \"toggle\".", "turnout"},
      {R"({"type":"turnout","action":"throw"})", kP50x, ErrorCode::BadField,
       "A \"turnout\" message names the turnout by \"address\" or by \"name\": one of the two.", "turnout"},
      {R"({"type":"turnout","address":12,"name":"Shed","action":"throw"})", kP50x, ErrorCode::BadField, "",
       "turnout"},
      {R"({"type":"turnout","address":256,"action":"throw"})", kP50, ErrorCode::OutOfRange,
       "Ferrox switches turnouts 1 to 255 only; 256 is not one of them.", "turnout"},
      {R"({"type":"turnout","address":0,"action":"throw"})", kP50x, ErrorCode::OutOfRange, "", "turnout"},
      {R"({"type":"route"})", kP50x, ErrorCode::BadField, "", "route"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 100));
    const auto parsed = ParseRequest(c.message, c.facts);
    ASSERT_TRUE(std::holds_alternative<RequestError>(parsed));
    const RequestError& error = std::get<RequestError>(parsed);
    EXPECT_EQ(error.code, c.code);
    if (*c.text) {
      EXPECT_EQ(error.message, c.text);
    }
    EXPECT_FALSE(error.message.empty());
    if (c.request) {
      ASSERT_TRUE(error.request.has_value());
      EXPECT_EQ(RequestName(*error.request), c.request);
    } else {
      EXPECT_FALSE(error.request.has_value());
    }
  }
}

// What the page sent is never repeated back: neither a name it asked for,
// nor the bytes around a syntax error.
TEST(WebRequests, AnErrorHoldsNothingOfThePagesText) {
  const std::string secret = "<script>alert(1)</script>";
  for (const std::string& message :
       {R"({"type":")" + secret + R"("})", R"({"type":"ping",)" + secret, R"({")" + secret + R"(":1,")" + secret + R"(":2})"}) {
    SCOPED_TRACE(message);
    const auto parsed = ParseRequest(message, kP50x);
    ASSERT_TRUE(std::holds_alternative<RequestError>(parsed));
    const std::string written = ErrorMessage(std::get<RequestError>(parsed));
    EXPECT_EQ(written.find("script"), std::string::npos) << written;
  }
}

TEST(WebRequests, OnlyTheRequestsThatChangeTheRailwayNeedTheCode) {
  for (RequestType type : {RequestType::Speed, RequestType::Direction, RequestType::Function, RequestType::Stop,
                           RequestType::EmergencyStop, RequestType::Power, RequestType::Turnout,
                           RequestType::Route})
    EXPECT_TRUE(Drives(type)) << RequestName(type);
  for (RequestType type : {RequestType::Auth, RequestType::Acquire, RequestType::Release, RequestType::Ping})
    EXPECT_FALSE(Drives(type)) << RequestName(type);
}

TEST(WebMessages, TheHelloCarriesTheVersionTheFactsAndTheLayoutWithItsStates) {
  LayoutResult read = ReadLayout(R"({
    "locomotives": [
      {"name": "BR 218 003", "address": 3,
       "functions": {"0": "Headlight", "2": {"name": "Horn", "momentary": true}, "20": "Smoke"}}],
    "turnouts": [{"name": "Yard:West", "address": 12}, {"name": "Shed", "address": 14}],
    "routes": [{"name": "Main to yard", "turnouts": [{"address": 12, "thrown": true}]}],
    "contacts": [{"name": "Platform 1", "module": 2, "contact": 5}]})",
                                 "layout.json", LineMode::P50X);
  ASSERT_TRUE(read.layout) << read.error;
  Hello hello;
  hello.station = kP50x;
  hello.access = {false, true};
  hello.power = TrackPower::Off;
  hello.layout = &*read.layout;
  hello.states.turnout = [](int address) { return address == 12 ? TurnoutState::Thrown : TurnoutState::Unknown; };
  hello.states.contact = [](int module, int contact) { return module == 2 && contact == 5; };
  const std::string written = HelloMessage(hello);
  EXPECT_EQ(written.rfind(R"({"type":"hello","version":1,)", 0), 0u) << written;
  EXPECT_EQ(J(written), J(R"({
    "type": "hello", "version": 1,
    "station": {"steps": 126, "maxFunction": 28, "maxAddress": 9999, "maxTurnoutAddress": 2047},
    "access": {"drive": false, "codeRequired": true},
    "power": "off",
    "limits": {"maxMessageBytes": 4096, "heartbeatSeconds": 10, "messagesPerSecond": 50, "burstMessages": 200,
               "maxHeld": 32},
    "roster": [{"name": "BR 218 003", "address": 3, "functions": [
      {"f": 0, "label": "Headlight", "momentary": false},
      {"f": 2, "label": "Horn", "momentary": true},
      {"f": 20, "label": "Smoke", "momentary": false}]}],
    "turnouts": [{"name": "Yard:West", "address": 12, "state": "thrown"},
                 {"name": "Shed", "address": 14, "state": "unknown"}],
    "routes": [{"name": "Main to yard"}],
    "contacts": [{"name": "Platform 1", "module": 2, "contact": 5, "on": true}]})"));

  // Without a layout, and without the states: empty lists.
  Hello bare;
  EXPECT_EQ(J(HelloMessage(bare))["roster"], Json::array());
  EXPECT_EQ(J(HelloMessage(bare))["power"], "unknown");
}

TEST(WebMessages, ALocomotiveShowsTheFunctionsTheCommandSetOffers) {
  LocoView loco{1234, 77, false, (1u << 0) | (1u << 4) | (1u << 12)};
  EXPECT_EQ(J(LocoMessage(loco, 4)), J(R"({"type":"loco","address":1234,"speed":77,"forward":false,
                                          "functions":[true,false,false,false,true]})"));
  const Json full = J(AcquiredMessage(loco, 28));
  EXPECT_EQ(full["type"], "acquired");
  ASSERT_EQ(full["functions"].size(), 29u);
  EXPECT_EQ(full["functions"][12], true);
  EXPECT_EQ(full["functions"][13], false);
}

// Text that reaches a page from elsewhere (the box's words) is always
// valid JSON, whatever bytes it holds.
TEST(WebMessages, NoticesWithAnyBytesAreValidJson) {
  const Json notice = J(LocoNoticeMessage(1234, "held \xff by \"another\"\n device"));
  EXPECT_EQ(notice["type"], "notice");
  EXPECT_EQ(notice["address"], 1234);
  EXPECT_EQ(notice["message"], "held \xEF\xBF\xBD by \"another\"\n device");
  EXPECT_EQ(J(TurnoutNoticeMessage(12, "x"))["turnout"], 12);
  EXPECT_FALSE(J(NoticeMessage("x")).contains("address"));
}

TEST(WebMessages, PushesAndAnswersAsDocumented) {
  const std::pair<std::string, const char*> cases[] = {
      {PowerMessage(TrackPower::On), R"({"type":"power","state":"on"})"},
      {PowerMessage(TrackPower::Unknown), R"({"type":"power","state":"unknown"})"},
      {TurnoutMessage(12, TurnoutState::Closed), R"({"type":"turnout","address":12,"state":"closed"})"},
      {ContactMessage({"Platform 1", 2, 5}, false),
       R"({"type":"contact","name":"Platform 1","module":2,"contact":5,"on":false})"},
      {ReleasedMessage(3), R"({"type":"released","address":3})"},
      {StationMessage(kP50),
       R"({"type":"station","steps":14,"maxFunction":4,"maxAddress":99,"maxTurnoutAddress":255})"},
      {AccessMessage({true, true}), R"({"type":"access","drive":true,"codeRequired":true})"},
      {PongMessage(), R"({"type":"pong"})"},
      {ErrorMessage({ErrorCode::NotHeld, "No.", RequestType::EmergencyStop}),
       R"({"type":"error","code":"not-held","message":"No.","request":"estop"})"},
      {ErrorMessage({ErrorCode::TooBig, "Big.", std::nullopt}), R"({"type":"error","code":"too-big","message":"Big."})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(J(written), J(expected)) << written;
  for (ByeReason reason : {ByeReason::Full, ByeReason::TooFast, ByeReason::Silent, ByeReason::Shutdown}) {
    const Json bye = J(ByeMessage(reason));
    EXPECT_EQ(bye["type"], "bye");
    EXPECT_FALSE(bye["message"].get<std::string>().empty());
  }
  EXPECT_EQ(J(ByeMessage(ByeReason::Silent))["reason"], "silent");
  EXPECT_EQ(J(ByeMessage(ByeReason::Full))["reason"], "full");
}

TEST(WebMessages, FactsFollowTheCommandSet) {
  EXPECT_EQ(FactsOf({99, 14, 4, false}, 255), kP50);
  EXPECT_EQ(FactsOf({9999, 126, 28, true}, 2047), kP50x);
  EXPECT_EQ(FactsOf({9999, 126, 16, true}, 2047).maxFunction, 16);  // a box without F17-F28
}

}  // namespace
}  // namespace ferrox::web
