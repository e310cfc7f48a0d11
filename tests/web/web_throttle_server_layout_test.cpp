// The browser throttle's server with a layout, the turnouts of an open P50
// line and feedback contacts: the lists a page gets, turnouts and routes
// set from pages through the coil-safe queue with the bytes on the line and
// their times, refusals, a new layout while pages are connected, and a
// phone on the same turnouts.

#include "web/web_throttle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/p50/p50_command_station.h"
#include "station/turnouts/line_binding.h"
#include "tests/throttle/fake_phone.h"
#include "tests/throttle/timed_turnouts.h"
#include "tests/web/fake_page.h"
#include "throttle/throttle_server.h"

namespace ferrox {
namespace {

using Lines = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

constexpr std::string_view kLayout = R"({
  "locomotives": [
    {"name": "BR 218 003", "address": 3,
     "functions": {"0": "Headlight", "2": {"name": "Horn", "momentary": true}}}
  ],
  "turnouts": [
    {"name": "Yard:West", "address": 12},
    {"name": "Main exit", "address": 13},
    {"name": "Shed", "address": 14}
  ],
  "routes": [
    {"name": "Main to yard", "turnouts": [
      {"address": 12, "thrown": true}, {"address": 13, "thrown": false}, {"address": 14, "thrown": true}]}
  ],
  "contacts": [{"name": "Platform 1", "module": 2, "contact": 5}],
  "coil_ms": 250
})";

Layout Read(std::string_view json) {
  LayoutResult result = ReadLayout(json, "layout.json", LineMode::P50);
  EXPECT_EQ(result.error, "");
  return result.layout.value_or(Layout{});
}

Json TurnoutState(int address, const char* state) {
  return {{"type", "turnout"}, {"address", address}, {"state", state}};
}

Json TurnoutNotice(int address, const char* text) {
  return {{"type", "notice"}, {"message", text}, {"turnout", address}};
}

constexpr const char* kPowerOff = "Track power is off: turnouts are switched only while it is on.";

struct WebLayoutTest : ::testing::Test, TimedTurnoutLine {
  WebLayoutTest() {
    server.SetLayout(Read(kLayout));
    server.SetTurnouts(&turnouts.Queue());
    server.SetContacts(&contacts);
  }

  WebThrottleServer::ClientId Join(FakePage& page) {
    const WebThrottleServer::ClientId id = server.Connect(page, "127.0.0.1:50000");
    page.Take();
    return id;
  }
  void Say(WebThrottleServer::ClientId id, const std::string& message) { server.Receive(id, message); }

  Contacts contacts;
  WebThrottleServer server{railway, {[this] { return now; }, {}}};
};

TEST_F(WebLayoutTest, TheHelloListsRosterTurnoutsRoutesAndContactsWithTheirStates) {
  contacts.ContactsReported(2, 0x0800);  // contact 5 of module 2
  FakePage page;
  server.Connect(page, "x");
  const Json hello = page.Take().at(0);
  EXPECT_EQ(hello["station"], J(R"({"steps":14,"maxFunction":4,"maxAddress":99,"maxTurnoutAddress":255})"));
  EXPECT_EQ(hello["roster"], J(R"([{"name":"BR 218 003","address":3,"functions":[
      {"f":0,"label":"Headlight","momentary":false},{"f":2,"label":"Horn","momentary":true}]}])"));
  EXPECT_EQ(hello["turnouts"], J(R"([{"name":"Yard:West","address":12,"state":"unknown"},
      {"name":"Main exit","address":13,"state":"unknown"},{"name":"Shed","address":14,"state":"unknown"}])"));
  EXPECT_EQ(hello["routes"], J(R"([{"name":"Main to yard"}])"));
  EXPECT_EQ(hello["contacts"], J(R"([{"name":"Platform 1","module":2,"contact":5,"on":true}])"));
}

