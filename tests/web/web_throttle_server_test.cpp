// The browser throttle's server, driven as a transport drives it: pages
// that record every message the core sends them, a command set that
// records every command (126 steps, F0-F28, addresses to 9999, and it reads
// the box), P50 on a recording line for the 14 steps, and a clock that moves
// only when a test moves it.

#include "web/web_throttle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/p50/p50_command_station.h"
#include "tests/station/fake_command_station.h"
#include "tests/throttle/fake_phone.h"
#include "tests/throttle/recording_line.h"
#include "tests/web/fake_page.h"
#include "throttle/throttle_server.h"

namespace ferrox {
namespace {

using Sent = FakeCommandStation::Sent;
using Types = std::vector<std::string>;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The state of a locomotive as a page is told it.
Json Loco(const char* type, int address, int speed, bool forward, std::initializer_list<int> on = {},
          int maxFunction = 28) {
  Json functions = Json::array();
  for (int n = 0; n <= maxFunction; ++n) functions.push_back(std::find(on.begin(), on.end(), n) != on.end());
  return {{"type", type}, {"address", address}, {"speed", speed}, {"forward", forward}, {"functions", functions}};
}

struct WebServerTest : ::testing::Test {
  WebServerTest()
      : server(railway, {[this] { return now; }, [this](const std::string& l) { log.push_back(l); }}) {}

  // Connects a page and reads its hello.
  WebThrottleServer::ClientId Join(FakePage& page) {
    const WebThrottleServer::ClientId id = server.Connect(page, "127.0.0.1:50000");
    page.Take();
    return id;
  }
  void Say(WebThrottleServer::ClientId id, const std::string& message) { server.Receive(id, message); }
  StationListener& Box() { return *station.listener; }
  // A page holding `address`, its acquire answered by the box, everything
  // read.
  WebThrottleServer::ClientId Hold(FakePage& page, int address, WebThrottleServer::ClientId id = 0) {
    if (id == 0) id = Join(page);
    Say(id, R"({"type":"acquire","address":)" + std::to_string(address) + "}");
    Box().LocoReported(address, railway.Loco(address).drive);
    page.Take();
    station.Clear();
    return id;
  }
  // The error a page got last, its code and request.
  static Json LastError(FakePage& page) {
    const std::vector<Json> messages = page.Take();
    EXPECT_EQ(messages.size(), 1u);
    if (messages.empty()) return {};
    EXPECT_EQ(messages.back()["type"], "error") << messages.back();
    return messages.back();
  }

  FakeCommandStation station;
  Railway railway{station};
  ThrottleClock::time_point now{seconds(1000)};
  std::vector<std::string> log;
  WebThrottleServer server;
};

TEST_F(WebServerTest, TheHelloTellsVersionFactsAccessAndPower) {
  FakePage page;
  EXPECT_NE(server.Connect(page, "127.0.0.1:50000"), 0u);
  const std::vector<Json> hello = page.Take();
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0]["type"], "hello");
  EXPECT_EQ(hello[0]["version"], 1);
  EXPECT_EQ(hello[0]["station"], J(R"({"steps":126,"maxFunction":28,"maxAddress":9999,"maxTurnoutAddress":2047})"));
  EXPECT_EQ(hello[0]["access"], J(R"({"drive":true,"codeRequired":false})"));
  EXPECT_EQ(hello[0]["power"], "unknown");
  railway.SetPower(true);
  FakePage later;
  server.Connect(later, "127.0.0.1:50001");
  EXPECT_EQ(later.Take().at(0)["power"], "on");
  EXPECT_TRUE(page.closes.empty());
  EXPECT_THAT(log, ElementsAre("page 1 connected from 127.0.0.1:50000", "page 2 connected from 127.0.0.1:50001"));
}

