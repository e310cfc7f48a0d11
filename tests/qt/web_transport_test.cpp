// The browser throttle's Qt transport in-process, on 127.0.0.1: a page that
// stops reading while the railway keeps changing is dropped once what waits
// for it passes the transport's bound, and its locomotive is stopped; a
// request that never ends is read no further than the read buffer.

#include "qt/web_transport.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "station/railway/railway.h"
#include "tests/qt/offscreen_qt_test.h"
#include "tests/station/fake_command_station.h"

namespace ferrox {
namespace {

using namespace std::chrono_literals;

class WebTransportTest : public OffscreenQtTest {
 protected:
  WebTransportTest() {
    std::string error;
    EXPECT_TRUE(transport.Listen(QHostAddress::LocalHost, 0, error)) << error;
  }
  ~WebTransportTest() override {
    if (fd >= 0) ::close(fd);
  }

  // Runs the event loop until `done` or the time is up.
  template <typename F>
  bool Until(F done, std::chrono::milliseconds most = 10s) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  // A page whose socket takes in little (a small receive buffer), opened
  // with the handshake; what the server sent first is left unread.
  void OpenPage() {
    Connect(4096);
    Write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(Until([&] { return core.ClientCount() == 1; }));
  }
  // A connection that does not wait, its receive buffer `receive` bytes
  // (0: the system's).
  void Connect(int receive = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (receive) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(transport.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(Until([&] {
      pollfd p{fd, POLLOUT, 0};
      return ::poll(&p, 1, 0) > 0;
    }));
  }
  // One text frame from the page, masked with a zero mask.
  void Say(const std::string& text) {
    std::string frame = {char(0x81), char(0x80 | text.size()), 0, 0, 0, 0};
    Write(frame + text);
    QCoreApplication::processEvents();
  }
  void Write(const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // Whether the server has ended the connection: a read that ends or fails
  // once what it sent is drained.
  bool Ended() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      if (n < 0) return false;
    }
  }

  FakeCommandStation station;
  Railway railway{station};
  std::vector<std::string> log;
  WebThrottleServer core{railway, {{}, [this](const std::string& line) { log.push_back(line); }}};
  WebTransport transport{core, web::PageFiles({})};
  int fd = -1;
};

TEST_F(WebTransportTest, APageThatStopsReadingIsDroppedAndItsTrainStopped) {
  OpenPage();
  Say(R"({"type":"acquire","address":3})");
  station.listener->LocoReported(3, {});
  Say(R"({"type":"speed","address":3,"speed":40})");
  ASSERT_TRUE(Until([&] { return !station.sent.empty(); }));
  ASSERT_EQ(station.sent.back().drive.speed, 40);
  station.Clear();

  // The box's knob turns 3 back and forth, and every change is told to the
  // page, which reads none of it: the kernel's buffers fill, then the
  // transport's bound is passed.
  int turns = 0;
  const bool dropped = Until([&] {
    for (int i = 0; i < 50; ++i) station.listener->LocoReported(3, {40 + (++turns % 2), true, 0});
    return core.ClientCount() == 0;
  }, 20s);
  ASSERT_TRUE(dropped) << "still connected after " << turns << " changes";
  // The page's train is stopped: its last command is speed 0.
  ASSERT_FALSE(station.sent.empty());
  EXPECT_EQ(station.sent.back().address, 3);
  EXPECT_EQ(station.sent.back().drive.speed, 0);
  EXPECT_TRUE(Until([&] { return Ended(); }));
  EXPECT_NE(std::find(log.begin(), log.end(), "page 1 left: it does not read its messages"), log.end())
      << ::testing::PrintToString(log);
  // Dropped at the bound (some 3 MB queued beyond what the kernel holds, a
  // few tens of thousands of changes), not by the heartbeat much later.
  EXPECT_LT(turns, 200000);
}

// A request whose head never ends is read no further than the read buffer:
// the bytes stay in the kernel's buffers, the program does not grow with
// them, and others are still answered.
TEST_F(WebTransportTest, ARequestThatNeverEndsIsReadNoFurtherThanTheBound) {
  Connect();
  Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Endless: ");
  const std::string junk(65536, 'x');
  std::size_t taken = 0;
  const std::size_t most = 64u << 20;
  Until([&] {
    for (ssize_t n; taken < most && (n = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL)) > 0;)
      taken += std::size_t(n);
    return taken >= most;
  }, 2s);
  // The kernel's buffers on both sides hold a few megabytes at most.
  EXPECT_LT(taken, 32u << 20);
  const int first = fd;
  fd = -1;
  Connect();
  Write("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string answer;
  Until([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
    return answer.find("\r\n\r\n") != std::string::npos;
  });
  EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
  ::close(first);
}

// Connections that only stay open (kept alive, or never a request) are
// bounded: one beyond the bound is closed at once, and a place that frees
// is taken again.
TEST_F(WebTransportTest, ConnectionsBeyondTheBoundAreClosedAndAFreedPlaceIsTaken) {
  std::vector<int> held;
  for (int i = 0; i < WebTransport::kMaxConnections; ++i) {
    Connect();
    held.push_back(fd);
  }
  // Every one of them is taken in and kept.
  QCoreApplication::processEvents();
  Connect();
  const int beyond = fd;
  ASSERT_TRUE(Until([&] { return Ended(); })) << "a connection beyond the bound was kept";
  for (int kept : held) {
    fd = kept;
    EXPECT_FALSE(Ended()) << "a connection within the bound was closed";
  }
  ::close(beyond);
  ::close(held.back());
  held.pop_back();
  // The freed place is taken again: a request is answered.
  std::string answer;
  ASSERT_TRUE(Until([&] {
    Connect();
    Write("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    Until([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
      return !answer.empty() || Ended();
    }, 2s);
    if (answer.empty()) ::close(fd);
    return !answer.empty();
  }));
  EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
  for (int kept : held) ::close(kept);
}

// The bound is on what waits unsent, not on what was ever sent: a page that
// reads keeps its connection through far more than the bound.
TEST_F(WebTransportTest, APageThatReadsIsKeptHoweverMuchItIsTold) {
  OpenPage();
  Say(R"({"type":"acquire","address":3})");
  station.listener->LocoReported(3, {});
  std::size_t read = 0;
  char buffer[65536];
  int turns = 0;
  ASSERT_TRUE(Until([&] {
    for (int i = 0; i < 50; ++i) station.listener->LocoReported(3, {40 + (++turns % 2), true, 0});
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) read += std::size_t(n);
    return read > 3 * std::size_t(WebTransport::kMaxQueuedBytes) || core.ClientCount() == 0;
  }, 30s));
  EXPECT_EQ(core.ClientCount(), 1u) << "dropped after " << read << " bytes read";
  EXPECT_TRUE(station.sent.empty());
}

}  // namespace
}  // namespace ferrox
