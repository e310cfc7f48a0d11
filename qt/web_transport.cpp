#include "qt/web_transport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

#include "console/terminal_text.h"

// The page's resource lives in this static library: it is registered by
// hand, or the linker would leave it out.
static void RegisterPage() { Q_INIT_RESOURCE(page); }

namespace ferrox {
namespace {

constexpr qint64 kOwnNamesReadAgainMs = 1000;

web::OwnNames ReadOwnNames() {
  std::vector<std::string> names = InterfaceAddresses();
  const std::string host = QHostInfo::localHostName().toStdString();
  if (!host.empty()) {
    names.push_back(host);
    // The name the local network's mDNS gives the machine.
    names.push_back(host + ".local");
  }
  return web::OwnNames(std::move(names));
}

// The one value of a header (names compared without regard to case);
// false when it is missing or given more than once.
bool OneHeader(const QHttpServerRequest& request, const QByteArray& name, QByteArray& value) {
  int found = 0;
  for (const auto& [key, text] : request.headers()) {
    if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
    value = text;
    ++found;
  }
  return found == 1;
}

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

std::string Peer(const QHostAddress& address, quint16 port) {
  return address.toString().toStdString() + ":" + std::to_string(port);
}

}  // namespace

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> v4;
  std::vector<std::string> v6;
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    QHostAddress plain = address;
    plain.setScopeId({});
    (plain.protocol() == QAbstractSocket::IPv4Protocol ? v4 : v6).push_back(plain.toString().toStdString());
  }
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

namespace {

// The listening socket: each connection it accepts reads at most
// kReadBufferBytes ahead, so that a request whose head or body never ends
// stalls that connection instead of growing the program, and no more than
// kMaxConnections are open at once (pages and connections that only load
// the page, kept alive or not): one more is closed as it comes.
class BoundedListener final : public QTcpServer {
 public:
  using QTcpServer::QTcpServer;

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    if (open_ >= WebTransport::kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    // The HTTP server and, after the handshake, the WebSocket delete the
    // socket when the connection ends.
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    socket->setReadBufferSize(WebTransport::kReadBufferBytes);
    addPendingConnection(socket);
  }

 private:
  int open_ = 0;
};

}  // namespace

// One page's WebSocket as the core sees it. The core may close it from deep
// inside a call about another page: the socket is closed from the event
// loop, never from inside the core's call.
struct WebTransport::Page final : WebConnection {
  explicit Page(QWebSocket* s) : socket(s) {}

  void Send(std::string_view message) override {
    if (closedByCore || notReading) return;
    const QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    queued += socket->sendTextMessage(text);
    if (queued > kMaxQueuedBytes) {
      // It reads nothing: the core hears of it from the event loop.
      notReading = true;
      QMetaObject::invokeMethod(socket, [told = onNotReading] { told(); }, Qt::QueuedConnection);
    }
  }
  void Close(WebClose code) override {
    closedByCore = true;
    QMetaObject::invokeMethod(
        socket, [s = socket, code] { s->close(QWebSocketProtocol::CloseCode(code)); }, Qt::QueuedConnection);
  }

  QWebSocket* socket;
  WebThrottleServer::ClientId id = 0;
  // What was handed to the socket and not yet written to the network, as
  // counted from its bytesWritten (which count the frames' headers too).
  qint64 queued = 0;
  bool closedByCore = false;
  bool notReading = false;
  std::function<void()> onNotReading;
};

WebTransport::WebTransport(WebThrottleServer& core, web::PageFiles files, Log log, QObject* parent)
    : QAbstractHttpServer(parent), core_(core), files_(std::move(files)), log_(std::move(log)),
      own_(ReadOwnNames()), ticks_(core) {
  ownRead_.start();
  // Qt warns on stderr of every handshake refused here; the log says why.
  QLoggingCategory::setFilterRules("qt.httpserver.warning=false");
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebTransport::AcceptWebSockets);
}

WebTransport::~WebTransport() {
  core_.Shutdown();
  for (auto& [socket, page] : pages_) {
    socket->disconnect(this);
    socket->flush();
    socket->abort();
    socket->deleteLater();
  }
}

bool WebTransport::Listen(const QHostAddress& address, quint16 port, std::string& error) {
  auto* server = new BoundedListener(this);
  if (!server->listen(address, port)) {
    error = QCoreApplication::translate("ferrox", "cannot serve the browser throttle on %1 port %2: %3")
                .arg(address.toString(), QString::number(port), server->errorString())
                .toStdString();
    delete server;
    return false;
  }
  port_ = server->serverPort();
  bind(server);
  return true;
}

web::PageFiles WebTransport::CompiledPage() {
  RegisterPage();
  std::vector<web::PageFile> files;
  QDirIterator it(":/page", QDir::Files);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    const std::string name = it.fileName().toStdString();
    files.push_back({name == "index.html" ? "/" : "/" + name, web::ContentTypeOf(name),
                     std::string(bytes.constData(), std::size_t(bytes.size()))});
  }
  return web::PageFiles(std::move(files));
}