TEST_F(WebServerTest, AnAcquireWaitsForTheBoxAndIsAnsweredWithItsState) {
  FakePage page, other;
  const auto id = Join(page);
  const auto idOther = Hold(other, 1234);
  Say(id, R"({"type":"acquire","address":1234})");
  EXPECT_THAT(station.queries, ElementsAre(1234));
  EXPECT_THAT(page.Take(), IsEmpty());
  // Changes before the box's word are not told to the waiting page.
  Say(idOther, R"({"type":"speed","address":1234,"speed":20})");
  EXPECT_THAT(page.Take(), IsEmpty());
  Box().LocoReported(1234, Drive(50, false, {0, 12, 28}));
  EXPECT_THAT(page.Take(), ElementsAre(Loco("acquired", 1234, 50, false, {0, 12, 28})));
  now += seconds(1);
  server.Tick();
  EXPECT_THAT(page.Take(), IsEmpty());  // answered once

  // Without the box's word: answered at the time-out from the railway.
  railway.SetFineSpeed(7, 33, nullptr);
  Say(id, R"({"type":"acquire","address":7})");
  now += ThrottleLimits::kAcquireTimeout - milliseconds(1);
  server.Tick();
  EXPECT_THAT(page.Take(), IsEmpty());
  now += milliseconds(1);
  server.Tick();
  EXPECT_THAT(page.Take(), ElementsAre(Loco("acquired", 7, 33, true)));
  EXPECT_EQ(server.TickInterval(), milliseconds(100));
}

// One request on a held 1234 (speed 0, forward, all off): what reaches the
// command set, and what every page holding it is told.
struct DriveCase {
  const char* request;
  std::vector<Sent> sent;
  std::vector<int> stops;
  std::vector<Json> told;
};

TEST_F(WebServerTest, EachDrivingRequestReachesTheCommandSetOnceAndEveryHolderIsTold) {
  const DriveCase cases[] = {
      {R"({"type":"speed","address":1234,"speed":77})", {{1234, Drive(77, true), kSpeedField}}, {},
       {Loco("loco", 1234, 77, true)}},
      {R"({"type":"speed","address":1234,"speed":0})", {{1234, Drive(0, true), kSpeedField}}, {},
       {Loco("loco", 1234, 0, true)}},
      {R"({"type":"function","address":1234,"f":12,"on":true})", {{1234, Drive(0, true, {12}), FField(12)}}, {},
       {Loco("loco", 1234, 0, true, {12})}},
      {R"({"type":"function","address":1234,"f":0,"on":true})", {{1234, Drive(0, true, {0}), kLightField}}, {},
       {Loco("loco", 1234, 0, true, {0})}},
      // Sent also when unchanged: the page's release of a momentary horn.
      {R"({"type":"function","address":1234,"f":2,"on":false})", {{1234, Drive(0, true), FField(2)}}, {},
       {Loco("loco", 1234, 0, true)}},
      {R"({"type":"direction","address":1234,"forward":false})",
       {{1234, Drive(0, false), kDirectionField | kSpeedField}}, {}, {Loco("loco", 1234, 0, false)}},
      {R"({"type":"direction","address":1234,"forward":true})", {}, {}, {}},  // already forward
      {R"({"type":"stop","address":1234})", {{1234, Drive(0, true), kSpeedField}}, {}, {Loco("loco", 1234, 0, true)}},
      {R"({"type":"estop","address":1234})", {}, {1234}, {Loco("loco", 1234, 0, true)}},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.request);
    FakeCommandStation fresh;
    Railway freshRailway(fresh);
    WebThrottleServer s(freshRailway, {[this] { return now; }, {}});
    FakePage driver, watcher, elsewhere;
    const auto id = s.Connect(driver, "a");
    const auto idWatcher = s.Connect(watcher, "b");
    const auto idElsewhere = s.Connect(elsewhere, "c");
    s.Receive(id, R"({"type":"acquire","address":1234})");
    s.Receive(idWatcher, R"({"type":"acquire","address":1234})");
    s.Receive(idElsewhere, R"({"type":"acquire","address":3})");
    fresh.listener->LocoReported(1234, LocoDrive{});
    fresh.listener->LocoReported(3, LocoDrive{});
    fresh.Clear();
    for (FakePage* page : {&driver, &watcher, &elsewhere}) page->Take();

    s.Receive(id, c.request);
    EXPECT_EQ(fresh.sent, c.sent);
    EXPECT_EQ(fresh.stops, c.stops);
    EXPECT_TRUE(fresh.powers.empty() && fresh.queries.empty());
    // The page that asked is told too: it shows what the server says.
    EXPECT_EQ(driver.Take(), c.told);
    EXPECT_EQ(watcher.Take(), c.told);
    EXPECT_THAT(elsewhere.Take(), IsEmpty());
  }
}

