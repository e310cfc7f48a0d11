// ferrox --headless --web=PORT --protocol p50x against ferrox-sim --p50x:
// the browser throttle's server as a page (a WebSocket client of the test's
// own, on 127.0.0.1) meets it, faults first. What is refused changes
// nothing on the line; a page that leaves or falls silent has its train
// stopped at the box; without the access code a page only watches. Each
// test's pages' transcripts and the box's commands land in its work folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"
#include "tests/e2e/harness/sim_log.h"
#include "tests/e2e/harness/web_client.h"

namespace ferrox::e2e {
namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;

class HeadlessWeb : public HeadlessProgram {
 protected:
  // The box, and ferrox serving pages only on a free port, started once it
  // tells its addresses.
  void Start() {
    StartStation({"--p50x"});
    port_ = FreeLoopbackPort();
    ferrox_ = HeadlessPages(port_, work_ + "/com1.pty", {"--protocol", "p50x"});
    ASSERT_TRUE(Poll(20s, [&] { return Out().find("ferrox: browser throttle at ") != std::string::npos; }))
        << Out() << ReadFile(work_ + "/ferrox.err");
  }
  std::string Out() const { return ReadFile(work_ + "/ferrox.out"); }
  // The box's commands, its change polls left out.
  Lines Commands() const { return CommandLines(SimLog(work_ + "/sim.jsonl").Records()); }
  // Waits until the box has taken a command that starts with `bytes`
  // (after the first `from`).
  bool AwaitCommand(const std::string& bytes, std::size_t from = 0, Millis timeout = 10s) const {
    return Poll(timeout, [&] {
      const Lines got = Commands();
      return std::any_of(got.begin() + std::ptrdiff_t(std::min(from, got.size())), got.end(),
                         [&](const std::string& line) { return line.rfind(bytes, 0) == 0; });
    });
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Keep(const std::vector<const WebClient*>& pages) const {
    std::ofstream commands(work_ + "/p50x-transcript.txt");
    for (const std::string& line : CommandLines(SimLog(work_ + "/sim.jsonl").Records(), 0, true))
      commands << line << "\n";
    for (const WebClient* page : pages) {
      std::ofstream lines(work_ + "/page-" + page->name() + ".txt");
      for (const std::string& line : page->Transcript()) lines << line << "\n";
    }
  }
  void End() {
    ferrox_.Signal(SIGTERM);
    EXPECT_EQ(ferrox_.WaitExit(10s), 0);
  }

  uint16_t port_ = 0;
  ChildProcess ferrox_;
};

// Everything a page or another site may try that is refused, on one
// program: a Host that is not this machine (HTTP and WebSocket), a foreign
// Origin, a method that is not GET, messages that are not JSON, unknown or
// out of range, a binary message, one too big, and one page too many. Each
// is answered with what it is, and the box gets not one command for any of
// them.
TEST_P(HeadlessWeb, WhatIsRefusedIsToldAndNothingReachesTheLine) {
  Start();
  const std::string own = "127.0.0.1:" + std::to_string(port_);
  // The page itself, for comparison.
  const HttpReply page = HttpRequestTo(port_, "GET", "/", own);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_NE(page.Header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(page.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(HttpRequestTo(port_, "GET", "/page.js", "localhost").Header("Content-Type"),
            "text/javascript; charset=utf-8");
  const std::size_t before = Commands().size();

  // DNS rebinding: a site's name that points at this machine.
  for (const std::string& host : {std::string("evil.example"), "evil.example:" + std::to_string(port_), std::string()}) {
    const HttpReply refused = HttpRequestTo(port_, "GET", "/", host);
    EXPECT_EQ(refused.status, 403) << "Host '" << host << "'";
    EXPECT_NE(refused.body.find("Forbidden"), std::string::npos) << refused.body;
    EXPECT_EQ(refused.body.find("<html"), std::string::npos);
  }
  EXPECT_EQ(HttpRequestTo(port_, "POST", "/", own).status, 405);
  EXPECT_EQ(HttpRequestTo(port_, "GET", "/secret", own).status, 404);
  WebClient rebound(port_, {"evil.example:" + std::to_string(port_), "http://evil.example:" + std::to_string(port_)},
                    "rebound");
  EXPECT_FALSE(rebound.Open());
  EXPECT_EQ(rebound.Refusal().status, 403);
  EXPECT_NE(rebound.Refusal().body.find("own names and addresses"), std::string::npos) << rebound.Refusal().body;
  // Another site open in the same browser.
  WebClient foreign(port_, {own, "http://evil.example"}, "foreign");
  EXPECT_FALSE(foreign.Open());
  EXPECT_EQ(foreign.Refusal().status, 403);
  EXPECT_NE(foreign.Refusal().body.find("another site"), std::string::npos) << foreign.Refusal().body;
  EXPECT_FALSE(foreign.Await("hello", 300ms));

  // The page's own origin opens; what it sends wrong is answered, and it
  // stays connected.
  WebClient bad(port_, {own, Origin()}, "bad");
  ASSERT_TRUE(bad.Open()) << bad.Refusal().body;
  ASSERT_TRUE(bad.Await("hello"));
  const struct {
    std::string message;
    const char* code;
  } wrong[] = {
      {"not json", "bad-json"},
      {R"({"type":"speed","address":3,"speed":77})", "not-held"},
      {R"({"type":"warp","address":3})", "unknown-type"},
      {R"({"type":"power","on":"yes"})", "bad-field"},
      {R"({"type":"acquire","address":10000})", "out-of-range"},
  };
  for (const auto& c : wrong) {
    bad.Send(c.message);
    const std::optional<json> error = bad.Await("error");
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ((*error)["code"], c.code) << c.message;
  }
  bad.Frame(2, R"({"type":"power","on":true})");  // binary: dropped unread
  bad.Send(R"({"type":"ping"})");
  const std::vector<json> afterBinary = bad.Drain();
  ASSERT_EQ(afterBinary.size(), 1u) << "the binary message was answered";
  EXPECT_EQ(afterBinary[0]["type"], "pong");
  // Longer than the protocol's limit, whole and in frames that are each
  // short enough: an error, nothing read, and the page stays.
  bad.Send(R"({"type":"power","on":true,"pad":")" + std::string(5000, 'x') + "\"}");
  std::optional<json> tooBig = bad.Await("error");
  ASSERT_TRUE(tooBig) << "no answer to a message over the limit";
  EXPECT_EQ((*tooBig)["code"], "too-big");
  bad.Frame(1, R"({"type":"power","on":true,"pad":")" + std::string(3000, 'x'), false);
  bad.Frame(0, std::string(3000, 'x') + "\"}");
  tooBig = bad.Await("error");
  ASSERT_TRUE(tooBig) << "no answer to a message over the limit in frames";
  EXPECT_EQ((*tooBig)["code"], "too-big");
  bad.Send(R"({"type":"ping"})");
  EXPECT_TRUE(bad.Await("pong")) << "the page was dropped for a message over the limit";
  // Far beyond it: the transport does not take it in, and closes.
  bad.Send(R"({"type":"power","on":true,"pad":")" + std::string(70000, 'x') + "\"}");
  EXPECT_EQ(bad.AwaitClosed(), 1009);

  // The server takes 16 pages; the 17th is told why and closed.
  std::vector<std::unique_ptr<WebClient>> pages;
  for (int i = 0; i < 16; ++i) {
    pages.push_back(std::make_unique<WebClient>(port_, WebClient::Options{own, Origin()}, "page" + std::to_string(i)));
    ASSERT_TRUE(pages.back()->Await("hello")) << i;
  }
  WebClient extra(port_, {own, Origin()}, "extra");
  const std::optional<json> bye = extra.Await("bye");
  ASSERT_TRUE(bye);
  EXPECT_EQ((*bye)["reason"], "full");
  EXPECT_NE((*bye)["message"].get<std::string>().find("16 pages"), std::string::npos);
  EXPECT_EQ(extra.AwaitClosed(), 1013);

  std::this_thread::sleep_for(300ms);
  const Lines after = Commands();
  Keep({&rebound, &foreign, &bad, &extra});
  EXPECT_EQ(after.size(), before) << ::testing::PrintToString(after);
  const std::string out = Out();
  EXPECT_NE(out.find("refused a request from 127.0.0.1:"), std::string::npos) << out;
  EXPECT_NE(out.find("refused a WebSocket from 127.0.0.1:"), std::string::npos) << out;
  End();
}

// A page driving 3 is cut off the network mid-drive: 3 is stopped at the
// box, and a page that connects again is told the truth (speed 0). A page
// driving 4 that falls silent is closed after the heartbeat with the
// reason, and 4 is stopped too.
TEST_P(HeadlessWeb, APageThatIsCutOffOrFallsSilentHasItsTrainStopped) {
  Start();
  WebClient cut(port_, {"", Origin()}, "cut");
  WebClient silent(port_, {"", Origin()}, "silent");
  ASSERT_TRUE(cut.Await("hello"));
  ASSERT_TRUE(silent.Await("hello"));
  cut.Send(json{{"type", "power"}, {"on", true}});
  ASSERT_TRUE(cut.Await("power")) << ::testing::PrintToString(cut.Transcript());
  for (auto [page, address, speed] : {std::tuple{&cut, 3, 77}, std::tuple{&silent, 4, 30}}) {
    page->Send(json{{"type", "acquire"}, {"address", address}});
    ASSERT_TRUE(page->Await("acquired")) << address;
    page->Send(json{{"type", "speed"}, {"address", address}, {"speed", speed}});
    const std::optional<json> loco = page->Await("loco");
    ASSERT_TRUE(loco) << address;
    EXPECT_EQ((*loco)["speed"], speed);
  }
  // Speed 77 and 30 as the box takes them: the step plus one.
  ASSERT_TRUE(AwaitCommand("58 80 03 00 4E")) << ::testing::PrintToString(Commands());
  ASSERT_TRUE(AwaitCommand("58 80 04 00 1F")) << ::testing::PrintToString(Commands());
  const auto silentSince = std::chrono::steady_clock::now();
  const std::size_t driven = Commands().size();

  cut.Drop();
  EXPECT_TRUE(AwaitCommand("58 80 03 00 00", driven, 5s)) << "3 still runs: " << ::testing::PrintToString(Commands());
  WebClient again(port_, {"", Origin()}, "again");
  ASSERT_TRUE(again.Await("hello"));
  again.Send(json{{"type", "acquire"}, {"address", 3}});
  const std::optional<json> truth = again.Await("acquired");
  ASSERT_TRUE(truth);
  EXPECT_EQ((*truth)["speed"], 0);
  again.Send(json{{"type", "release"}, {"address", 3}});
  ASSERT_TRUE(again.Await("released"));

  // The silent page: nothing for longer than the heartbeat (10 s).
  const std::optional<json> bye = silent.Await("bye", 20s);
  ASSERT_TRUE(bye);
  EXPECT_EQ((*bye)["reason"], "silent");
  EXPECT_GE(std::chrono::steady_clock::now() - silentSince, 9s);
  EXPECT_EQ(silent.AwaitClosed(), 1008);
  EXPECT_TRUE(AwaitCommand("58 80 04 00 00", driven, 5s)) << "4 still runs: " << ::testing::PrintToString(Commands());
  Keep({&cut, &silent, &again});
  End();
}

// With an access code in the settings folder a page only watches: it may
// hold a locomotive to see it, but what would drive is answered view-only
// and a wrong code wrong-code, with nothing on the line. The right code
// lets it drive. A new code read on SIGHUP takes the right away again. The
// code is never printed.
TEST_P(HeadlessWeb, WithAnAccessCodeAPageOnlyWatchesUntilItGivesIt) {
  std::filesystem::create_directories(work_ + "/config/Ferrox");
  std::ofstream(work_ + "/config/Ferrox/web-access-code") << "s3cret-42\n";
  Start();
  EXPECT_NE(Out().find("pages only watch until they give the access code"), std::string::npos) << Out();
  WebClient page(port_, {"", Origin()}, "watcher");
  const std::optional<json> hello = page.Await("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["access"], (json{{"drive", false}, {"codeRequired", true}}));
  const std::size_t before = Commands().size();
  page.Send(json{{"type", "acquire"}, {"address", 3}});
  ASSERT_TRUE(page.Await("acquired"));
  const std::size_t acquired = Commands().size();  // the box asked about 3
  for (const json& drive : {json{{"type", "power"}, {"on", true}}, json{{"type", "speed"}, {"address", 3}, {"speed", 77}},
                            json{{"type", "function"}, {"address", 3}, {"f", 12}, {"on", true}}}) {
    page.Send(drive);
    const std::optional<json> error = page.Await("error");
    ASSERT_TRUE(error) << drive;
    EXPECT_EQ((*error)["code"], "view-only") << drive;
  }
  page.Send(json{{"type", "auth"}, {"code", "s3cret-4"}});
  const std::optional<json> wrong = page.Await("error");
  ASSERT_TRUE(wrong);
  EXPECT_EQ((*wrong)["code"], "wrong-code");
  page.Send(json{{"type", "speed"}, {"address", 3}, {"speed", 77}});
  ASSERT_TRUE(page.Await("error"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Commands().size(), acquired) << ::testing::PrintToString(Commands());
  EXPECT_GE(acquired, before);

  // After the pause that follows a wrong code, the right one.
  std::this_thread::sleep_for(1100ms);
  page.Send(json{{"type", "auth"}, {"code", "s3cret-42"}});
  const std::optional<json> access = page.Await("access");
  ASSERT_TRUE(access);
  EXPECT_EQ((*access)["drive"], true);
  page.Send(json{{"type", "power"}, {"on", true}});
  page.Send(json{{"type", "speed"}, {"address", 3}, {"speed", 77}});
  EXPECT_TRUE(AwaitCommand("58 80 03 00 4E", acquired)) << ::testing::PrintToString(Commands());

  // A new code: read on SIGHUP, the page may only watch again.
  std::ofstream(work_ + "/config/Ferrox/web-access-code") << "n3w-code\n";
  ferrox_.Signal(SIGHUP);
  const std::optional<json> taken = page.Await("access");
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)["drive"], false);
  Keep({&page});
  const std::string out = Out() + ReadFile(work_ + "/ferrox.err");
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_EQ(out.find("n3w-code"), std::string::npos) << out;
  End();
}

INSTANTIATE_TEST_SUITE_P(Native, HeadlessWeb, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
