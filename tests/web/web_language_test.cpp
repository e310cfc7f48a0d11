// The browser throttle's texts for a person in the program's language, with
// its own German catalogue: the messages the server sends a page, the
// answers of the HTTP rules and the access code file's faults. The protocol's
// words (types, codes, reasons) stay as they are in every language.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "language/translate.h"
#include "tests/station/fake_command_station.h"
#include "tests/web/fake_page.h"
#include "web/access_code.h"
#include "web/page_http.h"
#include "web/web_throttle_server.h"

namespace ferrox {
namespace {

using ::testing::ElementsAre;

struct WebLanguageTest : ::testing::Test {
  WebLanguageTest() : server(railway, {[this] { return now; }, [](const std::string&) {}}) {
    std::ifstream in(FERROX_GERMAN_CATALOGUE, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  void SetUp() override {
    const std::vector<CatalogueSource> catalogues = {{"de", {bytes.data(), bytes.size()}}};
    ASSERT_EQ(UseLanguage(std::vector<std::string>{"de-DE"}, catalogues), "de");
  }
  void TearDown() override { UseLanguage({}, {}); }

  std::vector<unsigned char> bytes;
  FakeCommandStation station;
  Railway railway{station};
  ThrottleClock::time_point now{std::chrono::seconds(1000)};
  WebThrottleServer server;
};

TEST_F(WebLanguageTest, APageIsToldInTheProgramsLanguage) {
  FakePage page;
  const auto id = server.Connect(page, "127.0.0.1:50000");
  page.Take();
  struct Case {
    const char* message;
    Json told;
  };
  const Case cases[] = {
      // Made where the message is read, with the kind of value from the
      // catalogue too.
      {R"({"type":"speed","address":3})",
       {{"type", "error"}, {"code", "bad-field"}, {"request", "speed"},
        {"message", "Eine \"speed\"-Nachricht braucht \"speed\", eine ganze Zahl."}}},
      {R"({"type":"hello"})",
       {{"type", "error"}, {"code", "unknown-type"},
        {"message", "Ferrox kennt die Nachrichtentypen auth, acquire, release, speed, direction, function, stop, "
                    "estop, power, turnout, route und ping."}}},
      // Made where the server refuses a request.
      {R"({"type":"speed","address":3,"speed":5})",
       {{"type", "error"}, {"code", "not-held"}, {"request", "speed"},
        {"message", "Diese Seite hält Lok 3 nicht: fügen Sie sie zuerst hinzu."}}},
      {R"({"type":"turnout","action":"throw","address":5})",
       {{"type", "notice"}, {"turnout", 5},
        {"message", "Keine Leitung zur Zentrale ist offen: die Weiche wurde nicht gestellt."}}},
  };
  for (const Case& c : cases) {
    server.Receive(id, c.message);
    EXPECT_THAT(page.Take(), ElementsAre(c.told)) << c.message;
  }
  server.Shutdown();
  EXPECT_THAT(page.Take(), ElementsAre(Json{
                               {"type", "bye"},
                               {"reason", "shutdown"},
                               {"message", "Ferrox wird beendet: die Loks, die diese Seite fuhr, sind angehalten."}}));
}

TEST_F(WebLanguageTest, TheHttpRulesAndTheAccessCodeFileAnswerInTheProgramsLanguage) {
  const web::OwnNames own({"railway.local"});
  const web::HttpAnswer foreign = web::PageFiles({}).Answer({"GET", "/", true, "example.com"}, own);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body,
            "Verboten: dieser Server antwortet nur auf die eigenen Namen und Adressen dieses Computers.\n");
  EXPECT_EQ(web::WebSocketRefusal({"/ws", true, "localhost", true, "http://example.com"}, own),
            "eine Seite einer anderen Website darf sich nicht verbinden");
  EXPECT_EQ(web::ReadAccessCode(" \n", "code.txt").error, "code.txt enthält keinen Zugangscode");
}

}  // namespace
}  // namespace ferrox
