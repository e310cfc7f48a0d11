#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "throttle/service_announcer.h"
#include "throttle/throttle_server.h"

namespace ferrox {

// The phone server's TCP transport on Winsock. Its sockets report to a
// message-only window of its own through WSAAsyncSelect, so every event is
// handled by the panel's message loop on the panel's one thread; a timer on
// the same window ticks the core every TickInterval() (a second in P50, 100
// ms in P50X) as it is when serving starts. The transport only moves bytes
// between the sockets and the core: it never blocks, reads at most
// kReadChunk bytes per event, and drops a client whose replies pile up
// unread beyond kMaxQueuedBytes (reported to the core afterwards, never from
// inside a Write).
class WinsockThrottleTransport final {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
  static constexpr int kReadChunk = 4096;

  // The core (and the announcer, if any) must outlive the transport.
  WinsockThrottleTransport(ThrottleServer& server, ServiceAnnouncer* announcer);
  // Ends every client through the core (their locomotives stop), withdraws
  // the announcement and closes every socket.
  ~WinsockThrottleTransport();
  WinsockThrottleTransport(const WinsockThrottleTransport&) = delete;
  WinsockThrottleTransport& operator=(const WinsockThrottleTransport&) = delete;

  // Binds `address` (an IPv4 or IPv6 address; empty: every IPv4 interface)
  // on `port` and starts serving; false with `error` in words when Winsock
  // is missing or the port cannot be bound. Announces the service when an
  // announcer was given.
  bool Listen(const std::string& address, uint16_t port, std::string& error);
  // Called after each socket event and heartbeat, once the core has handled
  // it: what a phone's line may have given work (the turnouts' timer) looks
  // again.
  void SetDelivered(std::function<void()> delivered) { delivered_ = std::move(delivered); }

 private:
  struct Client;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void SocketEvent(SOCKET socket, WORD event, WORD error);
  void Accept();
  void Read(Client& client);
  // Reports the clients that broke and frees the ones that are done; runs
  // after each event, when the core is not on the stack.
  void Reap();

  ThrottleServer& server_;
  ServiceAnnouncer* announcer_;
  bool started_ = false;  // WSAStartup succeeded
  HWND window_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  std::map<SOCKET, std::unique_ptr<Client>> clients_;
  bool announced_ = false;
  std::function<void()> delivered_;
};

}  // namespace ferrox
