// The Avahi announcer against a fake of libavahi-client (nothing reaches a
// daemon or the network), and the Qt poll it runs on, with a real pipe and
// timer on a Qt event loop.
#include "qt/avahi_announcer.h"
#include "qt/avahi_poll.h"

#include <avahi-common/error.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ferrox {
namespace {

// What the fake library was asked, and how it answers.
struct FakeAvahi {
  // clientNew: fails with this error when non-zero, else reports this state.
  int clientNewError = 0;
  AvahiClientState startState = AVAHI_CLIENT_S_RUNNING;
  // addService answers these results in turn, then 0.
  std::vector<int> addResults;

  AvahiClientCallback clientCallback = nullptr;
  AvahiEntryGroupCallback groupCallback = nullptr;
  void* userdata = nullptr;
  struct Service {
    std::string name, type;
    uint16_t port;
    AvahiIfIndex interface;
    AvahiProtocol protocol;
  };
  std::vector<Service> added;
  int commits = 0, resets = 0, groupsMade = 0, groupsFreed = 0, clientsFreed = 0;
};

FakeAvahi* gFake = nullptr;
char gClient, gGroup;  // their addresses stand for the library's objects
AvahiClient* const kClient = reinterpret_cast<AvahiClient*>(&gClient);
AvahiEntryGroup* const kGroup = reinterpret_cast<AvahiEntryGroup*>(&gGroup);

AvahiLibrary FakeLibrary() {
  AvahiLibrary library{};
  library.clientNew = [](const AvahiPoll*, AvahiClientFlags, AvahiClientCallback callback,
                         void* userdata, int* error) -> AvahiClient* {
    if (gFake->clientNewError) {
      *error = gFake->clientNewError;
      return nullptr;
    }
    gFake->clientCallback = callback;
    gFake->userdata = userdata;
    // As the library does: the first state is told before the call returns.
    callback(kClient, gFake->startState, userdata);
    return kClient;
  };
  library.clientFree = [](AvahiClient*) { ++gFake->clientsFreed; };
  library.clientErrno = [](AvahiClient*) { return int(AVAHI_ERR_DISCONNECTED); };
  library.groupNew = [](AvahiClient*, AvahiEntryGroupCallback callback,
                        void*) -> AvahiEntryGroup* {
    gFake->groupCallback = callback;
    ++gFake->groupsMade;
    return kGroup;
  };
  library.groupFree = [](AvahiEntryGroup*) { return ++gFake->groupsFreed, 0; };
  library.groupReset = [](AvahiEntryGroup*) { return ++gFake->resets, 0; };
  library.groupCommit = [](AvahiEntryGroup*) { return ++gFake->commits, 0; };
  library.addService = [](AvahiEntryGroup*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiPublishFlags, const char* name, const char* type, const char*,
                          const char*, uint16_t port, AvahiStringList*) {
    gFake->added.push_back({name, type, port, interface, protocol});
    if (gFake->addResults.empty()) return 0;
    const int result = gFake->addResults.front();
    gFake->addResults.erase(gFake->addResults.begin());
    return result;
  };
  // Avahi's own rule, in short: "Name" becomes "Name #2", "Name #2" "Name #3".
  library.alternativeServiceName = [](const char* name) -> char* {
    std::string next = name;
    const std::size_t mark = next.rfind(" #");
    if (mark == std::string::npos) next += " #2";
    else next = next.substr(0, mark) + " #" + std::to_string(std::stoi(next.substr(mark + 2)) + 1);
    return strdup(next.c_str());
  };
  library.free = std::free;
  library.strerror = [](int error) {
    return error == AVAHI_ERR_NO_DAEMON ? "Daemon not running" : "Daemon connection failed";
  };
  return library;
}

class AvahiAnnouncerTest : public ::testing::Test {
 protected:
  void SetUp() override { gFake = &fake; }
  void TearDown() override {
    announcer.Withdraw();
    gFake = nullptr;
  }

  std::vector<std::string> NamesAdded() const {
    std::vector<std::string> names;
    for (const auto& service : fake.added) names.push_back(service.name);
    return names;
  }

  FakeAvahi fake;
  std::vector<std::string> told;
  AvahiAnnouncer announcer{FakeLibrary(), nullptr,
                           [this](const std::string& line) { told.push_back(line); }};
};

TEST_F(AvahiAnnouncerTest, RegistersTheServiceOnEveryInterfaceOnceTheDaemonRuns) {
  EXPECT_TRUE(announcer.Announce(12090, "Ferrox"));
  ASSERT_EQ(fake.added.size(), 1u);
  EXPECT_EQ(fake.added[0].name, "Ferrox");
  EXPECT_EQ(fake.added[0].type, "_withrottle._tcp");
  EXPECT_EQ(fake.added[0].port, 12090);
  EXPECT_EQ(fake.added[0].interface, AVAHI_IF_UNSPEC);
  EXPECT_EQ(fake.added[0].protocol, AVAHI_PROTO_UNSPEC);
  EXPECT_EQ(fake.commits, 1);
  EXPECT_TRUE(told.empty());

  announcer.Withdraw();
  EXPECT_EQ(fake.groupsFreed, 1);
  EXPECT_EQ(fake.clientsFreed, 1);
}

TEST_F(AvahiAnnouncerTest, ANameTakenOnTheNetworkIsReplacedByTheNextAlternative) {
  // Taken when added, and again later, when the daemon finds a collision.
  fake.addResults = {AVAHI_ERR_COLLISION};
  ASSERT_TRUE(announcer.Announce(4000, "Ferrox"));
  EXPECT_EQ(NamesAdded(), (std::vector<std::string>{"Ferrox", "Ferrox #2"}));
  EXPECT_EQ(fake.commits, 1);

  fake.groupCallback(kGroup, AVAHI_ENTRY_GROUP_COLLISION, fake.userdata);
  EXPECT_EQ(NamesAdded(), (std::vector<std::string>{"Ferrox", "Ferrox #2", "Ferrox #3"}));
  EXPECT_EQ(fake.added.back().port, 4000);
  EXPECT_EQ(fake.commits, 2);
  // The group is reset and used again, not made anew.
  EXPECT_EQ(fake.groupsMade, 1);
  EXPECT_GE(fake.resets, 2);
  EXPECT_EQ(announcer.Name(), "Ferrox #3");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Ferrox #3"), std::string::npos) << told[0];
}

TEST_F(AvahiAnnouncerTest, WithoutTheDaemonOneLineSaysSoAndNothingIsRegistered) {
  fake.clientNewError = AVAHI_ERR_NO_DAEMON;
  EXPECT_FALSE(announcer.Announce(12090, "Ferrox"));
  EXPECT_TRUE(fake.added.empty());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0],
            "ferrox: the phone server is not announced (Avahi: Daemon not running); phones "
            "connect by this computer's address.");
  announcer.Withdraw();
  EXPECT_EQ(fake.clientsFreed, 0);
}