TEST_F(WebServerTest, PowerReachesTheBoxAndEveryPage) {
  FakePage a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, R"({"type":"power","on":false})");
  Say(idA, R"({"type":"power","on":true})");
  EXPECT_THAT(station.powers, ElementsAre(false, true));
  for (FakePage* page : {&a, &b})
    EXPECT_THAT(page->Take(), ElementsAre(J(R"({"type":"power","state":"off"})"), J(R"({"type":"power","state":"on"})")));
}

// The follow rule: whatever else changes a held locomotive, the page is
// told, and nothing goes to the box for it.
TEST_F(WebServerTest, ChangesFromTheBoxThePanelAndAPhoneAreToldAndNothingIsSent) {
  FakePage page;
  Hold(page, 3);
  Box().LocoReported(3, Drive(50, true, {9}));
  Box().PowerReported(false);
  EXPECT_THAT(page.Take(), ElementsAre(Loco("loco", 3, 50, true, {9}), J(R"({"type":"power","state":"off"})")));
  EXPECT_TRUE(station.Quiet());

  // The panel's own command, recorded after it went out.
  LocoState panel(3);
  panel.SetSpeedStep(7);
  railway.Record(LocoCommandKind::Speed, panel, &panel);
  EXPECT_THAT(page.Take(), ElementsAre(Loco("loco", 3, 63, true, {9})));
  EXPECT_TRUE(station.Quiet());

  // A phone on the same railway: its one command reaches the box once.
  ThrottleServer phones(railway, {[this] { return now; }, {}});
  FakePhone phone;
  const auto phoneId = phones.Connect(phone, "127.0.0.1");
  phones.Receive(phoneId, "MT+S3<;>S3\n");
  Box().LocoReported(3, railway.Loco(3).drive);
  page.Take();
  station.Clear();
  phones.Receive(phoneId, "MTAS3<;>V90\n");
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(90, true, {9}), kSpeedField}));
  EXPECT_THAT(page.Take(), ElementsAre(Loco("loco", 3, 90, true, {9})));
  // And the page's command reaches the phone.
  phone.Take();
  Say(1, R"({"type":"function","address":3,"f":9,"on":false})");
  EXPECT_THAT(phone.Take(), ElementsAre("MTAS3<;>F09"));
  phones.Shutdown();
}

TEST_F(WebServerTest, TheRailwayFollowsTheLocomotivesThePagesHold) {
  FakePage page;
  const auto id = Join(page);
  EXPECT_FALSE(Box().Follows(1234));
  Say(id, R"({"type":"acquire","address":1234})");
  EXPECT_TRUE(Box().Follows(1234));  // while the box's word is awaited too
  Box().LocoReported(1234, LocoDrive{});
  EXPECT_TRUE(Box().Follows(1234));
  Say(id, R"({"type":"release","address":1234})");
  EXPECT_FALSE(Box().Follows(1234));
}

TEST_F(WebServerTest, ARefusalGoesToThePagesHoldingTheLocoAndANoticeToEveryPage) {
  FakePage page, elsewhere;
  Hold(page, 1234);
  Join(elsewhere);
  Box().LocoRefused(1234, "Another device holds locomotive 1234.");
  EXPECT_THAT(page.Take(),
              ElementsAre(J(R"({"type":"notice","message":"Another device holds locomotive 1234.","address":1234})")));
  EXPECT_THAT(elsewhere.Take(), IsEmpty());
  Box().StationNotice("The command station does not answer.");
  for (FakePage* p : {&page, &elsewhere})
    EXPECT_THAT(p->Take(), ElementsAre(J(R"({"type":"notice","message":"The command station does not answer."})")));
}