TEST_F(WebLayoutTest, ATurnoutByAddressOrByNameGoesThroughTheCoilQueueAndEveryPageIsTold) {
  FakePage a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, R"({"type":"turnout","address":12,"action":"throw"})");
  EXPECT_THAT(a.Take(), ElementsAre(TurnoutState(12, "thrown")));
  EXPECT_THAT(b.Take(), ElementsAre(TurnoutState(12, "thrown")));
  EXPECT_THAT(RunTo(1000), ElementsAre("0 34 12", "250 32"));

  // A toggle of the thrown turnout by its name closes it; an unlisted
  // address is taken too, and waits for the coil before it.
  Say(idA, R"({"type":"turnout","name":"Yard:West","action":"toggle"})");
  Say(idA, R"({"type":"turnout","address":200,"action":"close"})");
  EXPECT_THAT(RunTo(2000), ElementsAre("1000 33 12", "1250 32", "1250 33 200", "1500 32"));
  EXPECT_THAT(b.Take(), ElementsAre(TurnoutState(12, "closed"), TurnoutState(200, "closed")));

  FakePage late;
  server.Connect(late, "x");
  EXPECT_EQ(late.Take().at(0)["turnouts"][0]["state"], "closed");
}

TEST_F(WebLayoutTest, ARouteByNameSetsItsTurnoutsInOrderOneCoilAtATime) {
  FakePage a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, R"({"type":"route","name":"Main to yard"})");
  EXPECT_THAT(RunTo(2000), ElementsAre("0 34 12", "250 32", "250 33 13", "500 32", "500 34 14", "750 32"));
  EXPECT_THAT(b.Take(), ElementsAre(TurnoutState(12, "thrown"), TurnoutState(13, "closed"), TurnoutState(14, "thrown")));
}

TEST_F(WebLayoutTest, UnknownNamesAndAddressesOutOfRangeAreErrorsAndSendNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"turnout","name":"Yard","action":"throw"})", "unknown-name"},
      {R"({"type":"turnout","name":"yard:west","action":"throw"})", "unknown-name"},
      {R"({"type":"route","name":"Main"})", "unknown-name"},
      {R"({"type":"turnout","address":256,"action":"throw"})", "out-of-range"},
  };
  FakePage page, other;
  const auto id = Join(page);
  Join(other);
  for (const auto& [request, code] : cases) {
    SCOPED_TRACE(request);
    Say(id, request);
    const std::vector<Json> told = page.Take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["code"], code);
    EXPECT_THAT(RunTo(Ms() + 1000), IsEmpty());
  }
  EXPECT_THAT(other.Take(), IsEmpty());
}

TEST_F(WebLayoutTest, PowerOffRefusesTurnoutsAndADroppedRouteIsToldOnceToThePageThatAsked) {
  FakePage page, other;
  const auto id = Join(page);
  Join(other);
  Say(id, R"({"type":"route","name":"Main to yard"})");
  EXPECT_THAT(RunTo(100), ElementsAre("0 34 12"));
  page.Take();
  other.Take();

  railway.SetPower(false);
  EXPECT_THAT(page.Take(), ElementsAre(TurnoutNotice(13, kPowerOff), J(R"({"type":"power","state":"off"})")));
  EXPECT_THAT(other.Take(), ElementsAre(J(R"({"type":"power","state":"off"})")));
  EXPECT_THAT(RunTo(1000), ElementsAre("100 97", "250 32"));  // Stop!, and the coil that was on goes off

  Say(id, R"({"type":"turnout","address":13,"action":"throw"})");
  EXPECT_THAT(page.Take(), ElementsAre(TurnoutNotice(13, kPowerOff)));
  Say(id, R"({"type":"route","name":"Main to yard"})");
  EXPECT_THAT(page.Take(), ElementsAre(J(std::string(R"({"type":"notice","message":")") + kPowerOff + "\"}")));
  EXPECT_THAT(RunTo(2000), IsEmpty());
}

