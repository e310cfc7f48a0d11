#include "tests/e2e/harness/web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace ferrox::e2e {
namespace {

int ConnectLoopback(uint16_t port, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    if (std::chrono::steady_clock::now() >= end)
      throw std::runtime_error("cannot connect to 127.0.0.1 port " + std::to_string(port));
    std::this_thread::sleep_for(50ms);
  }
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server has gone: the test sees it on reading
    sent += std::size_t(n);
  }
}

// Reads into `into` what comes within `timeout`.
enum class Read { Some, Nothing, Closed };
Read ReadInto(int fd, std::string& into, Millis timeout) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, int(timeout.count())) <= 0) return Read::Nothing;
  char buffer[65536];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return Read::Closed;
  into.append(buffer, std::size_t(n));
  return Read::Some;
}

// The head of an HTTP answer in `bytes`: the status and header lines; the
// head's length (with its blank line), or 0 while it is not whole.
std::size_t ReadHead(const std::string& bytes, HttpReply& reply) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t start = 0;
  bool first = true;
  while (start < end) {
    std::size_t line_end = bytes.find("\r\n", start);
    const std::string line = bytes.substr(start, line_end - start);
    if (first) {
      const std::size_t space = line.find(' ');
      reply.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
      first = false;
    } else {
      reply.headers.push_back(line);
    }
    start = line_end + 2;
  }
  return end + 4;
}

}  // namespace

std::string HttpReply::Header(const std::string& name) const {
  for (const std::string& line : headers) {
    const std::size_t colon = line.find(':');
    if (colon == name.size() && ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      return line.substr(value);
    }
  }
  return {};
}

HttpReply HttpRequestTo(uint16_t port, const std::string& method, const std::string& path, const std::string& host,
                        Millis timeout) {
  const int fd = ConnectLoopback(port, timeout);
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  if (!host.empty()) request += "Host: " + host + "\r\n";
  request += "Connection: close\r\n\r\n";
  WriteAll(fd, request);
  std::string bytes;
  HttpReply reply;
  std::size_t head = 0;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (!head) head = ReadHead(bytes, reply);
    if (head) {
      const std::string length = reply.Header("Content-Length");
      const std::size_t want = method == "HEAD" || length.empty() ? 0 : std::stoul(length);
      if (bytes.size() >= head + want) {
        reply.body = bytes.substr(head, want);
        break;
      }
    }
    if (ReadInto(fd, bytes, 200ms) == Read::Closed) {
      if (head) reply.body = bytes.substr(head);
      break;
    }
  }
  ::close(fd);
  return reply;
}

WebClient::WebClient(uint16_t port, Options options, std::string name, Millis timeout) : name_(std::move(name)) {
  fd_ = ConnectLoopback(port, timeout);
  // The key is any 16 bytes in base64; the answer's accept is Qt's to get
  // right.
  std::string request = "GET " + options.path + " HTTP/1.1\r\nHost: " +
                        (options.host.empty() ? "127.0.0.1:" + std::to_string(port) : options.host) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (options.origin) request += "Origin: " + *options.origin + "\r\n";
  WriteAll(fd_, request + "\r\n");
  std::size_t head = 0;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!head && std::chrono::steady_clock::now() < end) {
    const Read read = ReadInto(fd_, pending_, 200ms);
    head = ReadHead(pending_, refusal_);
    if (read == Read::Closed) break;
  }
  if (!head) throw std::runtime_error("no answer to the WebSocket handshake");
  pending_.erase(0, head);
  open_ = refusal_.status == 101;
  // The first messages may have come with the handshake's answer.
  if (open_) TakeFrames();
  if (!open_) {
    // The refusal's text follows its head.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until && ReadInto(fd_, pending_, 200ms) == Read::Some) {}
    refusal_.body = pending_;
    pending_.clear();
  }
  transcript_.push_back("  handshake " + std::to_string(refusal_.status));
}

WebClient::~WebClient() { Drop(); }

void WebClient::Frame(int opcode, const std::string& payload, bool last) {
  static std::mt19937 random(12080);
  std::string frame;
  frame += char((last ? 0x80 : 0) | opcode);
  const std::size_t n = payload.size();
  if (n < 126) {
    frame += char(0x80 | n);
  } else if (n < 65536) {
    frame += char(0x80 | 126);
    frame += char(n >> 8);
    frame += char(n & 0xff);
  } else {
    frame += char(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += char((uint64_t(n) >> shift) & 0xff);
  }
  char mask[4];
  for (char& m : mask) m = char(random() & 0xff);
  frame.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) frame += char(payload[i] ^ mask[i % 4]);
  WriteAll(fd_, frame);
}

void WebClient::Send(const std::string& text) {
  transcript_.push_back("> " + text);
  Frame(1, text);
}

void WebClient::TakeFrames() {
  for (;;) {
    if (pending_.size() < 2) return;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending_[i]); };
    const int opcode = byte(0) & 0x0f;
    const bool fin = (byte(0) & 0x80) != 0;
    uint64_t n = byte(1) & 0x7f;
    std::size_t at = 2;
    if (n == 126) {
      if (pending_.size() < 4) return;
      n = (uint64_t(byte(2)) << 8) | byte(3);
      at = 4;
    } else if (n == 127) {
      if (pending_.size() < 10) return;
      n = 0;
      for (std::size_t i = 2; i < 10; ++i) n = (n << 8) | byte(i);
      at = 10;
    }
    if (pending_.size() < at + n) return;
    const std::string payload = pending_.substr(at, std::size_t(n));
    pending_.erase(0, at + std::size_t(n));
    if (opcode == 8) {
      closed_ = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                                    : 1005;
      transcript_.push_back("< close " + std::to_string(*closed_) + " " + payload.substr(std::min<std::size_t>(2, payload.size())));
      // The close is answered, as a browser answers it: the server then
      // ends the connection at once.
      Frame(8, payload.substr(0, 2));
      continue;
    }
    if (opcode == 9) {
      Frame(10, payload);
      continue;
    }
    if (opcode != 1 && opcode != 0) continue;
    partial_ += payload;
    if (!fin) continue;
    transcript_.push_back("< " + partial_);
    messages_.push_back(nlohmann::json::parse(partial_, nullptr, false));
    partial_.clear();
  }
}

bool WebClient::ReadSome(Millis timeout) {
  if (fd_ < 0) return false;
  const Read read = ReadInto(fd_, pending_, timeout);
  TakeFrames();
  // The connection ended without a close frame: 1006, as a browser says.
  if (read == Read::Closed && !closed_) closed_ = 1006;
  return read == Read::Some;
}

std::optional<nlohmann::json> WebClient::Await(const std::string& type, Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      if (messages_[i].is_object() && messages_[i].value("type", "") == type) {
        nlohmann::json found = messages_[i];
        messages_.erase(messages_.begin(), messages_.begin() + std::ptrdiff_t(i) + 1);
        return found;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end || closed_) return std::nullopt;
    ReadSome(std::chrono::duration_cast<Millis>(end - now));
  }
}

std::vector<nlohmann::json> WebClient::Drain(Millis quiet) {
  while (ReadSome(quiet)) {}
  std::vector<nlohmann::json> taken;
  taken.swap(messages_);
  return taken;
}

std::optional<int> WebClient::AwaitClosed(Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < end) ReadSome(50ms);
  return closed_;
}

void WebClient::Drop() {
  if (fd_ < 0) return;
  // No lingering: the server sees the connection reset, as when a tab is
  // killed or the phone leaves the network.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ferrox::e2e