TEST_F(WebServerTest, OnlyHeldLocomotivesAreDrivenAndAPageHoldsABoundedNumber) {
  FakePage page;
  const auto id = Hold(page, 3);
  for (const char* request : {R"({"type":"speed","address":4,"speed":50})", R"({"type":"stop","address":4})",
                              R"({"type":"estop","address":4})", R"({"type":"release","address":4})",
                              R"({"type":"function","address":4,"f":1,"on":true})",
                              R"({"type":"direction","address":4,"forward":false})"}) {
    SCOPED_TRACE(request);
    Say(id, request);
    const Json error = LastError(page);
    EXPECT_EQ(error["code"], "not-held");
    EXPECT_EQ(error["message"], "This page does not hold locomotive 4: acquire it first.");
  }
  EXPECT_TRUE(station.Quiet());

  for (int address = 100; address < 100 + int(WebThrottleServer::kMaxHeld) - 1; ++address)
    Say(id, R"({"type":"acquire","address":)" + std::to_string(address) + "}");
  page.Take();
  station.Clear();
  Say(id, R"({"type":"acquire","address":999})");
  EXPECT_EQ(LastError(page)["code"], "too-many-held");
  EXPECT_TRUE(station.Quiet());
  Say(id, R"({"type":"acquire","address":3})");  // one it holds: answered again
  EXPECT_THAT(station.queries, ElementsAre(3));
}

TEST_F(WebServerTest, ReleaseLeavesTheLocoRunningAndItsLeavingStopsNothingMore) {
  FakePage page;
  const auto id = Hold(page, 3);
  Say(id, R"({"type":"speed","address":3,"speed":90})");
  page.Take();
  station.Clear();
  Say(id, R"({"type":"release","address":3})");
  EXPECT_THAT(page.Take(), ElementsAre(J(R"({"type":"released","address":3})")));
  server.Disconnected(id);
  EXPECT_TRUE(station.Quiet());
  EXPECT_EQ(railway.Loco(3).drive.speed, 90);
}

TEST_F(WebServerTest, ABrokenConnectionOrAPageThatStopsReadingStopsItsTrains) {
  for (const bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "disconnected" : "not reading");
    FakePage page, watcher;
    const auto id = Hold(page, 3);
    Hold(page, 1234, id);
    Say(id, R"({"type":"speed","address":3,"speed":90})");
    Say(id, R"({"type":"speed","address":1234,"speed":20})");
    const auto idWatcher = Hold(watcher, 3);
    page.Take();
    station.Clear();
    if (reads) server.Disconnected(id);
    else server.NotReading(id);
    EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(0, true), kSpeedField}, Sent{1234, Drive(0, true), kSpeedField}));
    EXPECT_THAT(watcher.Take(), ElementsAre(Loco("loco", 3, 0, true)));
    EXPECT_THAT(page.Take(), IsEmpty());
    if (reads) {
      EXPECT_THAT(page.closes, IsEmpty());
    } else {
      EXPECT_THAT(page.closes, ElementsAre(WebClose::Policy));
    }
    // Forgotten: nothing it sends counts any more.
    station.Clear();
    Say(id, R"({"type":"speed","address":3,"speed":90})");
    server.Disconnected(id);
    EXPECT_TRUE(station.Quiet());
    EXPECT_EQ(server.ClientCount(), 1u);
    server.Disconnected(idWatcher);
    station.Clear();
  }
  EXPECT_THAT(log, Contains("page 1 left: connection closed"));
  EXPECT_THAT(log, Contains("page 3 left: it does not read its messages"));
}

TEST_F(WebServerTest, APageSilentForLongerThanTheHeartbeatIsToldClosedAndItsTrainsStop) {
  FakePage page, pinging;
  const auto id = Hold(page, 3);
  const auto idPinging = Join(pinging);
  Say(id, R"({"type":"speed","address":3,"speed":60})");
  page.Take();
  station.Clear();
  for (int s = 0; s < 30; s += 5) {
    now += seconds(5);
    Say(idPinging, R"({"type":"ping"})");
    if (s == 5) Say(id, "not even JSON");  // heard, all the same
    server.Tick();
  }
  // 10 s since the last message at 10 s, then one more.
  EXPECT_THAT(pinging.Types(), ElementsAre("pong", "pong", "pong", "pong", "pong", "pong"));
  const std::vector<Json> told = page.Take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0]["code"], "bad-json");
  EXPECT_EQ(told[1]["type"], "bye");
  EXPECT_EQ(told[1]["reason"], "silent");
  EXPECT_THAT(page.closes, ElementsAre(WebClose::Policy));
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(0, true), kSpeedField}));
  EXPECT_EQ(server.ClientCount(), 1u);
  EXPECT_THAT(pinging.closes, IsEmpty());
}

