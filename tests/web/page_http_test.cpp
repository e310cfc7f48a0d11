// The browser throttle's HTTP rules: which Host names the machine answers
// to, which WebSocket handshakes open, what each request is answered, and
// the page's addresses.

#include "web/page_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ferrox::web {
namespace {

const OwnNames kOwn({"pi-layout", "pi-layout.local", "192.168.1.20", "fe80::1234:5678", "2001:db8::20"});

std::string Header(const HttpAnswer& answer, const std::string& name) {
  for (const auto& [key, value] : answer.headers)
    if (key == name) return value;
  return {};
}

TEST(PageHttp, TheHostMustBeOneOfTheMachinesOwnNames) {
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"localhost", true},
      {"localhost:12080", true},
      {"LocalHost:12080", true},
      {"127.0.0.1", true},
      {"127.0.0.1:8080", true},
      {"[::1]", true},
      {"[::1]:12080", true},
      {"192.168.1.20:12080", true},
      {"pi-layout:12080", true},
      {"PI-Layout.local", true},
      {"pi-layout.local.:12080", true},
      {"[2001:db8::20]:12080", true},
      // DNS rebinding: another name that points here.
      {"evil.example", false},
      {"evil.example:12080", false},
      {"pi-layout.evil.example", false},
      {"192.168.1.21", false},
      {"127.0.0.2", false},
      // Not a Host at all.
      {"", false},
      {":12080", false},
      {"localhost:", false},
      {"localhost:0", false},
      {"localhost:65536", false},
      {"localhost:80x", false},
      {"localhost:80:80", false},
      {"::1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]:80", false},
      {"local host", false},
      {"localhost/", false},
      {"user@localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostAllowed(c.host, kOwn), c.allowed) << "'" << c.host << "'";
  EXPECT_FALSE(HostAllowed(std::string(300, 'a'), OwnNames({std::string(300, 'a')})));
}

TEST(PageHttp, AWebSocketOpensOnlyFromThePagesOwnOriginOrFromNoBrowser) {
  const struct {
    Handshake handshake;
    const char* refused;  // a word of the reason; empty: it opens
  } cases[] = {
      {{"/ws", true, "192.168.1.20:12080", true, "http://192.168.1.20:12080"}, ""},
      {{"/ws", true, "pi-layout.local:12080", true, "http://PI-LAYOUT.local:12080"}, ""},
      {{"/ws", true, "localhost:12080", false, ""}, ""},
      {{"/ws", true, "localhost:12080", true, "http://evil.example"}, "another site"},
      {{"/ws", true, "localhost:12080", true, "http://localhost:8080"}, "another site"},
      {{"/ws", true, "localhost:12080", true, "https://localhost:12080"}, "another site"},
      {{"/ws", true, "localhost:12080", true, "null"}, "another site"},
      {{"/ws", true, "localhost:12080", true, ""}, "another site"},
      // The Origin matches the Host, but the Host is not this machine.
      {{"/ws", true, "evil.example", true, "http://evil.example"}, "own names"},
      {{"/ws", false, "", false, ""}, "own names"},
      {{"/", true, "localhost:12080", false, ""}, "/ws"},
      {{"/ws/", true, "localhost:12080", false, ""}, "/ws"},
  };
  for (const auto& c : cases) {
    const std::string why = WebSocketRefusal(c.handshake, kOwn);
    if (*c.refused == '\0')
      EXPECT_EQ(why, "") << c.handshake.host << " " << c.handshake.origin;
    else
      EXPECT_NE(why.find(c.refused), std::string::npos) << c.handshake.origin << ": " << why;
  }
}

class PageHttpAnswers : public ::testing::Test {
 protected:
  PageFiles files_{{{"/", "text/html; charset=utf-8", "<!doctype html>"},
                    {"/page.js", "text/javascript; charset=utf-8", "\"use strict\";"}}};
};

TEST_F(PageHttpAnswers, EachFileIsServedWithItsTypeAndTheSecurityHeaders) {
  const HttpAnswer page = files_.Answer({"GET", "/", true, "localhost:12080"}, kOwn);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html>");
  EXPECT_TRUE(page.sendBody);
  EXPECT_EQ(Header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Header(page, "Cache-Control"), "no-cache");
  const std::string policy = Header(page, "Content-Security-Policy");
  for (const char* part : {"default-src 'self'", "script-src 'self'", "connect-src 'self'", "frame-ancestors 'none'"})
    EXPECT_NE(policy.find(part), std::string::npos) << part;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(Header(page, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(Header(page, "Referrer-Policy"), "no-referrer");

  const HttpAnswer script = files_.Answer({"HEAD", "/page.js", true, "127.0.0.1"}, kOwn);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(Header(script, "Content-Type"), "text/javascript; charset=utf-8");
  // HEAD: the length of the body is told, the body is not sent.
  EXPECT_EQ(script.body.size(), 13u);
  EXPECT_FALSE(script.sendBody);
  EXPECT_EQ(files_.TotalBytes(), 28u);
}

TEST_F(PageHttpAnswers, EverythingElseIsRefusedWithItsStatusAndTheHeadersToo) {
  const struct {
    HttpRequest request;
    int status;
  } cases[] = {
      {{"GET", "/", true, "evil.example"}, 403},
      {{"GET", "/", false, ""}, 403},
      {{"POST", "/", true, "localhost"}, 405},
      {{"PUT", "/page.js", true, "localhost"}, 405},
      {{"OPTIONS", "/", true, "localhost"}, 405},
      {{"GET", "/index.html/", true, "localhost"}, 404},
      {{"GET", "/../page.js", true, "localhost"}, 404},
      {{"GET", "/PAGE.JS", true, "localhost"}, 404},
      {{"GET", "", true, "localhost"}, 404},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = files_.Answer(c.request, kOwn);
    EXPECT_EQ(answer.status, c.status) << c.request.method << " " << c.request.path << " " << c.request.host;
    EXPECT_EQ(Header(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Header(answer, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body.find("<"), std::string::npos) << "a refusal is no page";
  }
  EXPECT_EQ(Header(files_.Answer({"POST", "/", true, "localhost"}, kOwn), "Allow"), "GET, HEAD");
}

TEST(PageHttp, ContentTypesByTheFilesEnding) {
  EXPECT_EQ(ContentTypeOf("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("page.css"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("de.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("icon.SVG"), "image/svg+xml");
  EXPECT_EQ(ContentTypeOf("icon.png"), "image/png");
  EXPECT_EQ(ContentTypeOf("page.js.map"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("js"), "application/octet-stream");
}

TEST(PageHttp, ThePagesAddressesAreTheMachinesOrTheOneItListensOn) {
  const std::vector<std::string> machine = {"127.0.0.1", "192.168.1.20", "10.0.0.5", "::1", "fe80::1", "2001:db8::20"};
  EXPECT_EQ(PageAddresses("", machine, 12080),
            (std::vector<std::string>{"http://192.168.1.20:12080/", "http://10.0.0.5:12080/",
                                      "http://[2001:db8::20]:12080/"}));
  EXPECT_EQ(PageAddresses("0.0.0.0", {"127.0.0.1", "192.168.1.20"}, 80),
            (std::vector<std::string>{"http://192.168.1.20:80/"}));
  EXPECT_EQ(PageAddresses("", {"127.0.0.1", "::1"}, 12080), (std::vector<std::string>{"http://127.0.0.1:12080/"}));
  EXPECT_EQ(PageAddresses("127.0.0.1", machine, 18080), (std::vector<std::string>{"http://127.0.0.1:18080/"}));
  EXPECT_EQ(PageAddresses("::1", machine, 18080), (std::vector<std::string>{"http://[::1]:18080/"}));
}

}  // namespace
}  // namespace ferrox::web
