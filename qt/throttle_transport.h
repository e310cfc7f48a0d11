#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "qt/core_ticks.h"
#include "throttle/service_announcer.h"
#include "throttle/throttle_server.h"

class QTcpServer;
class QTcpSocket;

namespace ferrox {

// The phone server's TCP transport on Qt: a QTcpServer on the thread of the
// event loop, with no thread of its own. It only moves bytes between the
// sockets and the protocol core, and ticks the core every TickInterval() (a
// second in P50, 100 ms in P50X) while any client is connected. A client
// whose replies pile up unread (kMaxQueuedBytes) is dropped; its reads are
// bounded by the socket's read buffer.
class ThrottleTransport final : public QObject {
 public:
  static constexpr qint64 kMaxQueuedBytes = 256 * 1024;
  static constexpr qint64 kReadBufferBytes = 16 * 1024;

  // The core (and the announcer, if any) must outlive the transport.
  ThrottleTransport(ThrottleServer& server, ServiceAnnouncer* announcer, QObject* parent = nullptr);
  // Ends every client through the core (their locomotives stop) and
  // withdraws the announcement.
  ~ThrottleTransport() override;

  // Binds and starts serving; false with `error` in words when the port
  // cannot be bound. Announces the service when an announcer was given.
  bool Listen(const QHostAddress& address, quint16 port, std::string& error);
  quint16 Port() const;
  // Called after the core has been given a client's bytes: what the core
  // drives beside the railway (the turnouts' timer) looks again.
  void SetDelivered(std::function<void()> delivered) { delivered_ = std::move(delivered); }

 private:
  struct Client;

  void Accept();
  void Read(QTcpSocket* socket);
  void Gone(QTcpSocket* socket);

  ThrottleServer& server_;
  ServiceAnnouncer* announcer_;
  QTcpServer* listener_;  // owned by this object
  CoreTicks<ThrottleServer> ticks_;
  std::map<QTcpSocket*, std::unique_ptr<Client>> clients_;
  bool announced_ = false;
  std::function<void()> delivered_;
};

}  // namespace ferrox
