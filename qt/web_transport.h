#pragma once

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "qt/core_ticks.h"
#include "web/page_http.h"
#include "web/web_throttle_server.h"

class QWebSocket;

namespace ferrox {

// The browser throttle's transport on Qt: Qt's HTTP server serves the
// page's files (web/page_http.h decides every answer) and hands the
// WebSocket upgrades over; this class moves text messages between the
// sockets and the protocol core and ticks the core every TickInterval()
// while a page is connected (no timer at rest). All on the event loop's
// thread, with no thread of its own.
//
// Qt 6.4's server shows a WebSocket upgrade to the request handler first
// and completes the handshake only when the handler takes it: one whose
// Host is not this machine's, whose Origin is another site's or whose path
// is not web::kWebSocketPath is answered 403 with the reason and closed
// (web::WebSocketRefusal decides). Should a WebSocket come past the handler
// all the same, it is closed with 1008 and the reason before the core
// hears of it. Messages longer than web::kMaxTransportMessageBytes close the
// socket (1009, Qt's own refusal); binary messages are dropped unread. A page
// whose unsent messages pass kMaxQueuedBytes does not read: the core is
// told (NotReading) from the event loop. A connection reads at most
// kReadBufferBytes ahead: a request longer than that goes no further.
// At most kMaxConnections are open at once; one more is closed unanswered.
class WebTransport final : public QAbstractHttpServer {
 public:
  // Room for the hello, which holds the whole layout (up to about twice the
  // layout file), and the replies behind it.
  static constexpr qint64 kMaxQueuedBytes = 3 * 1024 * 1024;
  // What a connection reads ahead of what was taken from it: room for a
  // request's head, and for a WebSocket message with its frame headers.
  static constexpr qint64 kReadBufferBytes = 16 * 1024;
  // Connections open at once: the pages the core takes and room for
  // browsers loading the page beside them.
  static constexpr int kMaxConnections = 64;

  using Log = std::function<void(const std::string&)>;

  // The core must outlive the transport. `log` receives a line for each
  // refused request or handshake (empty: none).
  WebTransport(WebThrottleServer& core, web::PageFiles files, Log log = {}, QObject* parent = nullptr);
  // Ends every page through the core (their locomotives stop).
  ~WebTransport() override;

  // Binds and starts serving; false with `error` in words when the port
  // cannot be bound.
  bool Listen(const QHostAddress& address, quint16 port, std::string& error);
  quint16 Port() const { return port_; }
  // Called after the core has been given a page's message: what the core
  // drives beside the railway (the turnouts' timer) looks again.
  void SetDelivered(std::function<void()> delivered) { delivered_ = std::move(delivered); }

  // The page's files as compiled into the program (web/page/page.qrc).
  static web::PageFiles CompiledPage();

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Page;

  void Write(const QHttpServerRequest& request, QTcpSocket* socket, const web::HttpAnswer& answer);
  void AcceptWebSockets();
  void Gone(QWebSocket* socket);
  void Receive(QWebSocket* socket, const QString& message);
  // The names this machine answers to, read again at most once a second
  // when a request names one that is not among them (an address that came
  // up after the start).
  bool OwnHost(const QByteArray& host);
  void Tell(const std::string& line) const;

  WebThrottleServer& core_;
  web::PageFiles files_;
  Log log_;
  web::OwnNames own_;
  QElapsedTimer ownRead_;
  quint16 port_ = 0;
  CoreTicks<WebThrottleServer> ticks_;
  std::map<QWebSocket*, std::unique_ptr<Page>> pages_;
  std::function<void()> delivered_;
};

// The addresses of this machine's network interfaces, IPv4 first, as text
// (IPv6 without a zone).
std::vector<std::string> InterfaceAddresses();

}  // namespace ferrox