bool WebTransport::OwnHost(const QByteArray& host) {
  if (web::HostAllowed(View(host), own_)) return true;
  if (ownRead_.elapsed() < kOwnNamesReadAgainMs) return false;
  own_ = ReadOwnNames();
  ownRead_.restart();
  return web::HostAllowed(View(host), own_);
}

bool WebTransport::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  QByteArray host;
  const bool hasHost = OneHeader(request, "host", host) && OwnHost(host);
  const std::string peer = Peer(request.remoteAddress(), socket->peerPort());
  const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
  QByteArray upgrade;
  if (OneHeader(request, "upgrade", upgrade) && upgrade.compare("websocket", Qt::CaseInsensitive) == 0) {
    // Qt completes the handshake once this returns true; false answers
    // nothing more and closes the connection.
    QByteArray origin;
    const bool hasOrigin = OneHeader(request, "origin", origin);
    const std::string refused =
        web::WebSocketRefusal({View(path), hasHost, View(host), hasOrigin, View(origin)}, own_);
    if (refused.empty()) return true;
    Tell("refused a WebSocket from " + peer + ": " + refused);
    Write(request, socket, web::Refusal(refused));
    return false;
  }
  const QByteArray method = request.method() == QHttpServerRequest::Method::Get    ? "GET"
                            : request.method() == QHttpServerRequest::Method::Head ? "HEAD"
                                                                                   : "OTHER";
  // A Host that is not this machine's is refused: the rules see it missing.
  const web::HttpAnswer answer =
      files_.Answer({View(method), View(path), hasHost, hasHost ? View(host) : std::string_view()}, own_);
  if (answer.status == 403)
    Tell("refused a request from " + peer + " for Host '" +
         TerminalText(std::string(View(host.left(qsizetype(web::kMaxHostBytes))))) + "'");
  Write(request, socket, answer);
  return true;
}

void WebTransport::Write(const QHttpServerRequest& request, QTcpSocket* socket, const web::HttpAnswer& answer) {
  QHttpServerResponder responder = makeResponder(request, socket);
  responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
  for (const auto& [name, value] : answer.headers)
    responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  responder.writeHeader("Content-Length", QByteArray::number(qsizetype(answer.body.size())));
  responder.writeBody(answer.sendBody ? QByteArray::fromStdString(answer.body) : QByteArray());
}

// Called for a WebSocket handshake that handleRequest refused (and
// answered); Qt closes the connection after it.
void WebTransport::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

void WebTransport::AcceptWebSockets() {
  while (hasPendingWebSocketConnections()) {
    QWebSocket* socket = nextPendingWebSocketConnection().release();
    if (!socket) continue;
    socket->setParent(this);
    // The handshake was looked at before Qt answered it; this looks again
    // in case a Qt version hands one over without asking.
    const QNetworkRequest request = socket->request();
    const QByteArray host = request.rawHeader("Host");
    const QByteArray origin = request.rawHeader("Origin");
    const QByteArray path = socket->requestUrl().path(QUrl::FullyEncoded).toUtf8();
    const std::string peer = Peer(socket->peerAddress(), socket->peerPort());
    const std::string refused = web::WebSocketRefusal(
        {View(path), request.hasRawHeader("Host") && OwnHost(host), View(host), request.hasRawHeader("Origin"),
         View(origin)},
        own_);
    if (!refused.empty()) {
      Tell("refused a WebSocket from " + peer + ": " + refused);
      connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromStdString(refused));
      continue;
    }
    socket->setMaxAllowedIncomingFrameSize(web::kMaxTransportMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(web::kMaxTransportMessageBytes);
    auto page = std::make_unique<Page>(socket);
    Page& p = *page;
    pages_.emplace(socket, std::move(page));
    p.onNotReading = [this, socket] {
      auto found = pages_.find(socket);
      if (found == pages_.end() || found->second->closedByCore) return;
      found->second->closedByCore = true;
      core_.NotReading(found->second->id);
      socket->abort();
    };
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { Receive(socket, message); });
    // Binary messages are no part of the protocol: dropped unread.
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket](qint64 written) {
      auto found = pages_.find(socket);
      if (found != pages_.end()) found->second->queued = std::max<qint64>(0, found->second->queued - written);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { Gone(socket); });
    p.id = core_.Connect(p, peer);
    ticks_.Follow();
    if (socket->state() != QAbstractSocket::ConnectedState) Gone(socket);
  }
}

void WebTransport::Receive(QWebSocket* socket, const QString& message) {
  auto found = pages_.find(socket);
  if (found == pages_.end() || found->second->closedByCore || found->second->notReading) return;
  const QByteArray bytes = message.toUtf8();
  core_.Receive(found->second->id, View(bytes));
  if (delivered_) delivered_();
}

void WebTransport::Gone(QWebSocket* socket) {
  auto found = pages_.find(socket);
  if (found == pages_.end()) return;
  std::unique_ptr<Page> page = std::move(found->second);
  pages_.erase(found);
  socket->disconnect(this);
  socket->deleteLater();
  // A page the core closed is already forgotten there.
  if (!page->closedByCore) core_.Disconnected(page->id);
  ticks_.Follow();
}

void WebTransport::Tell(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace ferrox