TEST_F(WebServerTest, TheHeartbeatAllowsExactlyItsBound) {
  FakePage page;
  Hold(page, 3);
  now += seconds(WebThrottleServer::kHeartbeatSeconds);
  server.Tick();
  EXPECT_THAT(page.closes, IsEmpty());
  now += milliseconds(1);
  server.Tick();
  EXPECT_THAT(page.closes, ElementsAre(WebClose::Policy));
}

TEST_F(WebServerTest, TheSeventeenthPageIsToldWhyAndClosedWithoutAHello) {
  std::vector<FakePage> pages(WebThrottleServer::kMaxClients + 1);
  for (std::size_t i = 0; i < WebThrottleServer::kMaxClients; ++i) EXPECT_NE(server.Connect(pages[i], "x"), 0u);
  FakePage& late = pages.back();
  EXPECT_EQ(server.Connect(late, "192.0.2.7:4000"), 0u);
  const std::vector<Json> told = late.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["type"], "bye");
  EXPECT_EQ(told[0]["reason"], "full");
  EXPECT_EQ(told[0]["message"], "Ferrox serves at most 16 pages at a time; try again later.");
  EXPECT_THAT(late.closes, ElementsAre(WebClose::TryAgainLater));
  EXPECT_THAT(log, Contains("page from 192.0.2.7:4000 refused: 16 pages are connected"));
  server.Disconnected(1);
  EXPECT_NE(server.Connect(late, "x"), 0u);  // a place is free again
}

TEST_F(WebServerTest, AFloodingPageIsToldAndClosedAndItsTrainsStop) {
  FakePage flooder, other;
  const auto id = Hold(flooder, 3);
  const auto idOther = Hold(other, 4);
  Say(id, R"({"type":"speed","address":3,"speed":60})");
  flooder.Take();
  station.Clear();
  // Two were spent on the acquire and the speed.
  for (int i = 0; i < ThrottleLimits::kBurstMessages - 2; ++i) Say(id, R"({"type":"ping"})");
  EXPECT_THAT(flooder.closes, IsEmpty());
  Say(id, R"({"type":"ping"})");
  EXPECT_EQ(flooder.Take().back()["reason"], "too-fast");
  EXPECT_THAT(flooder.closes, ElementsAre(WebClose::Policy));
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(0, true), kSpeedField}));
  // A person's pace over a long time is never too fast.
  for (int i = 0; i < 2000; ++i) {
    now += milliseconds(25);
    Say(idOther, R"({"type":"speed","address":4,"speed":5})");
  }
  EXPECT_THAT(other.closes, IsEmpty());
}

TEST_F(WebServerTest, MalformedAndOversizedMessagesAreAnsweredAndChangeNothing) {
  FakePage page, other;
  const auto id = Hold(page, 3);
  Hold(other, 3);
  const std::string oversized =
      R"({"type":"speed","address":3,"speed":90,"pad":")" + std::string(WebThrottleServer::kMaxMessageBytes, 'x') + "\"}";
  const std::pair<std::string, const char*> cases[] = {
      {oversized, "too-big"},
      {"{\"type\":\"speed\",\"address\":3,\"speed\":90", "bad-json"},
      {R"({"type":"speed","address":3,"speed":90,"speed":1})", "bad-json"},
      {R"({"type":"go-faster","address":3})", "unknown-type"},
      {R"({"type":"speed","address":3})", "bad-field"},
      {R"({"type":"speed","address":3,"speed":127})", "out-of-range"},
      {R"({"type":"function","address":3,"f":29,"on":true})", "out-of-range"},
      {R"({"type":"acquire","address":10000})", "out-of-range"},
      {R"({"type":"turnout","address":2048,"action":"throw"})", "out-of-range"},
      {std::string("\0\xff", 2), "bad-json"},
  };
  for (const auto& [message, code] : cases) {
    SCOPED_TRACE(message.substr(0, 80));
    Say(id, message);
    EXPECT_EQ(LastError(page)["code"], code);
    EXPECT_THAT(other.Take(), IsEmpty());
    EXPECT_TRUE(station.Quiet());
  }
  EXPECT_THAT(page.closes, IsEmpty());
  Say(id, R"({"type":"speed","address":3,"speed":18})");
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(18, true), kSpeedField}));
}