TEST_F(WebLayoutTest, WithoutAnOpenLineTurnoutsAreRefusedWithANotice) {
  server.SetTurnouts(nullptr);
  FakePage page;
  const auto id = Join(page);
  Say(id, R"({"type":"turnout","name":"Shed","action":"throw"})");
  EXPECT_THAT(page.Take(), ElementsAre(TurnoutNotice(14, "No command station line is open: the turnout was not switched.")));
  Say(id, R"({"type":"route","name":"Main to yard"})");
  EXPECT_EQ(page.Take().at(0)["type"], "notice");
  EXPECT_THAT(line.Take(), IsEmpty());
}

TEST_F(WebLayoutTest, ANewLayoutSendsEveryPageTheNewListsAndKeepsKnownStates) {
  FakePage a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, R"({"type":"turnout","address":12,"action":"throw"})");
  RunTo(1000);
  a.Take();
  b.Take();
  server.SetLayout(Read(R"({
    "turnouts": [{"name": "Yard:West", "address": 12}, {"name": "Goods", "address": 15}],
    "coil_ms": 100})"));
  for (FakePage* page : {&a, &b})
    EXPECT_THAT(page->Take(), ElementsAre(J(R"({"type":"layout","roster":[],
        "turnouts":[{"name":"Yard:West","address":12,"state":"thrown"},{"name":"Goods","address":15,"state":"unknown"}],
        "routes":[],"contacts":[]})")));
  // The new coil time, and the route that is gone.
  Say(idA, R"({"type":"turnout","name":"Goods","action":"close"})");
  EXPECT_THAT(RunTo(2000), ElementsAre("1000 33 15", "1100 32"));
  a.Take();
  Say(idA, R"({"type":"route","name":"Main to yard"})");
  EXPECT_EQ(a.Take().at(0)["message"], "The layout has no routes.");
}

TEST_F(WebLayoutTest, ContactsTheLayoutNamesAreToldToEveryPage) {
  FakePage a, b;
  Join(a);
  Join(b);
  contacts.ContactsReported(2, 0x0800 | 0x0001);  // 2.5, and 2.16 which has no name
  contacts.ContactsReported(2, 0x0001);
  const Json on = J(R"({"type":"contact","name":"Platform 1","module":2,"contact":5,"on":true})");
  const Json off = J(R"({"type":"contact","name":"Platform 1","module":2,"contact":5,"on":false})");
  for (FakePage* page : {&a, &b}) EXPECT_THAT(page->Take(), ElementsAre(on, off));
  server.SetContacts(nullptr);
  contacts.ContactsReported(2, 0x0800);
  EXPECT_EQ(a.Take().at(0)["type"], "layout");  // the contacts' source went
  EXPECT_THAT(a.Take(), IsEmpty());
}

// A phone and a page on the same turnouts: each sees what the other set.
TEST_F(WebLayoutTest, APhonesTurnoutReachesThePagesAndAPagesReachesThePhones) {
  ThrottleServer phones(railway, {[this] { return now; }, {}});
  phones.SetLayout(Read(kLayout));
  phones.SetTurnouts(&turnouts.Queue());
  FakePhone phone;
  const auto phoneId = phones.Connect(phone, "127.0.0.1");
  phone.Take();
  FakePage page;
  const auto id = Join(page);
  phones.Receive(phoneId, "PTAT13\n");
  EXPECT_THAT(page.Take(), ElementsAre(TurnoutState(13, "thrown")));
  Say(id, R"({"type":"turnout","address":13,"action":"toggle"})");
  EXPECT_THAT(RunTo(1000), ElementsAre("0 34 13", "250 32", "250 33 13", "500 32"));
  EXPECT_THAT(phone.Take(), ElementsAre("PTA413", "PTA213"));
  phones.SetTurnouts(nullptr);
}

}  // namespace
}  // namespace ferrox