TEST_F(AvahiAnnouncerTest, TheServiceIsRegisteredAgainWhenTheDaemonRunsAgain) {
  fake.startState = AVAHI_CLIENT_CONNECTING;
  ASSERT_TRUE(announcer.Announce(12090, "Ferrox"));
  EXPECT_TRUE(fake.added.empty());

  fake.clientCallback(kClient, AVAHI_CLIENT_S_RUNNING, fake.userdata);
  fake.clientCallback(kClient, AVAHI_CLIENT_S_COLLISION, fake.userdata);
  const int resets = fake.resets;
  fake.clientCallback(kClient, AVAHI_CLIENT_S_RUNNING, fake.userdata);
  EXPECT_EQ(NamesAdded(), (std::vector<std::string>{"Ferrox", "Ferrox"}));
  EXPECT_GT(fake.resets, resets);
  EXPECT_EQ(fake.commits, 2);

  fake.clientCallback(kClient, AVAHI_CLIENT_FAILURE, fake.userdata);
  fake.clientCallback(kClient, AVAHI_CLIENT_FAILURE, fake.userdata);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Daemon connection failed"), std::string::npos) << told[0];
}

// Runs the event loop until `done` or about five seconds.
template <typename Done>
bool RunUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

struct PollRecord {
  const AvahiPoll* api;
  std::vector<int> fired;
  AvahiWatchEvent seen = AvahiWatchEvent(0);
  bool freeInside = false;
};

TEST(QtAvahiPoll, AWatchReportsItsDescriptorAndATimeoutFiresOnce) {
  int argc = 1;
  char name[] = "avahi_announcer_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  QtAvahiPoll poll;
  const AvahiPoll* api = poll.Api();

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  PollRecord record{api, {}, AvahiWatchEvent(0), false};
  AvahiWatch* watch = api->watch_new(
      api, pipeEnds[0], AVAHI_WATCH_IN,
      [](AvahiWatch* w, int fd, AvahiWatchEvent event, void* data) {
        auto& r = *static_cast<PollRecord*>(data);
        r.fired.push_back(fd);
        r.seen = r.api->watch_get_events(w);
        EXPECT_EQ(event, AVAHI_WATCH_IN);
        char byte;
        EXPECT_EQ(read(fd, &byte, 1), 1);
        // Avahi frees watches from inside their callbacks.
        if (r.freeInside) r.api->watch_free(w);
      },
      &record);
  QCoreApplication::processEvents();
  EXPECT_TRUE(record.fired.empty());  // nothing to read yet

  ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
  ASSERT_TRUE(RunUntil([&] { return !record.fired.empty(); }));
  EXPECT_EQ(record.fired[0], pipeEnds[0]);
  EXPECT_EQ(record.seen, AVAHI_WATCH_IN);

  // Switched off: a byte waiting is not reported.
  api->watch_update(watch, AvahiWatchEvent(0));
  ASSERT_EQ(write(pipeEnds[1], "y", 1), 1);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(record.fired.size(), 1u);
  record.freeInside = true;
  api->watch_update(watch, AVAHI_WATCH_IN);
  ASSERT_TRUE(RunUntil([&] { return record.fired.size() == 2; }));
  ASSERT_EQ(write(pipeEnds[1], "z", 1), 1);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(record.fired.size(), 2u);  // freed: never again
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  int timeouts = 0;
  timeval soon{};
  gettimeofday(&soon, nullptr);
  soon.tv_usec += 20000;
  if (soon.tv_usec >= 1000000) soon.tv_sec += 1, soon.tv_usec -= 1000000;
  AvahiTimeout* timeout = api->timeout_new(
      api, &soon, [](AvahiTimeout*, void* data) { ++*static_cast<int*>(data); }, &timeouts);
  ASSERT_TRUE(RunUntil([&] { return timeouts == 1; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(timeouts, 1);
  // A time in the past fires at once; none disables.
  timeval past{};
  api->timeout_update(timeout, &past);
  ASSERT_TRUE(RunUntil([&] { return timeouts == 2; }));
  api->timeout_update(timeout, &soon);
  api->timeout_update(timeout, nullptr);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 40);
  EXPECT_EQ(timeouts, 2);
  api->timeout_free(timeout);
}

}  // namespace
}  // namespace ferrox