TEST_F(WebServerTest, WithoutTheAccessCodeAPageOnlyWatches) {
  server.SetAccessCode("s3cret");
  FakePage viewer, driver;
  const auto id = server.Connect(viewer, "x");
  EXPECT_EQ(viewer.Take().at(0)["access"], J(R"({"drive":false,"codeRequired":true})"));
  // It may watch a locomotive...
  Hold(viewer, 3, id);
  const auto idDriver = Join(driver);
  Say(idDriver, R"({"type":"auth","code":"s3cret"})");
  EXPECT_THAT(driver.Take(), ElementsAre(J(R"({"type":"access","drive":true,"codeRequired":true})")));
  Hold(driver, 3, idDriver);
  Say(idDriver, R"({"type":"speed","address":3,"speed":40})");
  EXPECT_THAT(viewer.Take(), ElementsAre(Loco("loco", 3, 40, true)));
  station.Clear();
  driver.Take();
  // ...but changes nothing.
  for (const char* request :
       {R"({"type":"speed","address":3,"speed":90})", R"({"type":"stop","address":3})",
        R"({"type":"estop","address":3})", R"({"type":"direction","address":3,"forward":false})",
        R"({"type":"function","address":3,"f":1,"on":true})", R"({"type":"power","on":false})",
        R"({"type":"turnout","address":12,"action":"throw"})", R"({"type":"route","name":"Main"})"}) {
    SCOPED_TRACE(request);
    Say(id, request);
    const Json error = LastError(viewer);
    EXPECT_EQ(error["code"], "view-only");
    EXPECT_EQ(error["message"], "This page may only watch: give the access code to drive.");
  }
  EXPECT_TRUE(station.Quiet());
  EXPECT_THAT(driver.Take(), IsEmpty());
  // A watcher's leaving stops nothing; a driver's does.
  server.Disconnected(id);
  EXPECT_TRUE(station.Quiet());
  server.Disconnected(idDriver);
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(0, true), kSpeedField}));
}

TEST_F(WebServerTest, AWrongCodeIsRefusedAndMakesEveryPageWait) {
  server.SetAccessCode("s3cret");
  FakePage page, other;
  const auto id = Hold(page, 3);
  const auto idOther = Join(other);
  Say(id, R"({"type":"auth","code":"guess"})");
  EXPECT_EQ(LastError(page), J(R"({"type":"error","code":"wrong-code",
      "message":"That is not the access code: this page may only watch.","request":"auth"})"));
  EXPECT_THAT(log, Contains("page 1 gave a wrong access code"));
  Say(idOther, R"({"type":"auth","code":"s3cret"})");
  EXPECT_EQ(LastError(other), J(R"({"type":"error","code":"try-later",
      "message":"A wrong access code was given just now: try again in 1 s.","request":"auth"})"));
  Say(idOther, R"({"type":"power","on":true})");
  EXPECT_EQ(LastError(other)["code"], "view-only");
  now += web::AccessGate::kFirstPause;
  Say(idOther, R"({"type":"auth","code":"s3cret"})");
  EXPECT_EQ(other.Take().at(0)["type"], "access");
  Say(idOther, R"({"type":"power","on":true})");
  EXPECT_THAT(station.powers, ElementsAre(true));
}

TEST_F(WebServerTest, ANewCodeTakesTheRightToDriveFromEveryPage) {
  FakePage page;
  const auto id = Hold(page, 3);
  Say(id, R"({"type":"speed","address":3,"speed":40})");
  page.Take();
  station.Clear();
  server.SetAccessCode("");  // none, as before
  EXPECT_THAT(page.Take(), IsEmpty());
  server.SetAccessCode("n3w");
  EXPECT_THAT(page.Take(), ElementsAre(J(R"({"type":"access","drive":false,"codeRequired":true})")));
  Say(id, R"({"type":"speed","address":3,"speed":90})");
  EXPECT_EQ(LastError(page)["code"], "view-only");
  EXPECT_TRUE(station.Quiet());
  server.SetAccessCode("n3w");  // read again: still the code in use
  EXPECT_THAT(page.Take(), IsEmpty());
  // It drove before: its leaving still stops its train.
  server.Disconnected(id);
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(0, true), kSpeedField}));
}

