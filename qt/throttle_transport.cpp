#include "qt/throttle_transport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

namespace ferrox {

// One client's socket as the core sees it. The core may close it from deep
// inside a call about another client: the socket is disconnected from the
// event loop, never from inside the core's call.
struct ThrottleTransport::Client final : ThrottleConnection {
  explicit Client(QTcpSocket* s) : socket(s) {}

  void Write(std::string_view bytes) override {
    if (dropping) return;
    if (socket->bytesToWrite() + qint64(bytes.size()) > kMaxQueuedBytes) {
      // It reads nothing: drop it, and let the core hear of it from the
      // event loop.
      dropping = true;
      QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
      return;
    }
    socket->write(bytes.data(), qint64(bytes.size()));
  }
  void Close() override {
    closedByCore = true;
    QMetaObject::invokeMethod(socket, &QTcpSocket::disconnectFromHost, Qt::QueuedConnection);
  }

  QTcpSocket* socket;
  ThrottleServer::ClientId id = 0;
  bool closedByCore = false;
  bool dropping = false;
};

ThrottleTransport::ThrottleTransport(ThrottleServer& server, ServiceAnnouncer* announcer,
                                     QObject* parent)
    : QObject(parent), server_(server), announcer_(announcer), listener_(new QTcpServer(this)), ticks_(server) {
  connect(listener_, &QTcpServer::newConnection, this, &ThrottleTransport::Accept);
}

ThrottleTransport::~ThrottleTransport() {
  if (announced_) announcer_->Withdraw();
  listener_->close();
  server_.Shutdown();
  for (auto& [socket, client] : clients_) {
    socket->disconnect(this);
    socket->flush();
    socket->abort();
  }
}

bool ThrottleTransport::Listen(const QHostAddress& address, quint16 port, std::string& error) {
  if (!listener_->listen(address, port)) {
    error = QCoreApplication::translate("ferrox", "cannot serve phones on %1 port %2: %3")
                .arg(address.toString(), QString::number(port), listener_->errorString())
                .toStdString();
    return false;
  }
  if (announcer_) announced_ = announcer_->Announce(Port(), "Ferrox");
  return true;
}

quint16 ThrottleTransport::Port() const { return listener_->serverPort(); }

void ThrottleTransport::Accept() {
  while (QTcpSocket* socket = listener_->nextPendingConnection()) {
    socket->setReadBufferSize(kReadBufferBytes);
    auto client = std::make_unique<Client>(socket);
    Client& c = *client;
    clients_.emplace(socket, std::move(client));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      Read(socket);
      if (delivered_) delivered_();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Gone(socket); });
    const QString peer = socket->peerAddress().toString() + ":" + QString::number(socket->peerPort());
    c.id = server_.Connect(c, peer.toStdString());
    ticks_.Follow();
    if (socket->state() != QAbstractSocket::ConnectedState) Gone(socket);
  }
}

void ThrottleTransport::Read(QTcpSocket* socket) {
  char buffer[4096];
  for (;;) {
    auto found = clients_.find(socket);
    if (found == clients_.end() || found->second->closedByCore || found->second->dropping) return;
    const qint64 n = socket->read(buffer, sizeof buffer);
    if (n <= 0) return;
    server_.Receive(found->second->id, std::string_view(buffer, std::size_t(n)));
  }
}

void ThrottleTransport::Gone(QTcpSocket* socket) {
  auto found = clients_.find(socket);
  if (found == clients_.end()) return;
  std::unique_ptr<Client> client = std::move(found->second);
  clients_.erase(found);
  socket->disconnect(this);
  socket->deleteLater();
  // A client the core closed is already forgotten there.
  if (!client->closedByCore) server_.Disconnected(client->id);
  ticks_.Follow();
}

}  // namespace ferrox
