#include "win32/throttle_transport_win32.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "language/translate.h"
#include "win32/message_window.h"

namespace ferrox {
namespace {

// The socket events, posted to the transport's window.
constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT_PTR kTickTimer = 1;
constexpr const char* kWindowClass = "FerroxPhoneServer";

std::string PeerText(const sockaddr_storage& peer, int length) {
  char text[INET6_ADDRSTRLEN + 8] = {};
  DWORD size = sizeof text;
  if (WSAAddressToStringA(reinterpret_cast<sockaddr*>(const_cast<sockaddr_storage*>(&peer)),
                          DWORD(length), nullptr, text, &size) != 0)
    return "a phone";
  return text;
}

std::string BindError(const std::string& address, uint16_t port, int code) {
  const std::string number = std::to_string(port);
  const std::string where =
      address.empty() ? Fill(Tr("port %1"), {number}) : Fill(Tr("%1 port %2"), {address, number});
  switch (code) {
    case WSAEADDRINUSE:
    case WSAEACCES:
      return Fill(Tr("The phone server cannot use %1: another program is using that port. Ferrox runs without "
                     "the phone server."),
                  {where});
    case WSAEADDRNOTAVAIL:
      return Fill(Tr("The phone server cannot use %1: %2 is not an address of this computer. Ferrox runs "
                     "without the phone server."),
                  {where, address});
    default:
      return Fill(Tr("The phone server cannot use %1 (Winsock error %2). Ferrox runs without the phone server."),
                  {where, std::to_string(code)});
  }
}

}  // namespace

// One phone's connection. Writes are queued and sent as far as the socket
// takes them; FD_WRITE sends the rest.
struct WinsockThrottleTransport::Client final : ThrottleConnection {
  explicit Client(SOCKET s) : socket(s) {}

  void Write(std::string_view bytes) override {
    if (broken || closing) return;
    if (queue.size() + bytes.size() > kMaxQueuedBytes) {
      // The phone reads nothing: drop it (reported by Reap, not from here).
      broken = true;
      queue.clear();
      return;
    }
    queue.append(bytes);
    Flush();
  }

  void Close() override {
    closing = true;
    Flush();
  }

  void Flush() {
    while (!queue.empty() && !broken) {
      const int length = int(std::min<std::size_t>(queue.size(), INT_MAX));
      const int sent = send(socket, queue.data(), length, 0);
      if (sent == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) return;
        broken = true;
        queue.clear();
        return;
      }
      queue.erase(0, std::size_t(sent));
    }
  }

  SOCKET socket;
  ThrottleServer::ClientId id = 0;
  std::string queue;
  // The core has closed the client (it has forgotten it): send what is
  // queued, then close the socket.
  bool closing = false;
  // The connection broke or was dropped: the core is told, then the socket
  // is closed.
  bool broken = false;
};

WinsockThrottleTransport::WinsockThrottleTransport(ThrottleServer& server,
                                                   ServiceAnnouncer* announcer)
    : server_(server), announcer_(announcer) {}

WinsockThrottleTransport::~WinsockThrottleTransport() {
  if (announced_) announcer_->Withdraw();
  if (listener_ != INVALID_SOCKET) {
    server_.Shutdown();
    for (auto& [socket, client] : clients_) {
      client->Flush();
      shutdown(socket, SD_SEND);
      closesocket(socket);
    }
    clients_.clear();
    closesocket(listener_);
  }
  if (window_) {
    KillTimer(window_, kTickTimer);
    DestroyWindow(window_);
  }
  if (started_) WSACleanup();
}