TEST_F(WebServerTest, PageIsToldWhenTheCommandSetChangesAndLetsGoOfWhatItNoLongerDrives) {
  FakePage page;
  const auto id = Hold(page, 3);
  Hold(page, 1234, id);
  Say(id, R"({"type":"function","address":3,"f":20,"on":true})");
  page.Take();
  // A box that turns out to lack F17-F28.
  station.capabilities.maxFunction = 16;
  server.Tick();
  EXPECT_THAT(page.Take(),
              ElementsAre(J(R"({"type":"station","steps":126,"maxFunction":16,"maxAddress":9999,"maxTurnoutAddress":2047})"),
                          Loco("loco", 3, 0, true, {}, 16), Loco("loco", 1234, 0, true, {}, 16)));
  Say(id, R"({"type":"function","address":3,"f":17,"on":true})");
  EXPECT_EQ(LastError(page)["code"], "out-of-range");
  // The box reports F20 off again: nothing a page shows changes.
  Box().LocoReported(3, LocoDrive{});
  EXPECT_THAT(page.Take(), IsEmpty());

  // Started again in a command set of addresses 1-99: 1234 is let go.
  station.capabilities = {99, 14, 4, false};
  Say(id, R"({"type":"ping"})");
  EXPECT_THAT(page.Types(), ElementsAre("station", "loco", "released", "pong"));
  EXPECT_EQ(server.TickInterval(), milliseconds(1000));
}

TEST_F(WebServerTest, ShutdownTellsEveryPageStopsItsTrainsAndClosesIt) {
  FakePage a, b;
  const auto idA = Hold(a, 3);
  Say(idA, R"({"type":"speed","address":3,"speed":30})");
  Join(b);
  a.Take();
  station.Clear();
  server.Shutdown();
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(0, true), kSpeedField}));
  for (FakePage* page : {&a, &b}) {
    EXPECT_EQ(page->Take().back()["reason"], "shutdown");
    EXPECT_THAT(page->closes, ElementsAre(WebClose::GoingAway));
  }
  EXPECT_EQ(server.ClientCount(), 0u);
}

// P50: the page's 14 steps are the panel's, and F0-F4 only.
TEST(WebServerP50Test, SpeedsAreThePanelsStepsAndFunctionsEndAtF4) {
  RecordingLine line;
  P50CommandStation p50(line.link);
  Railway railway(p50);
  WebThrottleServer server(railway);
  FakePage page;
  const auto id = server.Connect(page, "x");
  EXPECT_EQ(page.Take().at(0)["station"]["steps"], 14);
  server.Receive(id, R"({"type":"acquire","address":3})");
  EXPECT_THAT(page.Take(), ElementsAre(Loco("acquired", 3, 0, true, {}, 4)));
  EXPECT_THAT(line.Take(), IsEmpty());  // acquiring sends nothing
  server.Receive(id, R"({"type":"speed","address":3,"speed":9})");
  EXPECT_THAT(line.Take(), ElementsAre(RecordingLine::Bytes{9, 3}));
  EXPECT_THAT(page.Take(), ElementsAre(Loco("loco", 3, 9, true, {}, 4)));
  server.Receive(id, R"({"type":"function","address":3,"f":4,"on":true})");
  EXPECT_THAT(line.Take(), ElementsAre(RecordingLine::Bytes{0x48, 3}));
  server.Receive(id, R"({"type":"speed","address":3,"speed":15})");
  server.Receive(id, R"({"type":"function","address":3,"f":5,"on":true})");
  server.Receive(id, R"({"type":"acquire","address":100})");
  EXPECT_THAT(line.Take(), IsEmpty());
  // The panel's step 14 from elsewhere shows as 14.
  railway.SetSpeed(3, 14, nullptr);
  const std::vector<Json> told = page.Take();
  ASSERT_EQ(told.size(), 5u);
  EXPECT_EQ(told[4]["speed"], 14);
}

}  // namespace
}  // namespace ferrox