bool WinsockThrottleTransport::Listen(const std::string& address, uint16_t port,
                                      std::string& error) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = Tr("The phone server needs Winsock 2, which this system lacks. Ferrox runs without the phone "
               "server.");
    return false;
  }
  started_ = true;

  sockaddr_storage local{};
  int length = sizeof(sockaddr_in);
  if (address.empty()) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(local);
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = htonl(INADDR_ANY);
  } else {
    // The address was checked to be IPv4 or IPv6 text; Winsock converts it.
    std::string text = address;
    length = sizeof local;
    const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (WSAStringToAddressA(text.data(), family, nullptr, reinterpret_cast<sockaddr*>(&local),
                            &length) != 0) {
      error = BindError(address, port, WSAGetLastError());
      return false;
    }
  }
  // The port sits at the same place in both families.
  reinterpret_cast<sockaddr_in&>(local).sin_port = htons(port);

  listener_ = socket(local.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) {
    error = BindError(address, port, WSAGetLastError());
    return false;
  }
  // No other program may bind the same port beside this one.
  const BOOL exclusive = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
      listen(listener_, SOMAXCONN) != 0) {
    error = BindError(address, port, WSAGetLastError());
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }

  window_ = MakeMessageWindow(kWindowClass, WindowProc);
  if (!window_ || WSAAsyncSelect(listener_, window_, kSocketMessage, FD_ACCEPT) != 0) {
    error = Tr("The phone server cannot receive socket events. Ferrox runs without the phone server.");
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return false;
  }
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetTimer(window_, kTickTimer, UINT(server_.TickInterval().count()), nullptr);
  if (announcer_) announced_ = announcer_->Announce(port, "Ferrox");
  return true;
}

LRESULT CALLBACK WinsockThrottleTransport::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                      LPARAM lParam) {
  auto* self =
      reinterpret_cast<WinsockThrottleTransport*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self && message == kSocketMessage) {
    self->SocketEvent(SOCKET(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    self->Reap();
    if (self->delivered_) self->delivered_();
    return 0;
  }
  if (self && message == WM_TIMER && wParam == kTickTimer) {
    self->server_.Tick();
    self->Reap();
    if (self->delivered_) self->delivered_();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void WinsockThrottleTransport::SocketEvent(SOCKET socket, WORD event, WORD error) {
  if (socket == listener_) {
    if (event == FD_ACCEPT) Accept();
    return;
  }
  // An event may still arrive for a socket already closed: it is not found.
  auto it = clients_.find(socket);
  if (it == clients_.end()) return;
  Client& client = *it->second;
  if (error != 0) {
    client.broken = true;
    return;
  }
  switch (event) {
    case FD_READ:
      Read(client);
      break;
    case FD_WRITE:
      client.Flush();
      break;
    case FD_CLOSE:
      // What the phone sent before it closed is still read.
      for (int i = 0; i < 16 && !client.broken && !client.closing; ++i) Read(client);
      client.broken = true;
      break;
    default:
      break;
  }
}

void WinsockThrottleTransport::Accept() {
  for (;;) {
    sockaddr_storage peer{};
    int length = sizeof peer;
    const SOCKET socket = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
    if (socket == INVALID_SOCKET) return;  // WSAEWOULDBLOCK: nobody else waits
    if (WSAAsyncSelect(socket, window_, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
      closesocket(socket);
      continue;
    }
    auto owned = std::make_unique<Client>(socket);
    Client& client = *owned;
    clients_[socket] = std::move(owned);
    // A full server writes the reason and closes the client at once.
    client.id = server_.Connect(client, PeerText(peer, length));
  }
}

void WinsockThrottleTransport::Read(Client& client) {
  char buffer[kReadChunk];
  const int received = recv(client.socket, buffer, sizeof buffer, 0);
  if (received > 0) {
    // The core forgets a client it closed; what it sends later is dropped.
    if (!client.closing) server_.Receive(client.id, std::string_view(buffer, std::size_t(received)));
    return;
  }
  if (received == 0 || WSAGetLastError() != WSAEWOULDBLOCK) client.broken = true;
}

void WinsockThrottleTransport::Reap() {
  // Telling the core of one broken client may drop another (its queue
  // overflows), so this goes round until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      Client& client = *it->second;
      if (client.broken && !client.closing) {
        client.closing = true;
        server_.Disconnected(client.id);
        changed = true;
        break;
      }
      if (client.closing && (client.broken || client.queue.empty())) {
        shutdown(client.socket, SD_SEND);
        closesocket(client.socket);
        clients_.erase(it);
        changed = true;
        break;
      }
    }
  }
}

}  // namespace ferrox
